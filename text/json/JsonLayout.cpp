// The save of a tree loaded from a recorded JSON text: the text again, with
// the tree's changes made where they belong.
//
// The record has an entry for every member and element of the text (and
// entry 0 for the top-level value), each naming the entry of the object or
// array it stands in. The items those entries made are paired with the
// tree (names ignoring case, the n-th of a name with the n-th), and the
// text is written again from its own bytes:
// - an unchanged value is its own token; a changed one is written in its
//   JSON type while the new text fits it (a string stays a string, a number
//   stays a number while the text is a JSON number, true and false stay
//   booleans while the text is TRUE or FALSE in any case, null stays null
//   while the value is empty), else as a save without a record writes it;
// - an object stays an object, an array an array while its children are
//   named 0 to n-1 (else it becomes an object of those names);
// - a member whose name changed only in letter case gets its new key;
// - a member or element gone from the tree takes its token and the
//   separator before it (after it, for the first) with it; an object or
//   array left empty is written `{}` or `[]`;
// - new members go after their last sibling, with the separator and
//   indentation the siblings have, or (in an empty object or array) the
//   indentation of the line plus one step of the text's own, on one line
//   when the text is compact;
// - members in an order the text does not have are written in the tree's
//   order, each with its own bytes.
// Between the members everything is the text's own: spacing, line ends, a
// byte-order mark. With OnDuplicate::kKeepLast several members may make
// one item: the first names it and keeps its place, the last gives its
// content, and those between are written as they were while it stays.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Internal.h"
#include "Layout.h"
#include "XEMetadata/Metadata.h"
#include "json/Json.h"
#include "json/JsonWriter.h"

namespace xemetadata {
namespace detail {

namespace {

constexpr std::uint32_t kNone = kNoEntry;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

unsigned Hex4(std::string_view s) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i)
    v = (v << 4) | static_cast<unsigned>(HexDigit(s[i]));
  return v;
}

void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The text of a JSON string token (quotes included) that loaded, so its
// escapes are well-formed.
std::string Unescape(std::string_view token) {
  const std::string_view s = token.substr(1, token.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        unsigned code = Hex4(s.substr(i + 1));
        i += 4;
        if (code >= 0xD800 && code < 0xDC00 && i + 6 < s.size() &&
            s[i + 1] == '\\' && s[i + 2] == 'u') {
          const unsigned low = Hex4(s.substr(i + 3));
          if (low >= 0xDC00 && low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        AppendUtf8(code, &out);
        break;
      }
      default:  // '"', '\\', '/'
        out.push_back(c);
    }
  }
  return out;
}

// Whether the text keeps itself ASCII, writing other characters as \u
// escapes: it holds no byte above 0x7F and at least one such escape. Also
// whether that escape's hex letters are upper-case.
void AsciiStyle(std::string_view text, JsonStyle* style) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return;
  }
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
       at = text.find("\\u", at + 1)) {
    std::size_t backslashes = 1;
    while (at >= backslashes && text[at - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0 || at + 6 > text.size()) continue;
    const std::string_view hex = text.substr(at + 2, 4);
    if (Hex4(hex) < 0x80) continue;
    style->ascii = true;
    style->upper_hex = hex.find_first_of("ABCDEF") != std::string_view::npos;
    return;
  }
}

// True when the store's text `s`, which ends at its NUL, is `t`, which
// holds no NUL: without measuring `s` first.
bool Is(const char* s, std::string_view t) {
  // Most are short: a loop here costs less than a call. A NUL in `s`
  // differs from the byte of `t` at its place.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (s[i] != t[i]) return false;
  }
  return s[t.size()] == '\0';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameName(a, b);
}

// The names of an array's elements one after the other: "0", "1", ...,
// each made from the one before.
class ElementName {
 public:
  std::string_view name() const { return std::string_view(digits_, size_); }
  void Step() {
    std::size_t i = size_;
    while (i > 0 && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i > 0) {
      ++digits_[i - 1];
      return;
    }
    std::memmove(digits_ + 1, digits_, size_++);
    digits_[0] = '1';
  }

 private:
  char digits_[24] = {'0'};
  std::size_t size_ = 1;
};

class JsonLayoutWriter {
 public:
  JsonLayoutWriter(const Metadata* root, const LayoutRecord& record,
                   const SaveOptions& options, SavedText* out)
      : root_(root),
        record_(record),
        text_(record.text),
        entries_(record.entries),
        progress_(options.progress, options.progress ? CountItems(*root) : 0,
                  out),
        saved_(out),
        out_(out->own()) {}

