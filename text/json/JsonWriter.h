// JSON text from trees: what the plain save (SaveJson) and the save of a
// recorded text (JsonLayout.cpp) write alike, in a layout given by a style.
#ifndef XEMETADATA_TEXT_JSON_JSON_WRITER_H_
#define XEMETADATA_TEXT_JSON_JSON_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

// How the text between JSON tokens looks.
struct JsonStyle {
  // Empty: every object and array on one line. Else the line end after an
  // opening bracket and each member, the members indented one `step` more
  // than the line of their object or array.
  std::string_view eol;
  std::string_view step;
  std::string_view colon = ":";  // between a key and its value
  std::string_view comma = ",";  // between members on one line
  // Non-ASCII characters written as \u escapes (hex digits upper-case with
  // upper_hex), as some writers keep texts ASCII.
  bool ascii = false;
  bool upper_hex = false;
};

// Appends `s` as a JSON string, checking in the same pass that it is
// well-formed UTF-8; false (with part of it appended) when it is not.
bool AppendJsonString(std::string_view s, const JsonStyle& style,
                      std::string* out);

// True when the children are named exactly "0" to "n-1" in order: the item
// is written as an array.
bool IsJsonArray(const Metadata* item);

// Appends a childless item's value as a save writes it: a JSON number as
// it is, TRUE and FALSE (exactly) as true and false, anything else as a
// string. False when the value is not UTF-8.
bool AppendJsonScalar(std::string_view value, const JsonStyle& style,
                      std::string* out);

// Writes items' values (their subtrees) as JSON in a style.
class JsonWriter {
 public:
  // Each item written counts one in *done, reported to *progress.
  JsonWriter(const JsonStyle& style, std::string* out, Progress* progress,
             std::uint64_t* done)
      : style_(style), out_(out), progress_(progress), done_(done) {}

  // The value of `item`: its children as an object or array (members one
  // step below `indent`, the closing bracket at it), else its value as
  // AppendJsonScalar writes it. *path leads from the saved item to item
  // (item included), for the path of an item that cannot be written; it is
  // as it was after the call.
  Result WriteValue(const Metadata* item, std::string_view indent,
                    std::vector<const Metadata*>* path);

  // Errors about an item on a path (the saved item for an empty one).
  static Result NotUtf8(const std::vector<const Metadata*>& path,
                        const char* what);
  static Result BothError(const std::vector<const Metadata*>& path);

 private:
  // An object; an array; children named "0" to "n-1" so far, written as an
  // array until a name shows otherwise.
  enum Kind : unsigned char { kObject, kArray, kMaybeArray };
  struct Frame {
    const Metadata* next;   // the child to write next
    const Metadata* first;  // the first child
    std::size_t at;         // where the opening bracket is in the text
    std::uint64_t done;     // the count of items written before it
    std::uint64_t index;    // the count of children written
    Kind kind;
    // A kMaybeArray found to hold a later child named as no element: it
    // will be written over, and is not looked at again until it is.
    bool unsure = false;
  };

  // True when no frame may still turn from an array into an object, so that
  // the text written so far will never be written over and may go out (a
  // drain): each frame that may is made sure of by the names of the
  // children it has left.
  bool SureOfEveryArray();

  const JsonStyle& style_;
  std::string* out_;
  Progress* progress_;
  std::uint64_t* done_;
  std::string_view indent_;
  std::vector<Frame> frames_;
};

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_JSON_JSON_WRITER_H_
