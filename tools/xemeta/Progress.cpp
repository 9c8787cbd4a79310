/*
 * Draws one line on stderr and redraws it in place with a carriage return. The work calls Update
 * through the function from callback(); shown_length_ remembers how much is on screen, so that a
 * redraw or Clear can blank exactly that.
 */
#include "Progress.h"

#include <cstdio>
#include <utility>
#ifdef _WIN32
#include <io.h>
#define XEMETA_ISATTY(fd) _isatty(fd)
#define XEMETA_FILENO(file) _fileno(file)
#else
#include <unistd.h>
#define XEMETA_ISATTY(fd) isatty(fd)
#define XEMETA_FILENO(file) fileno(file)
#endif

namespace xemeta {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(std::string what)
    : what_(std::move(what)), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

xemetadata::ProgressCallback ProgressLine::callback() {
  if (!XEMETA_ISATTY(XEMETA_FILENO(stderr))) return {};
  // The function holds this, so it must not be called once the ProgressLine is gone.
  return
      [this](std::uint64_t done, std::uint64_t total) { Update(done, total); };
}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total) {
  if (done >= total) {
    Clear();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The quiet time also keeps seconds at 1 or more for the division below. The rate is the average
  // since construction: 50 MB after 2 s shows 25.0 MB/s.
  if (now - start_ < kQuietTime || now - last_shown_ < kRedrawTime) return;
  last_shown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double mb = 1e6;
  char line[256];
  const int length = std::snprintf(
      line, sizeof line, "%s: %.1f of %.1f MB, %.1f MB/s", what_.c_str(),
      static_cast<double>(done) / mb, static_cast<double>(total) / mb,
      static_cast<double>(done) / mb / seconds);
  if (length <= 0) return;
  // snprintf returns the length it wanted, not what fitted: 300 becomes the 255 characters really
  // in the buffer.
  const std::size_t size = static_cast<std::size_t>(length) < sizeof line
                               ? static_cast<std::size_t>(length)
                               : sizeof line - 1;
  // Pad over what a longer earlier line left on screen.
  const int pad =
      shown_length_ > size ? static_cast<int>(shown_length_ - size) : 0;
  std::fprintf(stderr, "\r%s%*s", line, pad, "");
  std::fflush(stderr);
  shown_length_ = size;
}

void ProgressLine::Clear() {
  if (shown_length_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_length_), "");
  std::fflush(stderr);
  shown_length_ = 0;
}

}  // namespace xemeta