  Result Write() {
    Survey();
    Style();
    const LayoutEntry& top = entries_[0];
    Keep(0, top.value_at);
    tasks_.push_back(Task{Task::kValue, 0, 0, root_});
    if (!Run()) return std::move(error_);
    Keep(End(0), static_cast<std::uint32_t>(text_.size()));
    progress_.Done();
    return Result();
  }

 private:
  // A piece of the output still to be written: tasks run from the back.
  struct Task {
    enum Kind : std::uint8_t {
      kCopy,   // the text's bytes [a, b)
      kChar,   // the character a
      kText,   // texts_[a]
      kValue,  // the value of tree item `item`, recorded as entry a; b: 1
               // when UnchangedBelow answered false for it already
      kNew,    // the value of new item `item`; a: one line, b: texts_[b]
               // its indentation
      kLeave,  // the end of an object or array on the path
    };
    Kind kind;
    std::uint32_t a;
    std::uint32_t b;
    const Metadata* item;
  };

  // A tree item among the members of an object or array, with the item it
  // was recorded as (kNone: a new one).
  struct Member {
    const Metadata* child;
    std::uint32_t item;
    std::uint32_t place;  // its place among the making members
  };

  // How members of one object or array are set apart: the separator a new
  // member takes (the text's bytes [at, end), or `text`), and whether it
  // holds a line break.
  struct Separator {
    std::uint32_t at = 0;
    std::uint32_t end = 0;
    std::string text;
    bool own = false;
    bool one_line = true;
  };

  std::uint8_t Type(std::uint32_t e) const {
    return entries_[e].kind & kJsonTypeBits;
  }
  bool IsContainer(std::uint32_t e) const {
    return Type(e) == kJsonObject || Type(e) == kJsonArray;
  }
  // Where a member starts: its key, or its value for an element.
  std::uint32_t Start(std::uint32_t e) const {
    const LayoutEntry& entry = entries_[e];
    return entry.name_size != 0 ? entry.name_at : entry.value_at;
  }
  std::string_view Between(std::uint32_t at, std::uint32_t end) const {
    return text_.substr(at, end - at);
  }
  // Writes the text's bytes [at, end) as they are: the saved text refers
  // to them where they stand.
  void Keep(std::uint32_t at, std::uint32_t end) {
    saved_->Span(Between(at, end));
  }
  // The text between a token's quotes.
  static std::string_view Inner(std::string_view token) {
    return token.substr(1, token.size() - 2);
  }

  // The key of a member as the tree names it.
  std::string RecordedKey(std::uint32_t e) const {
    const LayoutEntry& entry = entries_[e];
    const std::string_view token = record_.Name(entry);
    if (entry.kind & kJsonNameEscaped) return Unescape(token);
    return std::string(Inner(token));
  }
  // True when `value` is the one the load gave member e's item.
  bool SameValue(std::string_view value, std::uint32_t e) const {
    const LayoutEntry& entry = entries_[e];
    switch (Type(e)) {
      case kJsonString: {
        const std::string_view token = record_.Value(entry);
        if (entry.kind & kJsonValueEscaped) return Unescape(token) == value;
        return Inner(token) == value;
      }
      case kJsonNumber:
        return record_.Value(entry) == value;
      case kJsonTrue:
        return value == "TRUE";
      case kJsonFalse:
        return value == "FALSE";
      default:
        return value.empty();
    }
  }

  // SameValue for the store's text `value`, without measuring it first.
  bool SameStoreValue(const char* value, std::uint32_t e) {
    const LayoutEntry& entry = entries_[e];
    switch (Type(e)) {
      case kJsonString: {
        const std::string_view token = record_.Value(entry);
        if (entry.kind & kJsonValueEscaped) {
          key_ = Unescape(token);
          return Is(value, key_);
        }
        return Is(value, Inner(token));
      }
      case kJsonNumber:
        return Is(value, record_.Value(entry));
      case kJsonTrue:
        return Is(value, "TRUE");
      case kJsonFalse:
        return Is(value, "FALSE");
      default:
        return value[0] == '\0';
    }
  }

