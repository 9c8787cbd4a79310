// The check every text-format fuzz target runs on its input: a load that
// fails leaves the target as it was and says where (a place in the input);
// a load that succeeds gives the same tree over other children with
// `replace`, and (JSON, INI) when loaded again over itself; it
// saves (always for the native form and JSON, INI when the tree fits it), and
// the saved text loads back to the same tree, byte for byte and in order
// (for INI in the order INI keeps: `key=value` items before items that only
// have a section), and saves to the same bytes again (for INI from the first
// reload on). Any difference aborts with a description, so libFuzzer keeps the
// input.
#ifndef XEMETADATA_FUZZ_TEXT_ROUND_TRIP_H_
#define XEMETADATA_FUZZ_TEXT_ROUND_TRIP_H_

#include <cstddef>
#include <cstdint>

#include "XEMetadata/TextFormats.h"

namespace textfuzz {

// Runs the check on `data` read in `format`; the input's size picks the
// options (odd sizes keep the last of duplicate keys; sizes with bit 1 set
// save indented JSON), so that seeds stay plain texts of their format.
void CheckRoundTrip(xemetadata::Format format, const std::uint8_t* data,
                    std::size_t size);

// Loads `data` in `format` toward a path (LoadOptions::only) that the
// input picks among its tree's items (some in another letter case, some
// with a name more): the tree must be the full load's cut to the items the
// lookup passes and the item it names with all below, or, for a text the
// full load refuses, the same error. JSON is read by both readers; INI
// under the option for repeated keys that the input's size picks.
void CheckLoadToward(xemetadata::Format format, const std::uint8_t* data,
                     std::size_t size);

}  // namespace textfuzz

#endif  // XEMETADATA_FUZZ_TEXT_ROUND_TRIP_H_
