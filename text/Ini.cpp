// INI: sections named by paths below the target, `key = value` lines.
//
// The parser is our own. inih reads lines into a fixed buffer (200 bytes
// unless rebuilt), reports only the number of the first bad line, and
// leaves case-insensitive duplicate keys and backslash paths to the caller;
// what is left for a library to do is splitting lines, which is less code
// than adapting it.
#include "Ini.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Internal.h"
#include "Layout.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

namespace {

// A set of items, open addressing: a load notes many, and looks few up.
class ItemSet {
 public:
  bool Contains(const Metadata* item) const {
    if (slots_.empty()) return false;
    for (std::size_t at = Slot(item);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == item) return true;
      if (slots_[at] == nullptr) return false;
    }
  }
  // May throw std::bad_alloc.
  void Insert(const Metadata* item) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    if (Put(item)) ++count_;
  }

 private:
  // Items made one after the other lie near each other, and so do their
  // slots: a load's notes touch few cache lines.
  std::size_t Slot(const Metadata* item) const {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(item);
    return static_cast<std::size_t>((at >> 4) ^ (at >> 24)) &
           (slots_.size() - 1);
  }
  bool Put(const Metadata* item) {
    for (std::size_t at = Slot(item);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == item) return false;
      if (slots_[at] == nullptr) {
        slots_[at] = item;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<const Metadata*> before(
        std::max<std::size_t>(1024, 2 * slots_.size()));
    before.swap(slots_);
    for (const Metadata* item : before) {
      if (item != nullptr) Put(item);
    }
  }

  std::vector<const Metadata*> slots_;  // a power of two of them, or none
  std::size_t count_ = 0;
};

class IniReader {
 public:
  // `total`: the size of the whole text, for progress reports.
  IniReader(std::uint64_t total, const LoadOptions& options, LoadedTree* loaded)
      : options_(options),
        loaded_(loaded),
        record_(loaded->layout()),
        only_(loaded->only()),
        // Lines and layout entries are kept per item only where an error
        // names the earlier key or the record needs its entries.
        mapped_(record_ != nullptr ||
                options.on_duplicate == OnDuplicate::kError),
        progress_(options.progress, total) {
    root_.item = loaded_->holder();
    if (mapped_) root_.known = &known_[root_.item];
  }

  // Reads the lines of `window`, the text that follows what earlier calls
  // used: all of them when `last`, else those that end in it. *used: the
  // bytes read (the rest starts the next window). A layout record needs
  // the whole text in one window.
  Result Feed(std::string_view window, bool last, std::size_t* used) {
    text_ = window;
    *used = 0;
    std::size_t at = 0;
    if (base_ == 0) {
      // A byte-order mark says the text is UTF-8, which it is taken to be.
      if (window.size() < 3 && !last) return Result();
      if (HasByteOrderMark(window)) at = 3;
    }
    // The first NUL byte, looked for once: the line holding it fails.
    const void* nul = window.empty()
                          ? nullptr
                          : std::memchr(window.data(), '\0', window.size());
    const std::size_t first_nul = nul == nullptr ? window.size() : Offset(nul);
    while (at < window.size()) {
      const std::size_t start = at;
      const void* lf =
          std::memchr(window.data() + at, '\n', window.size() - at);
      if (lf == nullptr && !last) break;
      std::size_t end = lf == nullptr ? window.size() : Offset(lf);
      at = lf == nullptr ? end : end + 1;
      ++number_;
      // Line 1 starts at the text's start, a byte-order mark included.
      line_begin_ = number_ == 1 ? 0 : base_ + start;
      if (first_nul < end) {
        Fail(first_nul, "a NUL byte in the input");
        return failure_;
      }
      if (end > start && window[end - 1] == '\r') --end;
      progress_.Tick(base_ + start);
      if (!Line(window.substr(start, end - start), number_)) return failure_;
      *used = at;
    }
    if (last) *used = window.size();
    base_ += *used;
    return Result();
  }

  void Done() { progress_.Done(); }

