// The tool's progress line names what its work counts: loads count the
// input's bytes, saves the items written.
#include <gtest/gtest.h>

#include <string>

#include "Progress.h"

namespace {

using xemeta_tool::ProgressText;
using xemeta_tool::ProgressUnit;

TEST(ProgressTextTest, ShowsTheUnitTheWorkCounts) {
  struct Case {
    const char* what;
    ProgressUnit unit;
    std::uint64_t done, total;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {"loading big.json", ProgressUnit::kBytes, 1500000, 4000000, 2.0,
       "loading big.json: 1.5 of 4.0 MB, 0.8 MB/s"},
      {"saving out.json", ProgressUnit::kItems, 1500000, 4000000, 2.0,
       "saving out.json: 1500000 of 4000000 items, 750000 items/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText(c.what, c.unit, c.done, c.total, c.seconds), c.line);
  }
}

}  // namespace