  // Where the value of member e ends: past its token, or past the closing
  // bracket of an object or array.
  std::uint32_t End(std::uint32_t e) const {
    return entries_[e].value_at + entries_[e].value_size;
  }
  // The first member of the object or array of entry c (kNone: none). The
  // entries are in text order, so it is the next entry, if it names c.
  std::uint32_t First(std::uint32_t c) const {
    return c + 1 < entries_.size() && entries_[c + 1].link == c ? c + 1 : kNone;
  }
  // The member after member m in its object or array (kNone: none): the
  // first entry past m's value, if it names the same object or array.
  std::uint32_t Next(std::uint32_t m) const {
    const std::uint32_t n = static_cast<std::uint32_t>(entries_.size());
    std::uint32_t after = m + 1;
    if (IsContainer(m) && after < n && entries_[after].value_at < End(m)) {
      // Past the members inside m: a search that doubles its step from m
      // (most values hold few), then halves it.
      const std::uint32_t end = End(m);
      std::uint32_t inside = after;
      std::uint32_t step = 1;
      while (step < n - inside && entries_[inside + step].value_at < end) {
        inside += step;
        step *= 2;
      }
      for (; step > 0; step /= 2) {
        if (step < n - inside && entries_[inside + step].value_at < end) {
          inside += step;
        }
      }
      after = inside + 1;
    }
    return after < n && entries_[after].link == entries_[m].link ? after
                                                                 : kNone;
  }

  // The member that makes each member's item (kNone for none) and the
  // member that gives each item its content: each member itself, but with
  // kKeepLast the first member of a name in an object makes its item and
  // the last gives its content, and members inside content no item holds
  // make none. Tables only when some member is not its own item's.
  std::uint32_t Item(std::uint32_t m) const {
    return item_.empty() ? m : item_[m];
  }
  std::uint32_t Content(std::uint32_t i) const {
    return content_.empty() ? i : content_[i];
  }
  void Survey() {
    if (record_.on_duplicate != OnDuplicate::kKeepLast) return;
    const std::uint32_t n = static_cast<std::uint32_t>(entries_.size());
    item_.assign(n, kNone);
    content_.assign(n, kNone);
    item_[0] = 0;
    content_[0] = 0;
    bool repeated = false;
    std::unordered_map<std::string, std::uint32_t> firsts;
    for (std::uint32_t c = 0; c < n; ++c) {
      // Only the content of an item holds items.
      if (!IsContainer(c) || item_[c] == kNone || content_[item_[c]] != c) {
        continue;
      }
      const bool group = Type(c) == kJsonObject;
      if (group) firsts.clear();
      for (std::uint32_t m = First(c); m != kNone; m = Next(m)) {
        if (group) {
          const auto [at, made] = firsts.emplace(FoldedName(RecordedKey(m)), m);
          if (!made) {
            item_[m] = at->second;
            content_[at->second] = m;
            repeated = true;
            continue;
          }
        }
        item_[m] = m;
        content_[m] = m;
      }
    }
    if (!repeated) {
      item_ = {};
      content_ = {};
    }
  }

  // Pairs the children of tree item `item` with the items recorded in the
  // object or array of entry c (PairWithRecord): fills slots_ with the
  // members of c, paired_ with the tree's item for each slot that makes
  // one, members_, and indexed_: whether the n-th child met the n-th
  // recorded member for every n.
  void PairMembers(const Metadata* item, std::uint32_t c) {
    members_.clear();
    slots_.clear();
    making_.clear();
    for (std::uint32_t m = First(c); m != kNone; m = Next(m)) {
      if (!item_.empty() && item_[m] == m) {
        making_.push_back(static_cast<std::uint32_t>(slots_.size()));
      }
      slots_.push_back(m);
    }
    paired_.assign(slots_.size(), nullptr);
    // Recorded items are known here by their place among the making
    // members, which is an element's index.
    const std::uint32_t made = static_cast<std::uint32_t>(
        item_.empty() ? slots_.size() : making_.size());
    const bool array = Type(c) == kJsonArray;
    PairWithRecord(
        *item, made != 0 ? 0 : kNone,
        [made](std::uint32_t i) { return i + 1 < made ? i + 1 : kNone; },
        [this, array](std::uint32_t i) {
          return array ? Index(i) : MemberName(slots_[SlotOf(i)]);
        },
        [this](const Metadata* child, std::uint32_t i) {
          if (i == kNone) {
            members_.push_back({child, kNone, kNone});
            return;
          }
          const std::uint32_t slot = SlotOf(i);
          members_.push_back({child, slots_[slot], i});
          paired_[slot] = child;
        });
    indexed_ = true;
    std::uint32_t index = 0;
    for (const Member& member : members_) {
      progress_.Tick(++done_);
      if (member.place != index++) indexed_ = false;
    }
  }
  // The slot of the i-th making member.
  std::uint32_t SlotOf(std::uint32_t i) const {
    return item_.empty() ? i : making_[i];
  }
  // The slot of member m of the object or array being paired.
  std::uint32_t SlotOfMember(std::uint32_t m) const {
    return static_cast<std::uint32_t>(
        std::lower_bound(slots_.begin(), slots_.end(), m) - slots_.begin());
  }
  // The tree's item paired with the item slot i belongs to (null: none).
  const Metadata* Paired(std::uint32_t i) const {
    const std::uint32_t owner = Item(slots_[i]);
    if (owner == slots_[i]) return paired_[i];
    return owner == kNone ? nullptr : paired_[SlotOfMember(owner)];
  }
  // An element's name: its index (valid until the next call).
  std::string_view Index(std::uint32_t index) {
    char* end = std::to_chars(digits_, digits_ + sizeof digits_, index).ptr;
    return std::string_view(digits_, static_cast<std::size_t>(end - digits_));
  }