 private:
  // What is kept of an item while a key may name it again or the record
  // describes it: the line of its last key (0: no key named it yet) and its
  // layout entry.
  struct Known {
    std::uint64_t key_line = 0;
    std::uint32_t entry = 0;
  };
  // An item that keys or headers add children to: the target, or one named
  // by the last header's path. Its last child is known (last_known) for the
  // items this load made and for those the chain of headers kept; for an
  // item found again off that chain, the first child a key or header adds
  // makes it known again.
  struct Open {
    // Where the header before spelled its name (in header_): from `at`,
    // `size` bytes, and the end of its part of the path.
    std::size_t at = 0;
    std::size_t size = 0;
    std::size_t end = 0;
    Metadata* item = nullptr;
    Metadata* last = nullptr;
    bool last_known = true;
    Known* known = nullptr;  // when mapped_
  };

  std::size_t Offset(const void* p) const {
    return static_cast<std::size_t>(static_cast<const char*>(p) - text_.data());
  }
  std::uint32_t At(std::string_view part) const {
    return static_cast<std::uint32_t>(Offset(part.data()));
  }
  std::uint32_t Size(std::string_view part) const {
    return static_cast<std::uint32_t>(part.size());
  }
  // The open item at `depth`: the target at 0, else the header path's item
  // of that many names.
  Open& OpenAt(std::size_t depth) {
    return depth == 0 ? root_ : path_[depth - 1];
  }

