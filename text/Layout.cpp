// The layout record: the public handle, and what the saves that write a
// recorded text back share.
#include "Layout.h"

#include <cstring>

namespace xemetadata {

// Gives callers a movable handle that owns one record or none, reading as empty without one, and
// finds line ends and line bounds in a text by byte offset.
Layout::Layout() noexcept = default;
Layout::~Layout() = default;
Layout::Layout(Layout&& other) noexcept = default;
Layout& Layout::operator=(Layout&& other) noexcept = default;

bool Layout::empty() const { return record_ == nullptr; }

std::optional<Format> Layout::format() const {
  if (record_ == nullptr) return std::nullopt;
  return record_->format;
}

// The view points into the record's own string, so it dangles once the record is cleared or
// replaced.
std::string_view Layout::text() const {
  if (record_ == nullptr) return {};
  return record_->text;
}

void Layout::Clear() { record_.reset(); }

namespace detail {

std::string_view LineEndOf(std::string_view text) {
  const std::size_t lf = text.find('\n');
  // A text that opens with LF has no byte before it to test.
  if (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') {
    return "\r\n";
  }
  return "\n";
}

// `offset` may be at most text.size(); in "ab\ncd", 4 gives 3, and 3 stays 3.
std::size_t LineStart(std::string_view text, std::size_t offset) {
  while (offset > 0 && text[offset - 1] != '\n') --offset;
  return offset;
}

std::size_t LineEnd(std::string_view text, std::size_t offset) {
  // Without this, the size passed to memchr would wrap for an offset past the end.
  if (offset >= text.size()) return text.size();
  const void* lf =
      std::memchr(text.data() + offset, '\n', text.size() - offset);
  if (lf == nullptr) return text.size();
  return static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) +
         1;
}

}  // namespace detail
}  // namespace xemetadata
