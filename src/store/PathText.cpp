#include "store/PathText.h"

#include "store/FoldedName.h"

namespace xemeta {

bool PathComponents::Next(PathComponent* out) {
  const char* start = cursor_;
  while (*start == '\\') ++start;
  if (*start == '\0') {
    cursor_ = start;
    return false;
  }
  const char* end = start + 1;
  while (*end != '\0' && *end != '\\') ++end;
  cursor_ = end;
  out->text = start;
  out->size = static_cast<std::size_t>(end - start);
  out->hash = folded::Hash(start, out->size);
  return true;
}

}  // namespace xemeta