  // How deep below an object or array Unchanged looks: each entry is then
  // looked at by a few of the objects and arrays above it at most, however
  // deep the text.
  static constexpr int kUnchangedDepth = 2;

  // True when the children of tree item `item` are the members of the
  // object or array of entry c one for one, each with the member's name
  // (byte for byte) and either its value or (down to `depth` levels below
  // c) no value and children that are so themselves: then the object or
  // array is its own bytes, which is what the members would write one by
  // one. Most of those in a text changed in a few places are such. Counts
  // the items below into *items.
  bool Unchanged(const Metadata* item, std::uint32_t c, int depth,
                 std::uint64_t* items) {
    const bool array = Type(c) == kJsonArray;
    ElementName index;
    std::uint32_t m = First(c);
    for (const Metadata* child = item->GetFirstChild(); child != nullptr;
         child = child->GetNext(), m = Next(m), index.Step()) {
      if (m == kNone || Item(m) != m || Content(m) != m ||
          !Is(child->GetName(), array ? index.name() : MemberName(m))) {
        return false;
      }
      if (child->GetFirstChild() != nullptr) {
        if (depth == 0 || !IsContainer(m) || child->GetValueLength() != 0 ||
            !Unchanged(child, m, depth - 1, items)) {
          return false;
        }
      } else if (IsContainer(m) || !SameStoreValue(child->GetValue(), m)) {
        return false;
      }
      ++*items;
    }
    return m == kNone;
  }
  // Unchanged, with progress for the items below when true.
  bool UnchangedBelow(const Metadata* item, std::uint32_t c) {
    std::uint64_t items = 0;
    if (!Unchanged(item, c, kUnchangedDepth, &items)) return false;
    for (; items > 0; --items) progress_.Tick(++done_);
    return true;
  }

  // The name of the item object member e made, as the tree holds it (valid
  // until the next call).
  std::string_view MemberName(std::uint32_t e) {
    const LayoutEntry& entry = entries_[e];
    const std::string_view token = record_.Name(entry);
    if ((entry.kind & kJsonNameEscaped) == 0) return Inner(token);
    key_ = Unescape(token);
    return key_;
  }

