// The native form: every tree a store can hold, one item per line.
//
//   xem 1                 the header: the form's version
//   0=root value          the saved item's own value, when it has one
//   1 Server              an item: its depth (1 for the saved item's
//   2 Port=8080             children), a space, its name, and '=' and its
//   2 Host=localhost        value when the value is not empty
//
// Names and values are escaped by AppendEscaped (XEMetadata/TreeOps.h), as
// EscapeText does: `\\`, `\t`, `\n`, `\r`, `\xHH` for every other byte
// outside printable ASCII; names also escape `=` as `\=`. A depth may grow
// by one from line to line and fall to any level, so a file is read in one
// pass with a stack of the open items.
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

namespace {

constexpr std::uint64_t kVersion = 1;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class XemReader {
 public:
  XemReader(std::string_view text, const LoadOptions& options,
            LoadedTree* loaded)
      : text_(text),
        loaded_(loaded),
        progress_(options.progress, text.size()) {}

  Result Read() {
    std::size_t at = 0;
    std::string_view line;
    if (!NextLine(&at, &line)) return Fail(0, "the input is empty");
    if (Result header = Header(line); !header.ok()) return header;
    levels_.push_back({loaded_->holder(), nullptr});
    bool first = true;
    while (NextLine(&at, &line)) {
      const std::size_t start = line_start_;
      progress_.Tick(start);
      if (line.empty()) return Fail(start, "an empty line");
      if (first && line.size() >= 2 && line[0] == '0' && line[1] == '=') {
        if (!Decode(line, 2, false, &value_, nullptr)) return error_;
        if (!loaded_->holder()->SetValue(value_.c_str())) {
          return OutOfMemory(Format::kXem);
        }
        loaded_->set_has_value();
        first = false;
        continue;
      }
      first = false;
      if (Result item = Item(line); !item.ok()) return item;
    }
    progress_.Done();
    return Result();
  }

 private:
  struct Level {
    Metadata* item;
    Metadata* last;
  };

  // The next line without its LF (and a CR before it); false at the end.
  bool NextLine(std::size_t* at, std::string_view* line) {
    if (*at >= text_.size()) return false;
    const std::size_t start = *at;
    const void* lf =
        std::memchr(text_.data() + start, '\n', text_.size() - start);
    std::size_t end = lf == nullptr
                          ? text_.size()
                          : static_cast<std::size_t>(
                                static_cast<const char*>(lf) - text_.data());
    *at = lf == nullptr ? end : end + 1;
    if (end > start && text_[end - 1] == '\r') --end;
    line_start_ = start;
    *line = text_.substr(start, end - start);
    return true;
  }

  Result Header(std::string_view line) {
    if (line.substr(0, 4) != "xem ") {
      return Fail(0, "expected the header line \"xem 1\"");
    }
    std::uint64_t version = 0;
    const char* begin = line.data() + 4;
    const char* end = line.data() + line.size();
    const auto parsed = std::from_chars(begin, end, version);
    if (parsed.ec != std::errc() || parsed.ptr != end || version == 0) {
      return Fail(4, "expected a version number after \"xem \"");
    }
    if (version > kVersion) {
      return Fail(4, "version " + std::to_string(version) +
                         " is newer than this reader knows (1)");
    }
    return Result();
  }

  Result Item(std::string_view line) {
    std::uint64_t depth = 0;
    const char* begin = line.data();
    const char* end = line.data() + line.size();
    const auto parsed = std::from_chars(begin, end, depth);
    if (parsed.ec != std::errc() || line[0] == '0' || line[0] == '+') {
      return Fail(line_start_,
                  "expected a depth (1, 2, ...) at the start "
                  "of the line");
    }
    const std::size_t digits = static_cast<std::size_t>(parsed.ptr - begin);
    if (parsed.ptr == end || *parsed.ptr != ' ') {
      return Fail(line_start_ + digits, "expected a space after the depth");
    }
    if (depth > levels_.size()) {
      return Fail(line_start_, "the depth " + std::to_string(depth) +
                                   " is more than one below the item before (" +
                                   std::to_string(levels_.size() - 1) + ")");
    }
    std::size_t value_at = 0;
    if (!Decode(line, digits + 1, true, &name_, &value_at)) return error_;
    if (value_at != 0) {
      if (!Decode(line, value_at, false, &value_, nullptr)) return error_;
    } else {
      value_.clear();
    }
    levels_.resize(static_cast<std::size_t>(depth));
    Level& parent = levels_.back();
    Metadata* item = loaded_->AddNewValue(parent.item, &parent.last, name_,
                                          value_.c_str(), false);
    if (item == nullptr) return OutOfMemory(Format::kXem);
    levels_.push_back({item, nullptr});
    return Result();
  }

  // Unescapes line[from...] into *out: a name up to an unescaped '=' (its
  // value's offset in *value_at, 0 when none) or a value to the end.
  bool Decode(std::string_view line, std::size_t from, bool name,
              std::string* out, std::size_t* value_at) {
    out->clear();
    if (value_at != nullptr) *value_at = 0;
    std::size_t plain = from;
    for (std::size_t i = from; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '=' && name) {
        out->append(line.data() + plain, i - plain);
        *value_at = i + 1;
        return true;
      }
      if (c == '\0') {
        return Bad(line_start_ + i, "a NUL byte in the input");
      }
      if (c != '\\') continue;
      out->append(line.data() + plain, i - plain);
      if (i + 1 >= line.size()) {
        return Bad(line_start_ + i, "a line ends in the middle of an escape");
      }
      const char e = line[i + 1];
      std::size_t length = 2;
      switch (e) {
        case '\\':
        case '=':
          out->push_back(e);
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 'x': {
          const int hi = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
          const int lo = i + 3 < line.size() ? HexValue(line[i + 3]) : -1;
          if (hi < 0 || lo < 0) {
            return Bad(line_start_ + i, "expected two hex digits after \\x");
          }
          if (hi == 0 && lo == 0) {
            return Bad(line_start_ + i,
                       "\\x00 cannot be held (texts end at NUL)");
          }
          out->push_back(static_cast<char>(hi * 16 + lo));
          length = 4;
          break;
        }
        default:
          return Bad(line_start_ + i, std::string("unknown escape \\") +
                                          EscapeText(std::string_view(&e, 1)));
      }
      i += length - 1;
      plain = i + 1;
    }
    out->append(line.data() + plain, line.size() - plain);
    return true;
  }