  bool Line(std::string_view line, std::uint64_t number) {
    const std::string_view content = Trim(line);
    if (content.empty() || content[0] == ';' || content[0] == '#') {
      return true;
    }
    const std::size_t start = Offset(content.data());
    if (content[0] == '[') return Section(content, start);
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
      return Fail(start, "expected \"key = value\", a [section] or a comment");
    }
    const std::string_view key = Trim(content.substr(0, equals));
    if (key.empty()) return Fail(start, "an empty key");
    return Key(key, Trim(content.substr(equals + 1)), start, number);
  }

  bool Section(std::string_view content, std::size_t start) {
    content = WithoutComment(content);
    if (content.back() != ']' || content.size() < 2) {
      const std::size_t close = content.rfind(']');
      if (close == std::string_view::npos || close == 0) {
        return Fail(start, "a section header without its closing ']'");
      }
      // Something other than a comment follows the header: point at it.
      std::size_t after = close + 1;
      while (IsBlank(content[after])) ++after;
      return Fail(start + after,
                  "text after a section header's closing ']' (a comment "
                  "there follows white space: \"[A] ; note\")");
    }
    const std::string_view path = Trim(content.substr(1, content.size() - 2));
    if (path.empty()) return Fail(start, "an empty section name");
    // The entry of the path's last name when this header made its item.
    std::uint32_t made = 0;
    // How many names of the path are open: the first ones may be those of
    // the header before.
    std::size_t depth = 0;
    bool sharing = true;
    skipped_ = false;
    // The names in the bytes this path shares with the one before.
    const std::size_t common = CommonStart(path, header_);
    while (
        depth < path_.size() && path_[depth].end <= common &&
        (path_[depth].end == path.size() || path[path_[depth].end] == '\\')) {
      ++depth;
    }
    std::size_t from = depth == 0 ? 0 : path_[depth - 1].end + 1;
    while (from < path.size()) {
      std::size_t slash = path.find('\\', from);
      if (slash == std::string_view::npos) slash = path.size();
      const std::string_view name = Trim(path.substr(from, slash - from));
      from = slash + 1;
      // Runs of backslashes count as one, as in paths.
      if (name.empty()) continue;
      made = 0;
      // Off the path a load is built toward: nothing from here on is.
      if (depth < only_.size() && !SameName(name, only_[depth])) {
        skipped_ = true;
        break;
      }
      // Items are only ever added last, so a name the header before found
      // below the same parent finds the same item again.
      const std::size_t at =
          static_cast<std::size_t>(name.data() - path.data());
      if (sharing && depth < path_.size() &&
          SameName(std::string_view(header_).substr(path_[depth].at,
                                                    path_[depth].size),
                   name)) {
        path_[depth].at = at;
        path_[depth].size = name.size();
        path_[depth].end = slash;
        ++depth;
        continue;
      }
      sharing = false;
      Open& parent = OpenAt(depth);
      bool created = false;
      Metadata* child = Child(&parent, name, true, &created);
      if (child == nullptr) return NoMemory();
      Open step;
      step.at = at;
      step.size = name.size();
      step.end = slash;
      step.item = child;
      step.last_known = created;
      if (mapped_) {
        const std::uint32_t parent_entry = parent.known->entry;
        step.known = &known_[child];
        if (created && record_ != nullptr) {
          made = record_->Add({parent_entry, At(name), Size(name), 0, 0,
                               kIniPathPart, kMakesItem, 0});
          step.known->entry = made;
        }
      }
      path_.resize(depth);
      path_.push_back(step);
      ++depth;
    }
    path_.resize(depth);
    header_.assign(path);
    if (record_ != nullptr) {
      // A section's entry spans its header, brackets included, as a value.
      Known* known = OpenAt(depth).known;
      if (made == 0) made = record_->Add({known->entry, 0, 0, 0, 0, 0, 0, 0});
      LayoutEntry& header = record_->entries[made];
      header.kind = kIniSection;
      header.value_at = At(content);
      header.value_size = Size(content);
    }
    section_ = depth;
    return true;
  }

  bool Key(std::string_view key, std::string_view value, std::size_t start,
           std::uint64_t number) {
    if (skipped_) return true;
    // Above the item a load is built toward, only the key on its path.
    const bool on_path = section_ < only_.size();
    if (on_path && !SameName(key, only_[section_])) return true;
    Open& section = OpenAt(section_);
    bool created = false;
    // Where no earlier key can have named the item (its section has no
    // children yet), or the item takes the value either way, it is made or
    // found with its value in one call.
    // Names no path spells go the general way, which keeps them in a table.
    if (!mapped_ && !value.empty() && section.last_known &&
        (section.last == nullptr ||
         options_.on_duplicate == OnDuplicate::kKeepLast) &&
        IsPathName(key)) {
      const ChildName name = names_.PlainName(key);
      const char* text = value_.Set(value);
      Metadata* item =
          section.last == nullptr
              ? loaded_->AddNewValue(section.item, &section.last, name, text,
                                     true)
              : loaded_->FindOrAddValue(section.item, &section.last, name, text,
                                        &created);
      return item != nullptr || NoMemory();
    }
    Metadata* item = Child(&section, key, false, &created);
    if (item == nullptr) return NoMemory();
    Known* known = nullptr;
    if (!created) {
      // A key for an item that a section made gives it its value; a key for
      // one that a key named before follows the options.
      bool named = false;
      if (mapped_) {
        auto found = known_.find(item);
        if (found != known_.end()) known = &found->second;
        named = known != nullptr && known->key_line != 0;
      } else {
        // Only keys give values; those that gave none are noted (where it
        // matters: keeping all).
        named = item->GetValueLength() != 0 || empty_keys_.Contains(item);
      }
      if (named) {
        switch (options_.on_duplicate) {
          case OnDuplicate::kError:
            return Fail(start, "keys \"" + EscapeText(item->GetName()) +
                                   "\" (line " +
                                   std::to_string(known->key_line) +
                                   ") and \"" + EscapeText(key) + "\" (line " +
                                   std::to_string(number) +
                                   ") name the same item (names ignore letter "
                                   "case)");
          case OnDuplicate::kKeepAll:
            // A later sibling of the name is on no path.
            if (on_path) return true;
            if (!section.last_known) {
              section.last = LastOf(section.item);
              section.last_known = true;
            }
            item = loaded_->AddNew(section.item, &section.last, key);
            if (item == nullptr) return NoMemory();
            created = true;
            known = nullptr;
            break;
          case OnDuplicate::kKeepLast:
            break;
        }
      }
    }
    if (mapped_) {
      if (known == nullptr) known = &known_[item];
      known->key_line = number;
      if (record_ != nullptr) {
        if (created) {
          known->entry =
              record_->Add({section.known->entry, At(key), Size(key), At(value),
                            Size(value), kIniKey, kMakesItem | kHasValue, 0});
        } else {
          record_->Add({known->entry, At(key), Size(key), At(value),
                        Size(value), kIniKey, kHasValue, 0});
        }
      }
    } else if (value.empty() &&
               options_.on_duplicate == OnDuplicate::kKeepAll) {
      empty_keys_.Insert(item);
    }
    // A new item holds no value yet.
    if (created && value.empty()) return true;
    if (!item->SetValue(value_.Set(value))) return NoMemory();
    return true;
  }

  // The last child of `item`, walked to from where it was last found: a
  // load only ever appends, so each walk passes only the children added
  // since, and a section reopened many times costs its length once.
  Metadata* LastOf(Metadata* item) {
    Metadata*& known = lasts_[item];
    Metadata* last = known != nullptr ? known : item->GetFirstChild();
    if (last != nullptr) {
      while (Metadata* next = last->GetNext()) last = next;
    }
    known = last;
    return last;
  }

  // The child of parent's item named `name` (the first that meets it), or a
  // new last child: *created says which.
  // `plain`: the name holds no backslash (a header's names).
  Metadata* Child(Open* parent, std::string_view name, bool plain,
                  bool* created) {
    // No name holds a NUL: the line would have failed.
    const ChildName child = plain ? names_.PlainName(name) : names_.Name(name);
    if (parent->last_known) {
      return loaded_->FindOrAdd(parent->item, &parent->last, child, created);
    }
    // Its last child unknown, the item is asked for the name first: a child
    // it then gets is new, and last.
    if (child.path != nullptr) {
      if (Metadata* found = parent->item->GetItem(child.path)) {
        *created = false;
        return found;
      }
    }
    Metadata* last = nullptr;
    Metadata* item = loaded_->FindOrAdd(parent->item, &last, child, created);
    if (item != nullptr && *created) {
      parent->last = item;
      parent->last_known = true;
    }
    return item;
  }

  // How many bytes `a` and `b` share at their start, compared eight at a
  // time.
  static std::size_t CommonStart(std::string_view a, std::string_view b) {
    const std::size_t size = std::min(a.size(), b.size());
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a.data() + at, 8);
      std::memcpy(&y, b.data() + at, 8);
      if (x != y) break;
    }
    while (at < size && a[at] == b[at]) ++at;
    return at;
  }

  // A section header without the comment after it: `[A] ; see [B]` is
  // `[A]`. A comment starts with ';' or '#' after white space that follows
  // a ']'; one inside the brackets (`[a ;b]`) is part of the name.
  static std::string_view WithoutComment(std::string_view header) {
    for (std::size_t close = header.find(']'); close != std::string_view::npos;
         close = header.find(']', close + 1)) {
      std::size_t at = close + 1;
      while (at < header.size() && IsBlank(header[at])) ++at;
      if (at > close + 1 && at < header.size() &&
          (header[at] == ';' || header[at] == '#')) {
        return header.substr(0, close + 1);
      }
    }
    return header;
  }

  // Notes the error at `offset` in the window, on the line being read, as
  // the load's failure; false. The steps of a line answer false on a
  // failure: a Result made for every line would cost more than the line.
  bool Fail(std::size_t offset, std::string message) {
    failure_ = Error();
    failure_.kind = ErrorKind::kSyntax;
    failure_.format = Format::kIni;
    failure_.message = std::move(message);
    failure_.line = number_;
    failure_.column = base_ + offset - line_begin_ + 1;
    return false;
  }
  bool NoMemory() {
    failure_ = OutOfMemory(Format::kIni);
    return false;
  }

  Error failure_;
  // The window being read, what came before it and the line in it.
  std::string_view text_;
  std::uint64_t base_ = 0;
  std::uint64_t number_ = 0;
  std::uint64_t line_begin_ = 0;
  const LoadOptions& options_;
  LoadedTree* loaded_;
  LayoutRecord* record_;
  // The names of the path the load is built toward (empty: all is built).
  const std::vector<std::string_view>& only_;
  const bool mapped_;
  Progress progress_;
  // The target, and the items the last header's path named.
  Open root_;
  std::vector<Open> path_;
  std::string header_;  // the path of the last header
  // The depth of the section keys go to; skipped_: off the path the load
  // is built toward, keys build nothing.
  std::size_t section_ = 0;
  bool skipped_ = false;
  // When mapped_: what is known of every item made or met (nodes: pointers
  // stay valid).
  std::unordered_map<const Metadata*, Known> known_;
  // Else the items that keys named without giving a value.
  ItemSet empty_keys_;
  // The last children LastOf found.
  std::unordered_map<const Metadata*, Metadata*> lasts_;
  StoreText value_;
  StoreText names_;
};

}  // namespace

