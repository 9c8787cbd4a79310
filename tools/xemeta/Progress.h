// A progress line on standard error for loads and saves that run long.
#ifndef XEMETA_PROGRESS_H_
#define XEMETA_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "XEMetadata/TextFormats.h"

namespace xemeta {

// Shows `what: DONE of TOTAL MB, RATE MB/s` once the work has run for about a
// second, and only when standard error is a terminal; the line is cleared
// when the work is done or this goes away. Lives as long as the work.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what);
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
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_shown_{};
  std::size_t shown_length_ = 0;  // of the line on screen; 0 when none
};

}  // namespace xemeta

#endif  // XEMETA_PROGRESS_H_
