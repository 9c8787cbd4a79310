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
//
// A load toward a path (LoadedTree::only) builds, below each item on the
// way, only the first child whose name meets the path's name at that depth
// (the store's lookup takes the first), and the named item's whole subtree;
// every other line is read and checked as ever, and left out.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Internal.h"
#include "Layout.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

namespace {

constexpr std::uint64_t kVersion = 1;

// The kinds of the layout entries of native texts: a line `0=value` (the
// value span is the value's text, escaped) and an item's line (its name
// and value spans, escaped as written).
enum XemEntry : std::uint8_t { kXemRootValue = 1, kXemItem = 2 };

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unescapes line[from...] into *out: a name up to an unescaped '=' (its
// value's offset in *value_at, 0 when none) or a value to the end. False
// for a fault, with its offset in line and what it is.
bool Unescape(std::string_view line, std::size_t from, bool name,
              std::string* out, std::size_t* value_at, std::size_t* fault_at,
              std::string* why) {
  auto bad = [&](std::size_t at, std::string message) {
    *fault_at = at;
    *why = std::move(message);
    return false;
  };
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
    if (c == '\0') return bad(i, "a NUL byte in the input");
    if (c != '\\') continue;
    out->append(line.data() + plain, i - plain);
    if (i + 1 >= line.size()) {
      return bad(i, "a line ends in the middle of an escape");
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
        if (hi < 0 || lo < 0)
          return bad(i, "expected two hex digits after \\x");
        if (hi == 0 && lo == 0) {
          return bad(i, "\\x00 cannot be held (texts end at NUL)");
        }
        out->push_back(static_cast<char>(hi * 16 + lo));
        length = 4;
        break;
      }
      default:
        return bad(i, std::string("unknown escape \\") +
                          EscapeText(std::string_view(&e, 1)));
    }
    i += length - 1;
    plain = i + 1;
  }
  out->append(line.data() + plain, line.size() - plain);
  return true;
}

class XemReader {
 public:
  XemReader(std::string_view text, const LoadOptions& options,
            LoadedTree* loaded)
      : text_(text),
        loaded_(loaded),
        record_(loaded->layout()),
        only_(loaded->only()),
        progress_(options.progress, text.size()) {}

