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
//   JsonWriter.cpp       SaveJson
#ifndef XEMETADATA_TEXT_JSON_JSON_H_
#define XEMETADATA_TEXT_JSON_JSON_H_

#include <string>
#include <string_view>

#include "Internal.h"

namespace xemetadata {
namespace detail {

// The fast path of JSON loads (simdjson). kFailed: the input may be wrong
// in any way, or beyond the fast path's limits; the caller starts again on
// the path that reports errors.
enum class FastLoad { kLoaded, kFailed, kOutOfMemory };
FastLoad LoadJsonFast(std::string_view text, const LoadOptions& options,
                      LoadedTree* loaded);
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
