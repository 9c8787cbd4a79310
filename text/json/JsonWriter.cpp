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

bool IsJsonNumber(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto digit = [&](std::size_t k) {
    return k < n && s[k] >= '0' && s[k] <= '9';
  };
  if (i < n && s[i] == '-') ++i;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

namespace {

// The length of the well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF) that starts at p[0] >= 0x80, or 0.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) <= need) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k <= need; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return need + 1;
}

// Appends the \u escape of a UTF-16 code unit.
void AppendEscape(unsigned unit, bool upper, std::string* out) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) {
    out->push_back(hex[(unit >> shift) & 15]);
  }
}

// Appends the \u escapes of the n-byte UTF-8 sequence at p (well-formed).
void AppendEscaped(const unsigned char* p, std::size_t n, bool upper,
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
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  out->push_back('"');
  const unsigned char* plain = begin;
  const unsigned char* p = begin;
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = Utf8Length(p, end);
      if (n == 0) return false;
      if (style.ascii) {
        out->append(reinterpret_cast<const char*>(plain),
                    static_cast<std::size_t>(p - plain));
        AppendEscaped(p, n, style.upper_hex, out);
        plain = p + n;
      }
      p += n;
      continue;
    }
    out->append(reinterpret_cast<const char*>(plain),
                static_cast<std::size_t>(p - plain));
    plain = ++p;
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
  out->append(reinterpret_cast<const char*>(plain),
              static_cast<std::size_t>(end - plain));
  out->push_back('"');
  return true;
}

bool IsJsonArray(const Metadata* item) {
  char digits[24];
  std::uint64_t index = 0;
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext(), ++index) {
    const char* name = child->GetName();
    // Cheap first test before formatting the index.
    if (name[0] < '0' || name[0] > '9') return false;
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    const std::size_t n = static_cast<std::size_t>(end - digits);
    if (std::strncmp(name, digits, n) != 0 || name[n] != '\0') return false;
  }
  return true;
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
        out_->append(style_.comma);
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
      out_->append(style_.colon);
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
  const bool array = IsJsonArray(item);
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
                std::string* out) {
  Progress progress(options.progress, options.progress ? CountItems(*item) : 0);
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
