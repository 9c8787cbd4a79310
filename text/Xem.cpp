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
  std::size_t i = from;
  if (!name) {
    // A value runs to the end of the line. Most hold no escape and no NUL,
    // which two scans a word at a time tell; otherwise the bytes before the
    // first of them are plain.
    const char* start = line.data() + from;
    const std::size_t size = line.size() - from;
    const void* nul = std::memchr(start, '\0', size);
    const void* escape = std::memchr(start, '\\', size);
    if (nul == nullptr && escape == nullptr) {
      out->append(start, size);
      return true;
    }
    const void* first = escape == nullptr ? nul
                        : nul == nullptr  ? escape
                                          : std::min(nul, escape);
    i += static_cast<std::size_t>(static_cast<const char*>(first) - start);
  }
  for (; i < line.size(); ++i) {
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
  // `size`: the length of the whole input, for progress.
  XemReader(std::uint64_t size, const LoadOptions& options, LoadedTree* loaded)
      : loaded_(loaded),
        record_(loaded->layout()),
        only_(loaded->only()),
        progress_(options.progress, size) {}

  // Reads the lines of `text`, the input's bytes from offset `base` on: all
  // of them when `end` (the input ends there), else those that end in LF;
  // *took: the bytes read. False for a fault (error()). A record's offsets
  // are the input's, so a recorded load reads the whole text at once.
  bool Lines(std::string_view text, std::size_t base, bool end,
             std::size_t* took) {
    text_ = text;
    base_ = base;
    std::size_t at = 0;
    std::string_view line;
    while (NextLine(&at, end, &line)) {
      if (!Line(line)) return false;
    }
    *took = at;
    return true;
  }
  // Ends the load, after the last Lines.
  Result Finish() {
    if (!started_) return Fail(0, "the input is empty");
    progress_.Done();
    return Result();
  }
  const Error& error() const { return error_; }

 private:
  struct Level {
    Metadata* item;  // null where nothing is built
    Metadata* last;
    std::uint32_t entry;      // the item's layout entry
    PathReach reach;          // how much of its children is built
    std::uint32_t count = 0;  // the children so far
    bool indexed = true;      // each named its index: "0", "1", ...
    NameFilter seen{};        // the children's names so far

    // True when no earlier child's name can meet `name`, the next child's;
    // notes the name. Children named by their index in turn are told apart
    // by it, others by the filter.
    bool Distinct(std::string_view name) {
      bool unseen = seen.Unseen(name);
      if (indexed) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, count);
        indexed =
            name == std::string_view(
                        digits, static_cast<std::size_t>(end.ptr - digits));
        unseen = unseen || indexed;
      }
      ++count;
      return unseen;
    }
  };

  // The offset of `p` (in the text Lines reads) in the input.
  std::uint32_t At(const char* p) const {
    return static_cast<std::uint32_t>(base_ + (p - text_.data()));
  }

  // The next line of text_ from *at without its LF (and a CR before it):
  // one that ends in LF, or the rest when `end`; false when none is left.
  // Notes where the line starts in the input and which line it is.
  bool NextLine(std::size_t* at, bool end, std::string_view* line) {
    if (*at >= text_.size()) return false;
    const std::size_t start = *at;
    const void* lf =
        std::memchr(text_.data() + start, '\n', text_.size() - start);
    if (lf == nullptr && !end) return false;
    std::size_t stop = lf == nullptr
                           ? text_.size()
                           : static_cast<std::size_t>(
                                 static_cast<const char*>(lf) - text_.data());
    *at = lf == nullptr ? stop : stop + 1;
    if (stop > start && text_[stop - 1] == '\r') --stop;
    ++lines_;
    line_begin_ = base_ + start;
    line_start_ = line_begin_;
    has_lf_ = lf != nullptr;
    *line = text_.substr(start, stop - start);
    return true;
  }

  bool Line(std::string_view line) {
    const std::size_t start = line_start_;
    if (!started_) {
      // A byte-order mark says the text is UTF-8, which it is taken to be.
      if (HasByteOrderMark(line)) {
        // A mark alone is an empty input.
        if (line.size() == 3 && !has_lf_) return true;
        line.remove_prefix(3);
        line_start_ += 3;
      }
      started_ = true;
      if (!Header(line)) return false;
      Open({loaded_->holder(), nullptr, 0, PathReach::Top(only_)});
      return true;
    }
    progress_.Tick(start);
    if (line.empty()) return Bad(start, "an empty line");
    const bool first = first_;
    first_ = false;
    if (first && line.size() >= 2 && line[0] == '0' && line[1] == '=') {
      if (!Decode(line, 2, false, &value_, nullptr)) return false;
      if (!loaded_->holder()->SetValue(value_.c_str())) return NoMemory();
      if (record_ != nullptr) {
        record_->Add({0, 0, 0, At(line.data() + 2),
                      static_cast<std::uint32_t>(line.size() - 2),
                      kXemRootValue, kHasValue, 0});
      }
      loaded_->set_has_value();
      return true;
    }
    return Item(line);
  }

  bool Header(std::string_view line) {
    if (line.substr(0, 4) != "xem ") {
      return Bad(line_start_, "expected the header line \"xem 1\"");
    }
    std::uint64_t version = 0;
    const char* begin = line.data() + 4;
    const char* end = line.data() + line.size();
    const auto parsed = std::from_chars(begin, end, version);
    if (parsed.ec != std::errc() || parsed.ptr != end || version == 0) {
      return Bad(line_start_ + 4, "expected a version number after \"xem \"");
    }
    if (version > kVersion) {
      return Bad(line_start_ + 4, "version " + std::to_string(version) +
                                      " is newer than this reader knows (1)");
    }
    return true;
  }

  bool Item(std::string_view line) {
    std::uint64_t depth = 0;
    const char* begin = line.data();
    const char* end = line.data() + line.size();
    const auto parsed = std::from_chars(begin, end, depth);
    if (parsed.ec != std::errc() || line[0] == '0' || line[0] == '+') {
      return Bad(line_start_,
                 "expected a depth (1, 2, ...) at the start "
                 "of the line");
    }
    const std::size_t digits = static_cast<std::size_t>(parsed.ptr - begin);
    if (parsed.ptr == end || *parsed.ptr != ' ') {
      return Bad(line_start_ + digits, "expected a space after the depth");
    }
    if (depth > open_) {
      return Bad(line_start_, "the depth " + std::to_string(depth) +
                                  " is more than one below the item before (" +
                                  std::to_string(open_ - 1) + ")");
    }
    std::size_t value_at = 0;
    if (!Decode(line, digits + 1, true, &name_, &value_at)) return false;
    if (value_at != 0) {
      if (!Decode(line, value_at, false, &value_, nullptr)) return false;
    } else {
      value_.clear();
    }
    open_ = static_cast<std::size_t>(depth);
    Level& parent = levels_[open_ - 1];
    const PathReach reach = parent.reach.Child(name_, only_);
    if (reach.kind == PathReach::kNone) {
      // Checked and left out, with the lines below it.
      Open({nullptr, nullptr, 0, reach});
      return true;
    }
    Metadata* item =
        loaded_->AddNewValue(parent.item, &parent.last, name_, value_.c_str(),
                             parent.Distinct(name_));
    if (item == nullptr) return NoMemory();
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
    Open({item, nullptr, entry, reach});
    return true;
  }

  // Opens the level below the last one open: levels_ keeps its room, and
  // the levels past open_ are closed.
  void Open(const Level& level) {
    if (open_ == levels_.size()) {
      levels_.push_back(level);
    } else {
      levels_[open_] = level;
    }
    ++open_;
  }

  // As Unescape, with a fault reported as a syntax error of the input.
  bool Decode(std::string_view line, std::size_t from, bool name,
              std::string* out, std::size_t* value_at) {
    std::size_t fault = 0;
    std::string why;
    if (Unescape(line, from, name, out, value_at, &fault, &why)) return true;
    return Bad(line_start_ + fault, std::move(why));
  }

  // A syntax error at `offset` of the input, on the line read last (line 1
  // before any).
  Error Fail(std::size_t offset, std::string message) {
    error_ = SyntaxError(Format::kXem, std::string_view("", 0), 0,
                         std::move(message));
    error_.line = lines_ == 0 ? 1 : lines_;
    error_.column = offset - line_begin_ + 1;
    return error_;
  }
  bool Bad(std::size_t offset, std::string message) {
    Fail(offset, std::move(message));
    return false;
  }
  bool NoMemory() {
    error_ = OutOfMemory(Format::kXem);
    return false;
  }

  std::string_view text_;  // what Lines reads now
  std::size_t base_ = 0;   // its offset in the input
  LoadedTree* loaded_;
  LayoutRecord* record_;
  const std::vector<std::string_view>& only_;
  Progress progress_;
  std::vector<Level> levels_;
  std::size_t open_ = 0;  // the levels open: the depth of the last item + 1
  std::string name_;
  std::string value_;
  bool started_ = false;  // the header is read
  bool first_ = true;     // no line after the header yet
  std::uint64_t lines_ = 0;
  std::size_t line_begin_ = 0;  // where the line read last begins
  std::size_t line_start_ = 0;  // where its text starts (after a mark)
  bool has_lf_ = false;         // it ends in LF
  Error error_;
};

}  // namespace

Result LoadXem(std::string_view text, const LoadOptions& options,
               LoadedTree* loaded) {
  XemReader reader(text.size(), options, loaded);
  std::size_t took = 0;
  if (!reader.Lines(text, 0, true, &took)) return reader.error();
  return reader.Finish();
}

struct XemParts::State {
  State(std::uint64_t size, const LoadOptions& options, LoadedTree* loaded)
      : reader(size, options, loaded) {}
  XemReader reader;
  std::size_t read = 0;  // the bytes taken so far
};

XemParts::XemParts(std::uint64_t size, const LoadOptions& options,
                   LoadedTree* loaded)
    : state_(std::make_unique<State>(size, options, loaded)) {}

XemParts::~XemParts() = default;

Result XemParts::Take(std::string_view text, bool end, std::size_t* took) {
  if (!state_->reader.Lines(text, state_->read, end, took)) {
    return state_->reader.error();
  }
  state_->read += *took;
  return end ? state_->reader.Finish() : Result();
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
