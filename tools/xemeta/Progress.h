// A progress line on standard error for loads and saves that run long.
#ifndef XEMETADATA_TOOLS_XEMETA_PROGRESS_H_
#define XEMETADATA_TOOLS_XEMETA_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "XEMetadata/TextFormats.h"

namespace xemeta_tool {

// What a load or save counts as it goes: loads the input's bytes, saves the
// items written.
enum class ProgressUnit { kBytes, kItems };

// The line shown after `seconds` of work: `what: DONE of TOTAL MB, RATE MB/s`
// for bytes, `what: DONE of TOTAL items, RATE items/s` for items.
std::string ProgressText(const std::string& what, ProgressUnit unit,
                         std::uint64_t done, std::uint64_t total,
                         double seconds);

// Shows ProgressText once the work has run for about a second, and only when
// standard error is a terminal; the line is cleared when the work is done or
// this goes away. Lives as long as the work.
class ProgressLine {
 public:
  ProgressLine(std::string what, ProgressUnit unit);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The callback to hand to a load or save; empty when standard error is
  // not a terminal, so that the work pays nothing for it.
  xemetadata::ProgressCallback callback();

 private:
  void Update(std::uint64_t done, std::uint64_t total);
  void Clear();

  std::string what_;
  ProgressUnit unit_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_shown_{};
  std::size_t shown_length_ = 0;  // of the line on screen; 0 when none
};

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_PROGRESS_H_
