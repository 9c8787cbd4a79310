// JSON inside the library. LoadJson and SaveJson, which the entry points
// call, are declared with the other formats in Internal.h; this header holds
// what the JSON files share among themselves (and what tests reach).
//
// The folder, in the order a load and a save run:
//   JsonReader.cpp       LoadJson: tries JsonFastReader.cpp, and on any
//                        failure reads again on RapidJSON's SAX reader,
//                        which finds the line, column and reason of errors
//   JsonFastReader.cpp   the fast path on simdjson's On Demand front end
//   JsonMapping.h/.cpp   the one mapping from both readers' parse events to
//                        the tree: keys, values, containers, duplicate keys
//   RapidJsonNumbers.cpp how RapidJSON is made to read numbers beyond a
//                        double's range
//   JsonWriter.h/.cpp    SaveJson, and the pieces of JSON text that the
//                        save of a recorded text writes too
//   JsonLayout.cpp       SaveJsonWithLayout: a recorded text written back
//                        with the tree's changes
#ifndef XEMETADATA_TEXT_JSON_JSON_H_
#define XEMETADATA_TEXT_JSON_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "Internal.h"

namespace xemetadata {
namespace detail {

// The kinds of the layout entries of JSON texts (LayoutEntry::kind): the
// JSON type of the member's or element's value in the low bits, and whether
// its key or its string value held an escape. The name span is the key's
// token, quotes included (empty for array elements and the top-level
// value); the value span is the value's token (a string's quotes included),
// of size 0 for an object or array, whose span starts at its bracket.
enum JsonEntry : std::uint8_t {
  kJsonString = 1,
  kJsonNumber = 2,
  kJsonTrue = 3,
  kJsonFalse = 4,
  kJsonNull = 5,
  kJsonObject = 6,
  kJsonArray = 7,
  kJsonTypeBits = 7,
  kJsonNameEscaped = 0x10,
  kJsonValueEscaped = 0x20,
};

// The fast path of JSON loads (simdjson). kFailed: the input may be wrong
// in any way, or beyond the fast path's limits; the caller starts again on
// the path that reports errors.
enum class FastLoad { kLoaded, kFailed, kOutOfMemory };
// The first `skip` bytes of the text (a byte-order mark) are passed over.
FastLoad LoadJsonFast(std::string_view text, std::size_t skip,
                      const LoadOptions& options, LoadedTree* loaded);
// Whether JSON loads take the fast path first (true unless a test compares
// the two paths).
bool& JsonFastPathEnabled();

// True when `s` (unescaped JSON text, otherwise valid UTF-8) holds a UTF-16
// surrogate: a \u escape of half a pair, which some readers let through.
bool HoldsSurrogate(std::string_view s);
// True when `s` is a number as JSON writes them: saves write such values
// bare, and the fast reader checks the number tokens simdjson hands over
// unchecked.
bool IsJsonNumber(std::string_view s);

// A copy of `text` (JSON, possibly wrong) in which every number RapidJSON
// refuses as too big is replaced by a harmless one of the same length, so
// that every offset in the copy is the same in `text`; strings are left
// alone.
std::string TameHugeNumbers(std::string_view text);

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_JSON_JSON_H_