  // The text's own style for what is written new: its line end, its step of
  // indentation and whether it has lines at all (from its first object or
  // array that has members), the spacing after a colon and a comma on one
  // line, and whether it keeps itself ASCII.
  void Style() {
    eol_ = LineEndOf(text_);
    bool indented = false;
    bool seen = false;
    bool colon = false;
    bool comma = false;
    for (std::uint32_t c = 0; c < entries_.size(); ++c) {
      const std::uint32_t m = IsContainer(c) ? First(c) : kNone;
      if (m == kNone) continue;
      if (!seen) {
        seen = true;
        const std::string_view lead =
            Between(entries_[c].value_at + 1, Start(m));
        if (lead.find('\n') != std::string_view::npos) {
          indented = true;
          const std::string_view outer = Indent(entries_[c].value_at);
          const std::string_view inner = Indent(Start(m));
          step_ = inner.size() > outer.size() &&
                          inner.substr(0, outer.size()) == outer
                      ? inner.substr(outer.size())
                      : std::string_view("  ");
        }
      }
      if (!colon && Type(c) == kJsonObject) {
        colon = true;
        const LayoutEntry& key = entries_[m];
        colon_ = Between(key.name_at + key.name_size, key.value_at);
      }
      const std::uint32_t second = comma ? kNone : Next(m);
      if (second != kNone) {
        const std::string_view between = Between(End(m), Start(second));
        if (between.find('\n') == std::string_view::npos) {
          comma = true;
          comma_ = between;
        }
      }
      if (colon && comma) break;
    }
    if (!colon) colon_ = indented ? ": " : ":";
    lines_.eol = eol_;
    lines_.step = step_;
    lines_.colon = colon_;
    lines_.comma = comma_;
    AsciiStyle(text_, &lines_);
    inline_ = lines_;
    inline_.eol = {};
    inline_.step = {};
    file_ = indented ? &lines_ : &inline_;
  }

