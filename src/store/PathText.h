// Private, writable copies of paths and their split into components.
#ifndef XEMETADATA_SRC_STORE_PATH_TEXT_H_
#define XEMETADATA_SRC_STORE_PATH_TEXT_H_

namespace xemeta {

// A path is valid when it is not null and begins with a backslash.
inline bool IsValidPath(const char* path) {
  return path != nullptr && path[0] == '\\';
}

// A writable copy of a path, released on scope exit. Paths shorter than
// kInline bytes are copied into the object itself, so the common case costs
// no allocation; longer ones into a block from the helper library. text() is
// null when the helper answered no block; a thrown std::bad_alloc passes to
// the caller.
class PathCopy {
 public:
  static constexpr unsigned kInline = 256;

  explicit PathCopy(const char* path);
  ~PathCopy();
  PathCopy(const PathCopy&) = delete;
  PathCopy& operator=(const PathCopy&) = delete;

  char* text() const { return text_; }

 private:
  void* block_ = nullptr;
  char* text_ = nullptr;
  char inline_[kInline];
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
