// Texts and paths from Python as the store takes them: NUL-terminated bytes.
#ifndef XEMETADATA_PYTHON_PATH_ARGUMENTS_H_
#define XEMETADATA_PYTHON_PATH_ARGUMENTS_H_

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

namespace xemetadata {
namespace python {

// A text argument: a str as UTF-8 (surrogate escapes turned back into the
// bytes they stand for, so that any text read from a store writes back
// unchanged) or, where allowed, bytes or bytearray as they are. Texts end at
// NUL in the store, so a NUL inside is a ValueError rather than a silent cut;
// so is a text of 4 GiB or more. Anything else is a TypeError. The bytes stay
// valid while the argument lives and the GIL is held.
class TextArgument {
 public:
  TextArgument(pybind11::handle object, const char* what, bool allow_bytes);

  const char* c_str() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = "";
  std::size_t size_ = 0;
  pybind11::object keep_;  // An encoded copy, when one was needed.
};

// A path: a str that starts with a backslash (ValueError otherwise).
class PathArgument : public TextArgument {
 public:
  explicit PathArgument(pybind11::handle object);
};

// A str from bytes that the store holds: UTF-8, with bytes that are not
// valid UTF-8 as surrogate escapes (U+DC80 to U+DCFF), as os.fsdecode does.
pybind11::str DecodeText(const char* text, std::size_t size);
inline pybind11::str DecodeText(std::string_view text) {
  return DecodeText(text.data(), text.size());
}

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_PATH_ARGUMENTS_H_
