#include "store/PathText.h"

#include <climits>
#include <cstring>

#include "XEMetadata/HelperAllocator.h"

namespace xemeta {

PathCopy::PathCopy(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length < kInline) {
    std::memcpy(inline_, path, length + 1);
    text_ = inline_;
    return;
  }
  // A path the helper cannot size is treated as a block it could not give.
  if (length >= UINT_MAX) return;
  falloc_(static_cast<unsigned>(length + 1), &block_, true, true);
  if (block_ != nullptr) std::memcpy(block_, path, length + 1);
  text_ = static_cast<char*>(block_);
}

PathCopy::~PathCopy() { ffree(&block_); }

char* PathComponents::Next() {
  if (cursor_ == nullptr) return nullptr;
  while (*cursor_ == '\\') ++cursor_;
  if (*cursor_ == '\0') {
    cursor_ = nullptr;
    return nullptr;
  }
  char* component = cursor_;
  while (*cursor_ != '\0' && *cursor_ != '\\') ++cursor_;
  if (*cursor_ == '\\') *cursor_++ = '\0';
  return component;
}

}  // namespace xemeta
