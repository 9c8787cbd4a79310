#include "Internal.h"
namespace xemetadata {
namespace detail {
Result LoadIni(std::string_view, const LoadOptions&, LoadedTree*) {
  return UsageError(Format::kIni, "not built yet");
}
Result SaveIni(const Metadata*, const SaveOptions&, std::string*) {
  return UsageError(Format::kIni, "not built yet");
}
}  // namespace detail
}  // namespace xemetadata
