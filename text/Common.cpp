// The parts every format shares: names of formats, error values, item
// paths for save errors, locations in the input.
#include <algorithm>
#include <cstring>
#include <string>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {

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

// Goes through FormatName, so both directions share one spelling. A new format needs a case there
// and a place in this list.
std::optional<Format> FormatFromName(std::string_view name) {
  for (Format format : {Format::kJson, Format::kIni, Format::kXem}) {
    if (SameName(name, FormatName(format))) return format;
  }
  return std::nullopt;
}

std::optional<Format> FormatFromPath(std::string_view path) {
  // The last dot counts: "a.ini.json" is json.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = path.substr(dot + 1);
  // The dot belonged to a directory: "conf.ini/data" leaves "ini/data", which is no extension.
  if (extension.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return FormatFromName(extension);
}

std::string Error::ToString() const {
  std::string text;
  if (!file.empty()) {
    text = file;
    text += ':';
  }
  if (line != 0) {
    if (text.empty()) text = FormatName(format), text += ':';
    text += std::to_string(line) + ':' + std::to_string(column) + ':';
  }
  if (!text.empty()) text += ' ';
  text += message;
  if (!item.empty()) text += " (item " + item + ")";
  if (system_error != 0) {
    text += ": ";
    text += std::strerror(system_error);
  }
  return text;
}

namespace detail {

Location LocationOf(std::string_view text, std::size_t offset) {
  // An offset past the end is taken as the place just after the last byte.
  offset = std::min(offset, text.size());
  Location location;
  std::size_t line_start = 0;
  const char* data = text.data();
  if (offset == 0) return location;  // also where an empty text has no data
  // Only newlines before the offset count, so one at the offset still belongs to the line it ends.
  // For "ab\ncd" and offset 4, the newline at 2 sets line_start to 3, and the column is 4 - 3 + 1
  // = 2.
  for (const char* p = data;
       (p = static_cast<const char*>(std::memchr(
            p, '\n', offset - static_cast<std::size_t>(p - data)))) != nullptr;
       ++p) {
    ++location.line;
    line_start = static_cast<std::size_t>(p - data) + 1;
  }
  // Counts bytes, not characters: a two-byte UTF-8 letter moves the column by two.
  location.column = offset - line_start + 1;
  return location;
}

Error SyntaxError(Format format, std::string_view text, std::size_t offset,
                  std::string message) {
  Error error;
  error.kind = ErrorKind::kSyntax;
  error.format = format;
  const Location location = LocationOf(text, offset);
  error.line = location.line;
  error.column = location.column;
  error.message = std::move(message);
  return error;
}

Error OutOfMemory(Format format) {
  Error error;
  error.kind = ErrorKind::kOutOfMemory;
  error.format = format;
  error.message = "out of memory";
  return error;
}

Error UsageError(Format format, std::string message) {
  Error error;
  error.kind = ErrorKind::kUsage;
  error.format = format;
  error.message = std::move(message);
  return error;
}

// Names the place by an item's path instead of a line and column, since a save has no input text
// to point into.
Error UnsupportedError(Format format, std::string item, std::string message) {
  Error error;
  error.kind = ErrorKind::kUnsupported;
  error.format = format;
  error.item = std::move(item);
  error.message = std::move(message);
  return error;
}

// The items run from the top down. An empty list gives a lone backslash, the saved item itself.
std::string ItemPath(const std::vector<const Metadata*>& items) {
  if (items.empty()) return "\\";
  std::string path;
  for (const Metadata* item : items) {
    path += '\\';
    const std::string_view name = item->GetName();
    // An empty name shows as "" so that its step stays visible. Escaping doubles a backslash
    // inside a name, which keeps it apart from the single ones between names.
    path += name.empty() ? std::string("\"\"") : EscapeText(name);
  }
  return path;
}

}  // namespace detail
}  // namespace xemetadata
