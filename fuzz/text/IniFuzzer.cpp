// libFuzzer target: inputs read as INI; see RoundTrip.h for the checks:
// the round trip, and the load toward a path.
#include <cstddef>
#include <cstdint>

#include "RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  textfuzz::CheckRoundTrip(xemetadata::Format::kIni, data, size);
  textfuzz::CheckLoadToward(xemetadata::Format::kIni, data, size);
  return 0;
}
