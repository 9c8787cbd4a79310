/*
 * Draws one line on standard error that is rewritten in place while a load or save runs. The work
 * calls the function from callback(), which leads to Update; that drops calls that come too early
 * or too close together, and otherwise formats the line with ProgressText. shown_length_ links the
 * drawing steps: it says how much old text to cover or erase. The destructor clears what is left
 * when the work stops short of its total.
 */
#include "Progress.h"

#include <cinttypes>
#include <cstdio>
#include <utility>
#ifdef _WIN32
#include <io.h>
#define XEMETA_TOOL_ISATTY(fd) _isatty(fd)
#define XEMETA_TOOL_FILENO(file) _fileno(file)
#else
#include <unistd.h>
#define XEMETA_TOOL_ISATTY(fd) isatty(fd)
#define XEMETA_TOOL_FILENO(file) fileno(file)
#endif

namespace xemeta_tool {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

}  // namespace

// `seconds` must be above zero, as it divides; Update calls this only after kQuietTime. 50000000
// of 110000000 bytes in 2 seconds gives ": 50.0 of 110.0 MB, 25.0 MB/s".
std::string ProgressText(const std::string& what, ProgressUnit unit,
                         std::uint64_t done, std::uint64_t total,
                         double seconds) {
  char line[128];
  if (unit == ProgressUnit::kBytes) {
    const double mb = 1e6;
    std::snprintf(line, sizeof line, ": %.1f of %.1f MB, %.1f MB/s",
                  static_cast<double>(done) / mb,
                  static_cast<double>(total) / mb,
                  static_cast<double>(done) / mb / seconds);
  } else {
    std::snprintf(line, sizeof line,
                  ": %" PRIu64 " of %" PRIu64 " items, %.0f items/s", done,
                  total, static_cast<double>(done) / seconds);
  }
  // `what` is joined outside the fixed buffer, so a long file name is not cut.
  return what + line;
}

ProgressLine::ProgressLine(std::string what, ProgressUnit unit)
    : what_(std::move(what)),
      unit_(unit),
      start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

xemetadata::ProgressCallback ProgressLine::callback() {
  if (!XEMETA_TOOL_ISATTY(XEMETA_TOOL_FILENO(stderr))) return {};
  // The function holds a bare `this`, so it must not be called once this object is gone.
  return
      [this](std::uint64_t done, std::uint64_t total) { Update(done, total); };
}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total) {
  if (done >= total) {
    Clear();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietTime || now - last_shown_ < kRedrawTime) return;
  last_shown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string line = ProgressText(what_, unit_, done, total, seconds);
  // Pad over what a longer earlier line left on screen.
  const int pad = shown_length_ > line.size()
                      ? static_cast<int>(shown_length_ - line.size())
                      : 0;
  // With 60 characters on screen and a new line of 57, pad is 3 and three blanks follow the text.
  std::fprintf(stderr, "\r%s%*s", line.c_str(), pad, "");
  std::fflush(stderr);
  shown_length_ = line.size();
}

void ProgressLine::Clear() {
  if (shown_length_ == 0) return;
  // The last return puts the cursor at the start, so later output begins on a clean line.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_length_), "");
  std::fflush(stderr);
  shown_length_ = 0;
}

}  // namespace xemeta_tool