  Error Fail(std::size_t offset, std::string message) {
    error_ = SyntaxError(Format::kXem, text_, offset, std::move(message));
    return error_;
  }
  bool Bad(std::size_t offset, std::string message) {
    Fail(offset, std::move(message));
    return false;
  }

  std::string_view text_;
  LoadedTree* loaded_;
  Progress progress_;
  std::vector<Level> levels_;
  std::string name_;
  std::string value_;
  std::size_t line_start_ = 0;
  Error error_;
};

}  // namespace

Result LoadXem(std::string_view text, const LoadOptions& options,
               LoadedTree* loaded) {
  XemReader reader(text, options, loaded);
  return reader.Read();
}

Result SaveXem(const Metadata* root, const SaveOptions& options,
               std::string* out) {
  Progress progress(options.progress, options.progress ? CountItems(*root) : 0);
  out->append("xem 1\n");
  if (root->GetValueLength() != 0) {
    out->append("0=");
    AppendEscaped(root->GetValue(), EscapeMode::kValue, out);
    out->push_back('\n');
  }
  // stack[i] is the next item to write at depth i + 1.
  std::vector<const Metadata*> stack;
  if (root->GetFirstChild() != nullptr) stack.push_back(root->GetFirstChild());
  std::uint64_t done = 1;
  char digits[24];
  while (!stack.empty()) {
    const Metadata* item = stack.back();
    if (item == nullptr) {
      stack.pop_back();
      continue;
    }
    stack.back() = item->GetNext();
    const auto end = std::to_chars(digits, digits + sizeof digits,
                                   static_cast<std::uint64_t>(stack.size()))
                         .ptr;
    out->append(digits, static_cast<std::size_t>(end - digits));
    out->push_back(' ');
    AppendEscaped(item->GetName(), EscapeMode::kName, out);
    if (item->GetValueLength() != 0) {
      out->push_back('=');
      AppendEscaped(item->GetValue(), EscapeMode::kValue, out);
    }
    out->push_back('\n');
    progress.Tick(++done);
    if (item->GetFirstChild() != nullptr)
      stack.push_back(item->GetFirstChild());
  }
  progress.Done();
  return Result();
}

}  // namespace detail
}  // namespace xemetadata
