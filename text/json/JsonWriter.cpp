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

// Appends `s` as a JSON string, checking in the same pass that it is
// well-formed UTF-8; false (with part of it appended) when it is not.
bool WriteString(std::string_view s, std::string* out) {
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
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
    }
  }
  out->append(reinterpret_cast<const char*>(plain),
              static_cast<std::size_t>(end - plain));
  out->push_back('"');
  return true;
}

// True when the children are named exactly "0" to "n-1" in order.
bool IsArray(const Metadata* item) {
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

class JsonWriter {
 public:
  JsonWriter(const SaveOptions& options, std::string* out)
      : indent_(options.indent), out_(out) {}

  Result Write(const Metadata* root, const SaveOptions& options) {
    Progress progress(options.progress,
                      options.progress ? CountItems(*root) : 0);
    std::uint64_t done = 1;
    if (root->GetFirstChild() == nullptr) {
      if (!Scalar(root->GetValue())) return NotUtf8(nullptr, "value");
      out_->push_back('\n');
      progress.Done();
      return Result();
    }
    if (root->GetValueLength() != 0) return BothError({});
    path_.clear();
    Open(root);
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == nullptr) {
        const bool array = frame.array;
        frames_.pop_back();
        if (!path_.empty()) path_.pop_back();
        Newline(frames_.size());
        out_->push_back(array ? ']' : '}');
        continue;
      }
      const Metadata* item = frame.next;
      frame.next = item->GetNext();
      if (!frame.first) out_->push_back(',');
      frame.first = false;
      Newline(frames_.size());
      progress.Tick(++done);
      if (!frame.array) {
        const std::string_view name = item->GetName();
        if (!WriteString(name, out_)) return NotUtf8(item, "name");
        out_->push_back(':');
        if (indent_) out_->push_back(' ');
      }
      if (item->GetFirstChild() == nullptr) {
        if (!Scalar(item->GetValue())) return NotUtf8(item, "value");
        continue;
      }
      if (item->GetValueLength() != 0) return BothError(item);
      path_.push_back(item);
      Open(item);
    }
    out_->push_back('\n');
    progress.Done();
    return Result();
  }

 private:
  struct Frame {
    const Metadata* next;
    bool array;
    bool first;
  };

  void Open(const Metadata* item) {
    const bool array = IsArray(item);
    out_->push_back(array ? '[' : '{');
    frames_.push_back({item->GetFirstChild(), array, true});
  }

  void Newline(std::size_t depth) {
    if (!indent_) return;
    out_->push_back('\n');
    out_->append(2 * depth, ' ');
  }

  bool Scalar(std::string_view value) {
    if (value == "TRUE") {
      out_->append("true");
    } else if (value == "FALSE") {
      out_->append("false");
    } else if (IsJsonNumber(value)) {
      out_->append(value);
    } else {
      if (!WriteString(value, out_)) return false;
    }
    return true;
  }

  std::vector<const Metadata*> PathTo(const Metadata* item) const {
    std::vector<const Metadata*> items = path_;
    if (item != nullptr) items.push_back(item);
    return items;
  }
  Result NotUtf8(const Metadata* item, const char* what) {
    return UnsupportedError(Format::kJson, ItemPath(PathTo(item)),
                            std::string("the item's ") + what +
                                " is not valid UTF-8, which JSON needs");
  }
  Result BothError(const Metadata* item) {
    return UnsupportedError(
        Format::kJson, ItemPath(PathTo(item)),
        "the item has both a value and children, which JSON cannot hold");
  }

  bool indent_;
  std::string* out_;
  std::vector<Frame> frames_;
  std::vector<const Metadata*> path_;
};

}  // namespace

Result SaveJson(const Metadata* item, const SaveOptions& options,
                std::string* out) {
  JsonWriter writer(options, out);
  return writer.Write(item, options);
}

}  // namespace detail
}  // namespace xemetadata
