// Placeholder entry points until the formats land.
#include "XEMetadata/TextFormats.h"

namespace xemetadata {

namespace {

Error NotYet() {
  Error error;
  error.kind = ErrorKind::kUsage;
  error.message = "not built yet";
  return error;
}

}  // namespace

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kJson:
      return "json";
    case Format::kIni:
      return "ini";
    case Format::kXem:
      return "xem";
  }
  return "";
}

std::optional<Format> FormatFromName(std::string_view) { return std::nullopt; }
std::optional<Format> FormatFromPath(std::string_view) { return std::nullopt; }
std::string Error::ToString() const { return message; }
Result Load(Metadata*, std::string_view, const LoadOptions&) {
  return NotYet();
}
Result LoadFile(Metadata*, const std::string&, const LoadOptions&) {
  return NotYet();
}
Result Save(const Metadata*, std::string*, const SaveOptions&) {
  return NotYet();
}
Result SaveFile(const Metadata*, const std::string&, const SaveOptions&) {
  return NotYet();
}

std::string EscapeText(std::string_view bytes) { return std::string(bytes); }

}  // namespace xemetadata
