// Private, writable copies of paths and their split into components.
#ifndef XEMETADATA_SRC_STORE_PATH_TEXT_H_
#define XEMETADATA_SRC_STORE_PATH_TEXT_H_

namespace xemeta {

// A path is valid when it is not null and begins with a backslash.
inline bool IsValidPath(const char* path) {
  return path != nullptr && path[0] == '\\';
}

// A copy of a path in a block from the helper library, released on scope
// exit. text() is null when the helper answered no block; a thrown
// std::bad_alloc passes to the caller.
class PathCopy {
 public:
  explicit PathCopy(const char* path);
  ~PathCopy();
  PathCopy(const PathCopy&) = delete;
  PathCopy& operator=(const PathCopy&) = delete;

  char* text() const { return static_cast<char*>(block_); }

 private:
  void* block_ = nullptr;
};

// Splits a writable text in place at backslashes. Runs of backslashes count
// as one separator and leading or trailing ones add nothing. Keeps its
// position in the object, never in shared state, so it is reentrant.
class PathComponents {
 public:
  explicit PathComponents(char* text) : cursor_(text) {}
  // The next component (non-empty), or null when none is left.
  char* Next();

 private:
  char* cursor_;
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_PATH_TEXT_H_