const char* IniBadName(std::string_view name, bool in_path) {
  if (name.empty()) return "an empty name cannot be written in INI";
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return "a name holding a line break cannot be written in INI";
  }
  if (IsBlank(name.front()) || IsBlank(name.back())) {
    return "a name with white space at either end cannot be written in INI";
  }
  if (name.find('=') != std::string_view::npos) {
    return "a name holding '=' cannot be written in INI";
  }
  // A key may hold brackets (`Name[de]`) where no header can be read.
  if (in_path ? name.find_first_of("[]") != std::string_view::npos
              : name[0] == '[') {
    return in_path ? "a section name holding '[' or ']' cannot be written in "
                     "INI"
                   : "a name starting with '[' cannot be written in INI";
  }
  if (name[0] == ';' || name[0] == '#') {
    return "a name starting with ';' or '#' cannot be written in INI";
  }
  // Read as a byte-order mark where it starts the text.
  if (HasByteOrderMark(name)) {
    return "a name starting with a byte-order mark cannot be written in INI";
  }
  if (in_path && name.find('\\') != std::string_view::npos) {
    return "a section name holding a backslash cannot be written in INI";
  }
  return nullptr;
}

const char* IniBadValue(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return "a value holding a line break cannot be written in INI";
  }
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) {
    return "a value with white space at either end cannot be written in INI";
  }
  return nullptr;
}

