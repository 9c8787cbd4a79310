// The library's entry points: argument checks, the choice of format, the
// fresh store a load builds in, files, and the escaping of texts to show.
#include "XEMetadata/TextFormats.h"

#include <new>
#include <string>

#include "FileSystem.h"
#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {

namespace {

using detail::LoadedTree;

Result LoadInto(Metadata* target, std::string_view text, Format format,
                const LoadOptions& options, std::size_t input_room = 0) {
  try {
    LoadedTree loaded;
    if (!loaded.Init()) return detail::OutOfMemory(format);
    loaded.set_input_room(input_room);
    Result parsed;
    switch (format) {
      case Format::kJson:
        parsed = detail::LoadJson(text, options, &loaded);
        break;
      case Format::kIni:
        parsed = detail::LoadIni(text, options, &loaded);
        break;
      case Format::kXem:
        parsed = detail::LoadXem(text, options, &loaded);
        break;
    }
    if (!parsed.ok()) return parsed;
    return detail::MoveIntoPlace(target, &loaded, options.replace, format);
  } catch (const std::bad_alloc&) {
    return detail::OutOfMemory(format);
  }
}

Result SaveTo(const Metadata* item, Format format, const SaveOptions& options,
              std::string* out) {
  try {
    std::string text;
    Result saved;
    switch (format) {
      case Format::kJson:
        saved = detail::SaveJson(item, options, &text);
        break;
      case Format::kIni:
        saved = detail::SaveIni(item, options, &text);
        break;
      case Format::kXem:
        saved = detail::SaveXem(item, options, &text);
        break;
    }
    if (saved.ok()) out->swap(text);
    return saved;
  } catch (const std::bad_alloc&) {
    return detail::OutOfMemory(format);
  }
}

// The format named in the options, else the one of the path's extension.
std::optional<Format> FormatFor(const std::optional<Format>& named,
                                const std::string& path) {
  return named ? named : FormatFromPath(path);
}

Error UnknownFormat(const std::string& path) {
  Error error = detail::UsageError(
      Format::kJson,
      "cannot tell the format from the file name (use .json, "
      ".ini or .xem, or name the format)");
  error.file = path;
  return error;
}

Error WithFile(Error error, const std::string& path) {
  error.file = path;
  return error;
}

}  // namespace

std::string EscapeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscaped(bytes, EscapeMode::kValue, &out);
  return out;
}

Result Load(Metadata* target, std::string_view text,
            const LoadOptions& options) {
  const Format format = options.format.value_or(Format::kJson);
  if (target == nullptr) return detail::UsageError(format, "no target item");
  if (!options.format) {
    return detail::UsageError(format, "no format given for the text");
  }
  if (text.data() == nullptr) text = std::string_view("", 0);
  return LoadInto(target, text, format, options);
}

Result LoadFile(Metadata* target, const std::string& path,
                const LoadOptions& options) {
  const std::optional<Format> format = FormatFor(options.format, path);
  if (!format) return UnknownFormat(path);
  if (target == nullptr) {
    return WithFile(detail::UsageError(*format, "no target item"), path);
  }
  std::string text;
  if (Result read = detail::ReadWholeFile(path, *format, &text); !read.ok()) {
    return read;
  }
  Result loaded =
      LoadInto(target, text, *format, options, text.capacity() - text.size());
  if (!loaded.ok()) return WithFile(loaded.error(), path);
  return loaded;
}

Result Save(const Metadata* item, std::string* out,
            const SaveOptions& options) {
  const Format format = options.format.value_or(Format::kJson);
  if (item == nullptr) return detail::UsageError(format, "no item to save");
  if (out == nullptr) return detail::UsageError(format, "no output string");
  if (!options.format) {
    return detail::UsageError(format, "no format given for the text");
  }
  return SaveTo(item, format, options, out);
}

Result SaveFile(const Metadata* item, const std::string& path,
                const SaveOptions& options) {
  const std::optional<Format> format = FormatFor(options.format, path);
  if (!format) return UnknownFormat(path);
  if (item == nullptr) {
    return WithFile(detail::UsageError(*format, "no item to save"), path);
  }
  std::string text;
  // Progress is reported while the text is made; writing it out is quick.
  Result saved = SaveTo(item, *format, options, &text);
  if (!saved.ok()) return WithFile(saved.error(), path);
  try {
    return detail::WriteFileAtomically(path, text, *format, nullptr);
  } catch (const std::bad_alloc&) {
    return WithFile(detail::OutOfMemory(*format), path);
  }
}

}  // namespace xemetadata
