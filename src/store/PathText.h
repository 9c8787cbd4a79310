// Paths and their split into components.
#ifndef XEMETADATA_SRC_STORE_PATH_TEXT_H_
#define XEMETADATA_SRC_STORE_PATH_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace xemeta {

// A path is valid when it is not null and begins with a backslash.
inline bool IsValidPath(const char* path) {
  return path != nullptr && path[0] == '\\';
}

// One component of a path: its bytes (not terminated: they lie inside the
// path) and the hash of their folded form (folded::Hash).
struct PathComponent {
  const char* text = nullptr;
  std::size_t size = 0;
  std::uint32_t hash = 0;
};

// Splits a path at backslashes without copying or changing it. Runs of
// backslashes count as one separator and leading or trailing ones add
// nothing. Keeps its position in the object, never in shared state, so it
// is reentrant, and needs no memory: no path is too long to resolve.
class PathComponents {
 public:
  explicit PathComponents(const char* path) : cursor_(path) {}
  // Stores the next component (non-empty) in *out; false when none is left.
  bool Next(PathComponent* out);
  // As Next, leaving out->hash alone: for lookups, which need the hash only
  // in some lists.
  bool NextName(PathComponent* out) {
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
    return true;
  }

 private:
  const char* cursor_;
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_PATH_TEXT_H_