// The deepest section a save writes. A header repeats the whole path down
// to its section, so a chain of sections grows the text with the square of
// its depth: past this depth the save refuses, naming the item.
constexpr std::size_t kMaxSectionDepth = 64;

IniWriter::IniWriter(const SaveOptions& options, std::string* out)
    : options_(options), out_(out) {}

Result IniWriter::Write(const Metadata* root) {
  Progress progress(options_.progress,
                    options_.progress ? CountItems(*root) : 0);
  progress_ = &progress;
  if (root->GetValueLength() != 0) {
    return UnsupportedError(Format::kIni, "\\",
                            "the saved item's own value cannot be written "
                            "in INI");
  }
  std::vector<const Metadata*> path;
  if (Result keys = Keys(root, &path); !keys.ok()) return keys;
  for (const Metadata* child = root->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    if (child->GetFirstChild() == nullptr) continue;
    path.assign(1, child);
    if (Result sections = Sections(&path); !sections.ok()) return sections;
  }
  progress.Done();
  return Result();
}

Result IniWriter::Sections(std::vector<const Metadata*>* path) {
  // Pre-order over the items with children below path's last item, each
  // with the path of items from the saved one down to it.
  const std::size_t depth = path->size();
  const Metadata* const top = path->back();
  std::vector<const Metadata*> next;  // the next child to look at, a level
  const Metadata* item = top;
  for (;;) {
    if (item != nullptr) {
      if (Result header = Header(*path); !header.ok()) return header;
      if (Result keys = Keys(item, path); !keys.ok()) return keys;
      next.push_back(item->GetFirstChild());
    }
    // The next item with children, depth first.
    item = nullptr;
    while (!next.empty() && item == nullptr) {
      const Metadata* at = next.back();
      while (at != nullptr && at->GetFirstChild() == nullptr) {
        at = at->GetNext();
      }
      if (at == nullptr) {
        next.pop_back();
        path->pop_back();
        continue;
      }
      next.back() = at->GetNext();
      path->push_back(at);
      if (path->size() > kMaxSectionDepth) {
        return UnsupportedError(Format::kIni, ItemPath(*path),
                                "a section more than 64 levels deep cannot "
                                "be written in INI (each header repeats the "
                                "whole path)");
      }
      item = at;
    }
    if (item == nullptr) break;
  }
  path->resize(depth - 1);
  path->push_back(top);
  return Result();
}

Result IniWriter::Header(const std::vector<const Metadata*>& path) {
  if (!out_->empty() || !at_start_) out_->append(eol_);
  at_start_ = false;
  out_->push_back('[');
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string_view name = path[i]->GetName();
    if (const char* why = IniBadName(name, true)) {
      return UnsupportedError(Format::kIni,
                              ItemPath(std::vector<const Metadata*>(
                                  path.begin(), path.begin() + i + 1)),
                              why);
    }
    if (i != 0) out_->push_back('\\');
    out_->append(name);
  }
  out_->push_back(']');
  out_->append(eol_);
  return Result();
}

