// JSON saves: the tree written as JSON text.
//
//   children named exactly "0" to "n-1", in that order   an array
//   other children                                       an object, keys in
//                                                        tree order
//   a value that is a JSON number                        that number
//   "TRUE", "FALSE" (exactly)                            true, false
//   any other value                                      a string
//   the saved item without children                      its value, as above
//
// An item with both a value and children, or a name or value that is not
// UTF-8, cannot be written. The text ends with a line break, compact or
// indented, as every line of a text file does.
#include "json/JsonWriter.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"
#include "json/Json.h"

namespace xemetadata {
namespace detail {

namespace {

// Appends the \u escape of a UTF-16 code unit.
void AppendEscape(unsigned unit, bool upper, std::string* out) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) {
    out->push_back(hex[(unit >> shift) & 15]);
  }
}

// Appends the \u escapes of the n-byte UTF-8 sequence at p (well-formed).
void AppendUtf16Escapes(const unsigned char* p, std::size_t n, bool upper,
                        std::string* out) {
  unsigned code = p[0] & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (p[k] & 0x3F);
  if (code >= 0x10000) {
    code -= 0x10000;
    AppendEscape(0xD800 + (code >> 10), upper, out);
    AppendEscape(0xDC00 + (code & 0x3FF), upper, out);
  } else {
    AppendEscape(code, upper, out);
  }
}

}  // namespace

bool AppendJsonString(std::string_view s, const JsonStyle& style,
                      std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  const char* p = s.data();
  const char* const end = p + s.size();
  out->push_back('"');
  for (;;) {
    // A run of bytes written as they are, up to one to escape.
    bool wide = false;
    const char* run = p;
    p = JsonStringRun(p, end, &wide);
    if (!wide) {
      out->append(run, static_cast<std::size_t>(p - run));
    } else if (!style.ascii) {
      if (!IsUtf8(run, p)) return false;
      out->append(run, static_cast<std::size_t>(p - run));
    } else {
      // Non-ASCII characters as \u escapes.
      for (const char* at = run; at != p;) {
        if (static_cast<unsigned char>(*at) < 0x80) {
          out->push_back(*at++);
          continue;
        }
        const std::size_t n = Utf8SequenceLength(at, p);
        if (n == 0) return false;
        AppendUtf16Escapes(reinterpret_cast<const unsigned char*>(at), n,
                           style.upper_hex, out);
        at += n;
      }
    }
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      default:
        if (style.upper_hex) {
          AppendEscape(c, true, out);
        } else {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 15]);
        }
    }
  }
  out->push_back('"');
  return true;
}

bool IsJsonArray(const Metadata* item) {
  return item->GetFirstChild() == nullptr || NamedLikeArray(*item);
}

bool AppendJsonScalar(std::string_view value, const JsonStyle& style,
                      std::string* out) {
  if (value == "TRUE") {
    out->append("true");
  } else if (value == "FALSE") {
    out->append("false");
  } else if (IsJsonNumber(value)) {
    out->append(value);
  } else {
    return AppendJsonString(value, style, out);
  }
  return true;
}

Result JsonWriter::WriteValue(const Metadata* item, std::string_view indent,
                              std::vector<const Metadata*>* path) {
  indent_ = indent;
  if (item->GetFirstChild() == nullptr) {
    if (!AppendJsonScalar(item->GetValue(), style_, out_)) {
      return NotUtf8(*path, "value");
    }
    return Result();
  }
  if (item->GetValueLength() != 0) return BothError(*path);
  const std::size_t base = path->size();
  frames_.clear();
  Open(item);
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    if (frame.next == nullptr) {
      const bool array = frame.array;
      frames_.pop_back();
      if (path->size() > base) path->pop_back();
      Newline(frames_.size());
      out_->push_back(array ? ']' : '}');
      continue;
    }
    const Metadata* child = frame.next;
    frame.next = child->GetNext();
    if (!frame.first) {
      if (style_.eol.empty()) {
        Append(style_.comma);
      } else {
        out_->push_back(',');
      }
    }
    frame.first = false;
    Newline(frames_.size());
    progress_->Tick(++*done_);
    path->push_back(child);
    if (!frame.array) {
      if (!AppendJsonString(child->GetName(), style_, out_)) {
        return NotUtf8(*path, "name");
      }
      Append(style_.colon);
    }
    if (child->GetFirstChild() == nullptr) {
      if (!AppendJsonScalar(child->GetValue(), style_, out_)) {
        return NotUtf8(*path, "value");
      }
      path->pop_back();
      continue;
    }
    if (child->GetValueLength() != 0) return BothError(*path);
    Open(child);
  }
  return Result();
}

void JsonWriter::Open(const Metadata* item) {
  // Most objects' first key is no "0": only then are the names looked at.
  const char* first = item->GetFirstChild()->GetName();
  const bool array =
      first[0] == '0' && first[1] == '\0' && NamedLikeArray(*item);
  out_->push_back(array ? '[' : '{');
  frames_.push_back({item->GetFirstChild(), array, true});
}

void JsonWriter::Newline(std::size_t depth) {
  if (style_.eol.empty()) return;
  out_->append(style_.eol);
  out_->append(indent_);
  for (std::size_t i = 0; i < depth; ++i) out_->append(style_.step);
}

Result JsonWriter::NotUtf8(const std::vector<const Metadata*>& path,
                           const char* what) {
  return UnsupportedError(Format::kJson, ItemPath(path),
                          std::string("the item's ") + what +
                              " is not valid UTF-8, which JSON needs");
}

Result JsonWriter::BothError(const std::vector<const Metadata*>& path) {
  return UnsupportedError(
      Format::kJson, ItemPath(path),
      "the item has both a value and children, which JSON cannot hold");
}

Result SaveJson(const Metadata* item, const SaveOptions& options,
                SavedText* text) {
  std::string* out = text->own();
  Progress progress(options.progress, options.progress ? CountItems(*item) : 0,
                    text);
  std::uint64_t done = 1;
  JsonStyle style;
  if (options.indent) {
    style.eol = "\n";
    style.step = "  ";
    style.colon = ": ";
  }
  JsonWriter writer(style, out, &progress, &done);
  std::vector<const Metadata*> path;
  if (Result written = writer.WriteValue(item, "", &path); !written.ok()) {
    return written;
  }
  out->push_back('\n');
  progress.Done();
  return Result();
}

}  // namespace detail
}  // namespace xemetadata