  Result Read() {
    // A byte-order mark says the text is UTF-8, which it is taken to be.
    std::size_t at = HasByteOrderMark(text_) ? 3 : 0;
    std::string_view line;
    if (!NextLine(&at, &line)) return Fail(0, "the input is empty");
    if (Result header = Header(line); !header.ok()) return header;
    levels_.push_back({loaded_->holder(), nullptr, 0, PathReach::Top(only_)});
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
        if (record_ != nullptr) {
          record_->Add({0, 0, 0, At(line.data() + 2),
                        static_cast<std::uint32_t>(line.size() - 2),
                        kXemRootValue, kHasValue, 0});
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
    Metadata* item;  // null where nothing is built
    Metadata* last;
    std::uint32_t entry;  // the item's layout entry
    PathReach reach;      // how much of its children is built
  };

  // The offset of `p` in the text, for the layout record.
  std::uint32_t At(const char* p) const {
    return static_cast<std::uint32_t>(p - text_.data());
  }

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
      return Fail(line_start_, "expected the header line \"xem 1\"");
    }
    std::uint64_t version = 0;
    const char* begin = line.data() + 4;
    const char* end = line.data() + line.size();
    const auto parsed = std::from_chars(begin, end, version);
    if (parsed.ec != std::errc() || parsed.ptr != end || version == 0) {
      return Fail(line_start_ + 4, "expected a version number after \"xem \"");
    }
    if (version > kVersion) {
      return Fail(line_start_ + 4, "version " + std::to_string(version) +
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
    const PathReach reach = parent.reach.Child(name_, only_);
    if (reach.kind == PathReach::kNone) {
      // Checked and left out, with the lines below it.
      levels_.push_back({nullptr, nullptr, 0, reach});
      return Result();
    }
    Metadata* item = loaded_->AddNewValue(parent.item, &parent.last, name_,
                                          value_.c_str(), false);
    if (item == nullptr) return OutOfMemory(Format::kXem);
    std::uint32_t entry = 0;
    if (record_ != nullptr) {
      const std::size_t name_at = digits + 1;
      const std::size_t name_end = value_at != 0 ? value_at - 1 : line.size();
      const std::size_t value_from = value_at != 0 ? value_at : line.size();
      entry = record_->Add(
          {parent.entry, At(line.data() + name_at),
           static_cast<std::uint32_t>(name_end - name_at),
           At(line.data() + value_from),
           static_cast<std::uint32_t>(line.size() - value_from), kXemItem,
           static_cast<std::uint8_t>(kMakesItem |
                                     (value_at != 0 ? kHasValue : 0)),
           0});
    }
    levels_.push_back({item, nullptr, entry, reach});
    return Result();
  }

  // As Unescape, with a fault reported as a syntax error of the input.
  bool Decode(std::string_view line, std::size_t from, bool name,
              std::string* out, std::size_t* value_at) {
    std::size_t fault = 0;
    std::string why;
    if (Unescape(line, from, name, out, value_at, &fault, &why)) return true;
    return Bad(line_start_ + fault, std::move(why));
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
  LayoutRecord* record_;
  const std::vector<std::string_view>& only_;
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
               SavedText* text) {
  std::string* out = text->own();
  Progress progress(options.progress, options.progress ? CountItems(*root) : 0,
                    text);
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

namespace {

// Writes a tree loaded from a recorded native text: each item's line as
// the text had it while its name and value are the same (its escapes, its
// line end), a changed value after the line's own name, new items in the
// form's own escapes; the tree's order throughout, so it reads back as the
// tree whatever changed.
class XemLayoutWriter {
 public:
  XemLayoutWriter(const Metadata* root, const LayoutRecord& record,
                  const SaveOptions& options, std::string* out)
      : root_(root),
        record_(record),
        text_(record.text),
        progress_(options.progress, options.progress ? CountItems(*root) : 0),
        out_(out),
        eol_(LineEndOf(record.text)) {}

  Result Write() {
    children_.Build(record_);
    // The header as it was, the byte-order mark with it.
    std::string_view eol;
    out_->append(LineAt(0, &eol));
    Eol(eol);
    RootValue();
    // Pre-order: the items still to write, the next one on top.
    std::vector<Frame> stack;
    Children(root_, 0, 0, &stack);
    while (!stack.empty()) {
      const Frame frame = stack.back();
      stack.pop_back();
      progress_.Tick(++done_);
      Line(frame.item, frame.recorded, frame.depth);
      Children(frame.item, frame.recorded, frame.depth, &stack);
    }
    Flush();
    // No line end after the last line when the text had none.
    if (!text_.empty() && text_.back() != '\n') {
      out_->resize(out_->size() - last_eol_);
      // Readers drop one CR that ends the text: the CR the text ended with,
      // or one more after a line whose text ends in CR.
      if (text_.back() == '\r' || out_->back() == '\r') out_->push_back('\r');
    }
    progress_.Done();
    return Result();
  }

 private:
  struct Frame {
    const Metadata* item;
    std::uint32_t recorded;  // kNoEntry: a new item
    std::size_t depth;
  };

  // Pushes the children of `item` at `depth` (paired with recorded ones
  // when `recorded` is one), the last child lowest, so that the first is
  // written next.
  void Children(const Metadata* item, std::uint32_t recorded, std::size_t depth,
                std::vector<Frame>* stack) {
    if (item->GetFirstChild() == nullptr) return;
    const std::size_t from = stack->size();
    if (recorded == kNoEntry) {
      for (const Metadata* c = item->GetFirstChild(); c != nullptr;
           c = c->GetNext()) {
        stack->push_back({c, kNoEntry, depth + 1});
      }
    } else {
      PairWithRecord(
          *item, children_.first(recorded),
          [this](std::uint32_t e) { return children_.next(e); },
          [this](std::uint32_t e) { return RecordedName(e); },
          [stack, depth](const Metadata* child, std::uint32_t met) {
            stack->push_back({child, met, depth + 1});
          });
    }
    std::reverse(stack->begin() + static_cast<std::ptrdiff_t>(from),
                 stack->end());
  }

  // The name of the item entry `e` made, as the tree holds it (valid until
  // the next call); most hold no escape and are their text.
  std::string_view RecordedName(std::uint32_t e) {
    const std::string_view escaped = record_.Name(record_.entries[e]);
    if (escaped.find('\\') == std::string_view::npos) return escaped;
    decoded_ = Decoded(escaped);
    return decoded_;
  }

  // A recorded name or value as the tree holds it (it loaded, so it
  // unescapes).
  // True when a recorded name or value holds `plain`; most hold no escape
  // and are compared as they are.
  static bool Holds(std::string_view escaped, std::string_view plain) {
    if (escaped.find('\\') == std::string_view::npos) return escaped == plain;
    return Decoded(escaped) == plain;
  }
  static std::string Decoded(std::string_view escaped) {
    std::string out;
    std::size_t fault = 0;
    std::string why;
    Unescape(escaped, 0, false, &out, nullptr, &fault, &why);
    return out;
  }

  // The recorded line of an entry without its line end, and that line end
  // (the text's own for a last line without LF). An entry's value span
  // ends where its line does, before the one CR a reader drops.
  std::string_view LineOf(const LayoutEntry& entry, std::string_view* eol) {
    const std::size_t start =
        LineStart(text_, entry.kind == kXemRootValue ? entry.value_at - 2
                                                     : entry.name_at);
    const std::size_t end = entry.value_at + entry.value_size;
    std::size_t next = end;
    if (next < text_.size() && text_[next] == '\r') ++next;
    if (next < text_.size() && text_[next] == '\n') {
      *eol = text_.substr(end, next + 1 - end);
    } else {
      *eol = eol_;
    }
    return text_.substr(start, end - start);
  }
  // As LineOf for the line holding offset `at`.
  std::string_view LineAt(std::size_t at, std::string_view* eol) {
    const std::size_t start = LineStart(text_, at);
    const std::size_t next = LineEnd(text_, at);
    std::size_t end = next;
    if (end > start && text_[end - 1] == '\n') --end;
    if (end > start && text_[end - 1] == '\r') --end;
    *eol = next > end && text_[next - 1] == '\n' ? text_.substr(end, next - end)
                                                 : eol_;
    return text_.substr(start, end - start);
  }

  void RootValue() {
    const std::string_view value = root_->GetValue();
    const auto& entries = record_.entries;
    if (entries.size() > 1 && entries[1].kind == kXemRootValue &&
        Holds(record_.Value(entries[1]), value)) {
      std::string_view eol;
      out_->append(LineOf(entries[1], &eol));
      Eol(eol);
      return;
    }
    if (value.empty()) return;
    out_->append("0=");
    AppendEscaped(value, EscapeMode::kValue, out_);
    Eol(eol_);
  }

  // Ends a line with `eol`; with CRLF after a CR that ends the line's text,
  // which readers would take for part of the line end otherwise.
  void Eol(std::string_view eol) {
    Flush();
    if (eol == "\n" && !out_->empty() && out_->back() == '\r') eol = "\r\n";
    out_->append(eol);
    last_eol_ = eol.size();
  }

  void Line(const Metadata* item, std::uint32_t recorded, std::size_t depth) {
    const std::string_view name = item->GetName();
    const std::string_view value = item->GetValue();
    if (recorded != kNoEntry) {
      const LayoutEntry& entry = record_.entries[recorded];
      if (Holds(record_.Name(entry), name)) {
        std::string_view eol;
        const std::string_view line = LineOf(entry, &eol);
        const bool same = Holds(record_.Value(entry), value);
        if (same && eol.data() == line.data() + line.size()) {
          // The line and its line end as the text has them (the reader took
          // a CR before LF into the line end, so no CR ends the line).
          Copy(record_.Offset(line.data()),
               record_.Offset(eol.data()) + eol.size());
          last_eol_ = eol.size();
          return;
        }
        Flush();
        if (same) {
          out_->append(line);
        } else {
          // The line up to its name's end, then the new value.
          out_->append(line.substr(0, entry.name_at + entry.name_size -
                                          (record_.Offset(line.data()))));
          if (!value.empty()) {
            out_->push_back('=');
            AppendEscaped(value, EscapeMode::kValue, out_);
          }
        }
        Eol(eol);
        return;
      }
    }
    Flush();
    out_->append(std::to_string(depth));
    out_->push_back(' ');
    AppendEscaped(name, EscapeMode::kName, out_);
    if (!value.empty()) {
      out_->push_back('=');
      AppendEscaped(value, EscapeMode::kValue, out_);
    }
    Eol(eol_);
  }

  // Bytes [at, end) of the text go out next; runs of unchanged lines are
  // appended at once.
  void Copy(std::size_t at, std::size_t end) {
    if (at != copy_end_) {
      Flush();
      copy_at_ = at;
    }
    copy_end_ = end;
  }
  void Flush() {
    out_->append(text_.substr(copy_at_, copy_end_ - copy_at_));
    copy_at_ = copy_end_;
  }

  const Metadata* root_;
  const LayoutRecord& record_;
  std::string_view text_;
  std::size_t copy_at_ = 0;  // the bytes Copy holds back
  std::size_t copy_end_ = 0;
  RecordedChildren children_;
  std::string decoded_;
  Progress progress_;
  std::uint64_t done_ = 1;
  std::string* out_;
  std::string_view eol_;
  std::size_t last_eol_ = 0;  // the size of the last line's line end
};

}  // namespace

Result SaveXemWithLayout(const Metadata* item, const LayoutRecord& record,
                         const SaveOptions& options, std::string* out) {
  XemLayoutWriter writer(item, record, options, out);
  return writer.Write();
}

}  // namespace detail
}  // namespace xemetadata