Result IniWriter::Keys(const Metadata* item,
                       std::vector<const Metadata*>* path) {
  bool sections_found = false;
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    if (progress_ != nullptr) progress_->Tick(++done_);
    bool key =
        child->GetValueLength() != 0 || child->GetFirstChild() == nullptr;
    if (child->GetFirstChild() != nullptr) {
      // A header names the first sibling of its name: a section must be
      // that one, and keeps its place ahead of later siblings of its name
      // with a key line of its own.
      if (!sections_found) {
        FoldedSiblings(item);
        sections_found = true;
      }
      const Siblings& siblings = sections_[FoldedName(child->GetName())];
      if (siblings.first != child) {
        path->push_back(child);
        Error error =
            UnsupportedError(Format::kIni, ItemPath(*path),
                             "an item with children named like an earlier "
                             "sibling cannot be written in INI (its section "
                             "would name the earlier one)");
        path->pop_back();
        return error;
      }
      if (siblings.count > 1) key = true;
    }
    if (key) {
      if (Result line = KeyLine(child, path); !line.ok()) return line;
    }
  }
  return Result();
}

Result IniWriter::KeyLine(const Metadata* child,
                          std::vector<const Metadata*>* path) {
  const std::string_view name = child->GetName();
  const std::string_view value = child->GetValue();
  const char* why = IniBadName(name, false);
  if (why == nullptr) why = IniBadValue(value);
  if (why != nullptr) {
    path->push_back(child);
    Error error = UnsupportedError(Format::kIni, ItemPath(*path), why);
    path->pop_back();
    return error;
  }
  out_->append(indent_);
  out_->append(name);
  out_->append(separator_);
  out_->append(value);
  out_->append(eol_);
  at_start_ = false;
  return Result();
}

void IniWriter::FoldedSiblings(const Metadata* item) {
  sections_.clear();
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    Siblings& siblings = sections_[FoldedName(child->GetName())];
    if (siblings.count++ == 0) siblings.first = child;
  }
}

Result LoadIni(std::string_view text, const LoadOptions& options,
               LoadedTree* loaded) {
  IniReader reader(text.size(), options, loaded);
  std::size_t used = 0;
  if (Result read = reader.Feed(text, true, &used); !read.ok()) return read;
  reader.Done();
  return Result();
}

Result LoadIni(TextSource& source, const LoadOptions& options,
               LoadedTree* loaded) {
  IniReader reader(source.size(), options, loaded);
  // The window: 1 MiB, and twice as much whenever one line fills it, so
  // that a long line is looked through about twice.
  std::size_t capacity = std::size_t{1} << 20;
  std::unique_ptr<char[]> window(new char[capacity]);
  std::size_t held = 0;
  for (;;) {
    if (held == capacity) {
      std::unique_ptr<char[]> wider(new char[2 * capacity]);
      std::memcpy(wider.get(), window.get(), held);
      window = std::move(wider);
      capacity *= 2;
    }
    bool last = false;
    while (held < capacity) {
      std::size_t got = 0;
      Result read = source.Next(window.get() + held, capacity - held, &got);
      if (!read.ok()) return read;
      if (got == 0) {
        last = true;
        break;
      }
      held += got;
    }
    std::size_t used = 0;
    Result fed = reader.Feed(std::string_view(window.get(), held), last, &used);
    if (!fed.ok()) {
      // Every byte is read first: a failing read is the error.
      for (std::size_t got = 1; got != 0;) {
        Result read = source.Next(window.get(), capacity, &got);
        if (!read.ok()) return read;
      }
      return fed;
    }
    if (last) break;
    std::memmove(window.get(), window.get() + used, held - used);
    held -= used;
  }
  reader.Done();
  return Result();
}

// After an error *out may hold the sections written so far, so the caller must not use it as a
// finished text.
Result SaveIni(const Metadata* item, const SaveOptions& options,
               std::string* out) {
  IniWriter writer(options, out);
  return writer.Write(item);
}

}  // namespace detail
}  // namespace xemetadata