  // The blanks that start the line holding `offset`.
  std::string_view Indent(std::uint32_t offset) const {
    const std::size_t start = LineStart(text_, offset);
    std::size_t end = start;
    while (end < offset && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return text_.substr(start, end - start);
  }

  // The steps below answer false for an error, which they leave in error_:
  // a Result made for every member would cost its zero-filled error.
  bool Fail(Result error) {
    error_ = std::move(error);
    return false;
  }

  bool Run() {
    while (!tasks_.empty()) {
      // Between tasks the text made so far may go out (to a file).
      saved_->Drain();
      const Task task = tasks_.back();
      tasks_.pop_back();
      switch (task.kind) {
        case Task::kCopy:
          Keep(task.a, task.b);
          break;
        case Task::kChar:
          out_->push_back(static_cast<char>(task.a));
          break;
        case Task::kText:
          out_->append(texts_[task.a]);
          break;
        case Task::kValue:
          if (!Value(task.item, task.a, task.b != 0)) return false;
          break;
        case Task::kNew: {
          if (task.item != root_) path_.push_back(task.item);
          JsonWriter writer(task.a != 0 ? inline_ : lines_, out_, &progress_,
                            &done_);
          if (Result value =
                  writer.WriteValue(task.item, texts_[task.b], &path_);
              !value.ok()) {
            return Fail(std::move(value));
          }
          if (task.item != root_) path_.pop_back();
          break;
        }
        case Task::kLeave:
          path_.pop_back();
          break;
      }
    }
    return true;
  }

  // The value of tree item `item`, recorded as entry e (`checked`:
  // as for Container).
  bool Value(const Metadata* item, std::uint32_t e, bool checked) {
    const LayoutEntry& entry = entries_[e];
    const std::uint8_t type = Type(e);
    if (item != root_) path_.push_back(item);
    bool ok = true;
    if (item->GetFirstChild() != nullptr) {
      if (item->GetValueLength() != 0) {
        ok = Fail(JsonWriter::BothError(path_));
      } else if (type == kJsonObject || type == kJsonArray) {
        // The container's tasks end by leaving it.
        return Container(item, e, checked);
      } else {
        // A value that now has members: written afresh from its line's
        // indentation.
        const bool one_line = file_ == &inline_;
        tasks_.push_back(Task{Task::kNew, one_line ? 1u : 0u,
                              Own(std::string(Indent(Start(e)))), item});
      }
    } else {
      const std::string_view value = item->GetValue();
      if (type == kJsonObject || type == kJsonArray) {
        if (!value.empty()) {
          if (!AppendJsonScalar(value, *file_, out_)) {
            ok = Fail(JsonWriter::NotUtf8(path_, "value"));
          }
        } else if (First(e) == kNone) {
          Keep(entry.value_at, End(e));
        } else {
          out_->append(type == kJsonArray ? "[]" : "{}");
        }
      } else if (SameValue(value, e)) {
        Keep(entry.value_at, End(e));
      } else if (!Scalar(value, type)) {
        ok = Fail(JsonWriter::NotUtf8(path_, "value"));
      }
    }
    if (item != root_) path_.pop_back();
    return ok;
  }

  // A changed value in the style of the recorded type.
  bool Scalar(std::string_view value, std::uint8_t type) {
    switch (type) {
      case kJsonNumber:
        if (IsJsonNumber(value)) {
          out_->append(value);
          return true;
        }
        break;
      case kJsonTrue:
      case kJsonFalse:
        if (EqualsIgnoringCase(value, "TRUE")) {
          out_->append("true");
          return true;
        }
        if (EqualsIgnoringCase(value, "FALSE")) {
          out_->append("false");
          return true;
        }
        break;
      case kJsonNull:
        // Empty, it is unchanged; with a value, it is written as any new
        // value is.
        return AppendJsonScalar(value, *file_, out_);
      default:
        break;
    }
    return AppendJsonString(value, *file_, out_);
  }

  // The members of tree item `item` (with children, path_ leading to it),
  // recorded as the object or array of entry c, written as an array while
  // it was one and its children are named 0 to n-1, else as an object;
  // queues the tasks that write them.
  // `checked`: UnchangedBelow answered false for them already.
  bool Container(const Metadata* item, std::uint32_t c, bool checked) {
    if (!checked && UnchangedBelow(item, c)) {
      Keep(entries_[c].value_at, End(c));
      if (item != root_) path_.pop_back();
      return true;
    }
    PairMembers(item, c);
    // An array stays one while its children are named 0 to n-1, as they are
    // when each met the recorded element of its place.
    const bool array = Type(c) == kJsonArray && (indexed_ || IsJsonArray(item));
    std::vector<Task>& tasks = scratch_;
    tasks.clear();
    const LayoutEntry& entry = entries_[c];
    const bool recorded_array = Type(c) == kJsonArray;
    // The brackets are the text's while the kind stays.
    const Task close = array == recorded_array ? Copy(End(c) - 1, End(c))
                                               : Char(array ? ']' : '}');
    Add(&tasks, array == recorded_array
                    ? Copy(entry.value_at, entry.value_at + 1)
                    : Char(array ? '[' : '{'));
    if (slots_.empty()) {
      // An empty object or array: its members one step below its line, or
      // on one line in a compact text.
      const std::string indent(Indent(entry.value_at));
      Separator separator;
      separator.own = true;
      separator.one_line = file_ == &inline_;
      separator.text = separator.one_line
                           ? std::string(comma_)
                           : "," + eol_ + indent + std::string(step_);
      for (std::size_t i = 0; i < members_.size(); ++i) {
        Add(&tasks, i == 0 ? Text(separator.one_line ? std::string()
                                                     : separator.text.substr(1))
                           : Text(separator.text));
        if (!New(members_[i].child, array, separator, &tasks)) return false;
      }
      if (!separator.one_line) Add(&tasks, Text(eol_ + indent));
      Push(item, close);
      return true;
    }
    // The recorded members; the text before the first, between them and
    // after the last.
    const std::size_t n = slots_.size();
    const std::uint32_t lead_end = Start(slots_[0]);
    bool in_order = true;
    bool any_new = false;
    std::uint32_t previous = 0;
    for (const Member& member : members_) {
      if (member.item == kNone) {
        any_new = true;
        continue;
      }
      if (member.item < previous) in_order = false;
      previous = member.item;
    }
    Separator separator;
    if (any_new) separator = SeparatorOf(c);
    bool any = false;
    auto add_new = [&](const Metadata* child) {
      Add(&tasks,
          any ? Typical(separator) : Copy(entry.value_at + 1, lead_end));
      any = true;
      return New(child, array, separator, &tasks);
    };
    auto add_slot = [&](std::size_t i) {
      if (!any) {
        Add(&tasks, Copy(entry.value_at + 1, lead_end));
      } else if (i > 0) {
        Add(&tasks, Copy(End(slots_[i - 1]), Start(slots_[i])));
      } else {
        Add(&tasks, Typical(SeparatorOf(c)));
      }
      any = true;
      return Slot(slots_[i], Paired(i), array, recorded_array, &tasks);
    };
    if (in_order) {
      // The text's order: recorded members where they stand; new ones
      // after the kept member before them in the tree (its first member,
      // should several make it), before the first kept one, or after the
      // last member.
      std::vector<const Metadata*> leading;
      std::vector<const Metadata*> trailing;
      std::unordered_map<std::uint32_t, std::vector<const Metadata*>> after;
      if (any_new) {
        std::size_t last_kept = members_.size();
        for (std::size_t k = 0; k < members_.size(); ++k) {
          if (members_[k].item != kNone) last_kept = k;
        }
        std::uint32_t kept = kNone;
        for (std::size_t k = 0; k < members_.size(); ++k) {
          if (members_[k].item != kNone) {
            kept = members_[k].item;
          } else if (kept == kNone) {
            leading.push_back(members_[k].child);
          } else if (k > last_kept) {
            trailing.push_back(members_[k].child);
          } else {
            after[kept].push_back(members_[k].child);
          }
        }
      }
      for (const Metadata* child : leading) {
        if (!add_new(child)) return false;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t owner = Item(slots_[i]);
        if (owner == kNone || Paired(i) == nullptr) continue;
        if (!add_slot(i)) return false;
        if (owner != slots_[i] || after.empty()) continue;
        const auto found = after.find(owner);
        if (found == after.end()) continue;
        for (const Metadata* child : found->second) {
          if (!add_new(child)) return false;
        }
      }
      for (const Metadata* child : trailing) {
        if (!add_new(child)) return false;
      }
    } else {
      // The tree's order: each kept item's members (all of its name, with
      // kKeepLast) where the tree has it.
      std::unordered_map<std::uint32_t, std::vector<std::size_t>> of_item;
      for (std::size_t i = 0; i < n; ++i) {
        of_item[Item(slots_[i])].push_back(i);
      }
      for (const Member& member : members_) {
        if (member.item == kNone) {
          if (!add_new(member.child)) return false;
          continue;
        }
        for (const std::size_t i : of_item[member.item]) {
          if (!add_slot(i)) return false;
        }
      }
    }
    if (any) Add(&tasks, Copy(End(slots_[n - 1]), End(c) - 1));
    Push(item, close);
    return true;
  }

  // The separator a new member of the recorded object or array c takes:
  // the one before its last member, or with one member the comma and the
  // text before it when that holds a line break, else the text's spacing
  // on one line.
  Separator SeparatorOf(std::uint32_t c) const {
    Separator separator;
    const std::uint32_t first = First(c);
    std::uint32_t last = first;
    std::uint32_t before = kNone;
    for (std::uint32_t m = Next(last); m != kNone; m = Next(m)) {
      before = last;
      last = m;
    }
    const std::string_view lead =
        Between(entries_[c].value_at + 1, Start(first));
    std::string_view typical;
    if (before != kNone) {
      separator.at = End(before);
      separator.end = Start(last);
      typical = Between(separator.at, separator.end);
    } else {
      separator.own = true;
      separator.text = lead.find('\n') != std::string_view::npos
                           ? "," + std::string(lead)
                           : std::string(comma_);
      typical = separator.text;
    }
    separator.one_line = typical.find('\n') == std::string_view::npos;
    return separator;
  }
  Task Typical(const Separator& separator) {
    return separator.own ? Text(separator.text)
                         : Copy(separator.at, separator.end);
  }

  // A recorded member `m` of tree item `child`, in an object or array being
  // written as an array or not (recorded as one or not).
  bool Slot(std::uint32_t m, const Metadata* child, bool array,
            bool recorded_array, std::vector<Task>* tasks) {
    const LayoutEntry& entry = entries_[m];
    const std::uint32_t owner = Item(m);
    if (!array) {
      const std::string_view name = child->GetName();
      if (recorded_array || (owner == m && MemberName(m) != name)) {
        std::string key;
        if (!AppendJsonString(name, *file_, &key)) {
          return NotUtf8Below(child, "name");
        }
        if (recorded_array) {
          key.append(colon_);
          Add(tasks, Text(std::move(key)));
        } else {
          Add(tasks, Text(std::move(key)));
          Add(tasks, Copy(entry.name_at + entry.name_size, entry.value_at));
        }
      } else {
        Add(tasks, Copy(entry.name_at, entry.value_at));
      }
    }
    bool checked = false;
    if (Content(owner) != m ||
        (child->GetFirstChild() == nullptr && !IsContainer(m) &&
         SameStoreValue(child->GetValue(), m)) ||
        (child->GetFirstChild() != nullptr && IsContainer(m) &&
         child->GetValueLength() == 0 &&
         (checked = true, UnchangedBelow(child, m)))) {
      // An unchanged value (an object or array unchanged below among them:
      // what Container would write, without a task of its own), or a member
      // whose content a later one of its name replaced: its bytes.
      Add(tasks, Copy(entry.value_at, End(m)));
    } else {
      tasks->push_back(Task{Task::kValue, m, checked ? 1u : 0u, child});
    }
    return true;
  }

  // A new member for tree item `child`, indented as the separator before it
  // leaves it.
  bool New(const Metadata* child, bool array, const Separator& separator,
           std::vector<Task>* tasks) {
    if (!array) {
      std::string key;
      if (!AppendJsonString(child->GetName(), *file_, &key)) {
        return NotUtf8Below(child, "name");
      }
      key.append(colon_);
      Add(tasks, Text(std::move(key)));
    }
    std::string indent;
    if (!separator.one_line) {
      const std::string_view typical =
          separator.own ? std::string_view(separator.text)
                        : Between(separator.at, separator.end);
      indent.assign(typical.substr(typical.rfind('\n') + 1));
      // A text that starts its lines with the comma: the member's lines
      // below it line up with its key.
      std::replace(indent.begin(), indent.end(), ',', ' ');
    }
    tasks->push_back(Task{Task::kNew, separator.one_line ? 1u : 0u,
                          Own(std::move(indent)), child});
    return true;
  }

  bool NotUtf8Below(const Metadata* child, const char* what) {
    path_.push_back(child);
    Fail(JsonWriter::NotUtf8(path_, what));
    path_.pop_back();
    return false;
  }

  // Queues the scratch tasks of tree item's object or array, closing it
  // and leaving it on the path.
  void Push(const Metadata* item, const Task& close) {
    Add(&scratch_, close);
    if (item != root_) scratch_.push_back(Task{Task::kLeave, 0, 0, nullptr});
    tasks_.insert(tasks_.end(), scratch_.rbegin(), scratch_.rend());
    scratch_.clear();
  }

  // Adds a task, joining bytes of the text to the bytes before them.
  static void Add(std::vector<Task>* tasks, const Task& task) {
    if (task.kind == Task::kCopy) {
      if (task.a == task.b) return;
      if (!tasks->empty() && tasks->back().kind == Task::kCopy &&
          tasks->back().b == task.a) {
        tasks->back().b = task.b;
        return;
      }
    }
    tasks->push_back(task);
  }
  static Task Copy(std::uint32_t at, std::uint32_t end) {
    return Task{Task::kCopy, at, end, nullptr};
  }
  static Task Char(char c) {
    return Task{Task::kChar, static_cast<unsigned char>(c), 0, nullptr};
  }
  // A text of our own, kept until the save ends; its index.
  std::uint32_t Own(std::string text) {
    texts_.push_back(std::move(text));
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }
  Task Text(std::string text) {
    return Task{Task::kText, Own(std::move(text)), 0, nullptr};
  }

  const Metadata* root_;
  const LayoutRecord& record_;
  std::string_view text_;
  const std::vector<LayoutEntry>& entries_;
  Progress progress_;
  std::uint64_t done_ = 1;
  SavedText* saved_;
  std::string* out_;  // the saved text's own bytes

  // By entry, with kKeepLast and a repeated key only (else empty): the
  // item each member belongs to (kNone for none) and the member that gives
  // each item its content.
  std::vector<std::uint32_t> item_;
  std::vector<std::uint32_t> content_;
  char digits_[24];
  std::string key_;

  std::string eol_;
  std::string_view step_ = "  ";
  std::string_view colon_;
  std::string_view comma_ = ",";
  JsonStyle lines_;                  // new members on lines of their own
  JsonStyle inline_;                 // new members on one line
  const JsonStyle* file_ = nullptr;  // the text's own

  std::vector<Task> tasks_;
  std::vector<Task> scratch_;
  std::vector<std::string> texts_;
  std::vector<Member> members_;
  bool indexed_ = false;
  // The members of the object or array being written, in order, the
  // tree's item paired with each that makes one, and (with item_) the
  // slots of the making ones.
  std::vector<std::uint32_t> slots_;
  std::vector<const Metadata*> paired_;
  std::vector<std::uint32_t> making_;
  std::vector<const Metadata*> path_;
  Result error_;  // what made a step answer false
};

}  // namespace

Result SaveJsonWithLayout(const Metadata* item, const LayoutRecord& record,
                          const SaveOptions& options, SavedText* out) {
  JsonLayoutWriter writer(item, record, options, out);
  return writer.Write();
}

}  // namespace detail
}  // namespace xemetadata
