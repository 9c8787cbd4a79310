// The save of a tree loaded from a recorded INI text: the text again, with
// the tree's changes made where they belong.
//
// The tree is paired with the recorded one (names ignoring case, the n-th
// of a name with the n-th). Then every byte of the text is kept except:
// - the value of a key whose item's value changed, and a name whose letter
//   case changed, are replaced in place (the spacing around '=' stays);
// - the lines of items gone from the tree (a key's line, a section's
//   headers) are removed, and nothing else: comments stay where they were;
// - the key of a new item goes after the key line of the sibling before it
//   (before that of the one after it when it comes first, where its
//   section's last header is when no sibling has a line; the saved item's
//   own keys before the first section), indented and spaced as a key
//   beside it; new sections, and the keys of items that had no section of
//   their own, go at the end of the text.
// When items were added, deleted or moved, what comes out is read back at
// once; should it not read back as the tree (an edit the text's order
// cannot express, such as sections that changed places), the tree is
// written afresh as without a record.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Ini.h"
#include "Internal.h"
#include "Layout.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

namespace {

constexpr std::uint32_t kNone = kNoEntry;

// A change to the recorded text: bytes [at, end) replaced by `text`, or
// whole lines inserted at `at` (then end == at).
struct Edit {
  std::uint32_t at;
  std::uint32_t end;
  bool lines;
  std::string text;
};

// The children of `item` in the order an INI text lists them once read:
// those written as keys first (IniWriter::Keys), then those that only have
// a section.
void IniOrder(const Metadata* item, std::vector<const Metadata*>* children) {
  children->clear();
  std::unordered_map<std::string, int> names;
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    children->push_back(child);
    if (child->GetFirstChild() != nullptr) names[FoldedName(child->GetName())];
  }
  if (!names.empty()) {
    for (const Metadata* child : *children) {
      auto found = names.find(FoldedName(child->GetName()));
      if (found != names.end()) ++found->second;
    }
  }
  std::stable_partition(children->begin(), children->end(),
                        [&names](const Metadata* child) {
                          return child->GetValueLength() != 0 ||
                                 child->GetFirstChild() == nullptr ||
                                 names[FoldedName(child->GetName())] > 1;
                        });
}

// True when the trees below a and b hold the same names and values, the
// children of each item in INI's order.
bool SameInIniOrder(const Metadata* a, const Metadata* b) {
  std::vector<std::pair<const Metadata*, const Metadata*>> open{{a, b}};
  std::vector<const Metadata*> left;
  std::vector<const Metadata*> right;
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    IniOrder(x, &left);
    IniOrder(y, &right);
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (std::strcmp(left[i]->GetName(), right[i]->GetName()) != 0 ||
          std::strcmp(left[i]->GetValue(), right[i]->GetValue()) != 0) {
        return false;
      }
      if (left[i]->GetFirstChild() != nullptr ||
          right[i]->GetFirstChild() != nullptr) {
        open.emplace_back(left[i], right[i]);
      }
    }
  }
  return true;
}

class IniLayoutWriter {
 public:
  IniLayoutWriter(const Metadata* root, const LayoutRecord& record,
                  const SaveOptions& options)
      : root_(root),
        record_(record),
        text_(record.text),
        entries_(record.entries),
        progress_(options.progress, options.progress ? CountItems(*root) : 0),
        writer_(options, nullptr),
        bom_(HasByteOrderMark(text_) ? 3 : 0) {}

  Result Write(std::string* out) {
    children_.Build(record_);
    Survey();
    Pair();
    Result changed = Changes();
    if (!changed.ok()) return changed;
    Result added = Additions();
    if (!added.ok()) return added;
    Apply(out);
    return Result();
  }
  void Done() { progress_.Done(); }
  // False when the tree kept every recorded item in its place and gained
  // none: only values and the letter case of names changed, in place, so
  // the text reads back as the tree.
  bool reshaped() const { return reshaped_ || !end_.empty() || inserted_; }

 private:
  std::uint32_t ItemOf(std::uint32_t entry) const {
    return entries_[entry].item(entry);
  }
  std::uint32_t ParentOf(std::uint32_t item) const {
    return entries_[item].link;
  }
  std::size_t LineStartOf(std::size_t offset) const {
    return std::max(LineStart(text_, offset), bom_);
  }
  // The end of a key's line, past its line end.
  std::size_t KeyLineEnd(const LayoutEntry& key) const {
    return LineEnd(text_, key.value_at + key.value_size);
  }

  // Per item: its last key line, whether it has a header, and where new keys
  // of its section go.
  void Survey() {
    const std::size_t n = entries_.size();
    first_key_.assign(n, kNone);
    last_key_.assign(n, kNone);
    has_header_.assign(n, false);
    block_end_.assign(n, kNone);
    style_.assign(n, kNone);
    std::uint32_t first_header = kNone;
    for (std::uint32_t e = 1; e < n; ++e) {
      const LayoutEntry& entry = entries_[e];
      const std::uint32_t item = ItemOf(e);
      if (entry.kind == kIniKey) {
        if (last_key_[item] == kNone) first_key_[item] = e;
        last_key_[item] = e;
        const std::uint32_t parent = ParentOf(item);
        block_end_[parent] = static_cast<std::uint32_t>(KeyLineEnd(entry));
        style_[parent] = e;
        last_style_ = e;
      } else if (entry.kind == kIniSection) {
        has_header_[item] = true;
        block_end_[item] =
            static_cast<std::uint32_t>(LineEnd(text_, entry.value_at));
        if (first_header == kNone) first_header = e;
      } else if (first_header == kNone) {
        first_header = e;
      }
    }
    // The saved item's keys come before the first header.
    if (block_end_[0] == kNone) {
      if (first_header == kNone) {
        block_end_[0] = static_cast<std::uint32_t>(text_.size());
      } else {
        const LayoutEntry& header = entries_[first_header];
        const std::size_t at =
            header.kind == kIniSection ? header.value_at : header.name_at;
        block_end_[0] = static_cast<std::uint32_t>(LineStartOf(at));
        before_header_ = true;
      }
    }
    eol_ = LineEndOf(text_);
  }

  // Pairs the tree with the recorded one; tree_of_[item] is the tree's item
  // for each recorded item that it kept, and the children of each kept
  // item have their recorded items (kNone for new ones) in met_, from
  // met_at_[item] on.
  void Pair() {
    tree_of_.assign(entries_.size(), nullptr);
    met_at_.assign(entries_.size(), kNone);
    met_.clear();
    tree_of_[0] = root_;
    std::vector<std::pair<const Metadata*, std::uint32_t>> open{{root_, 0}};
    std::size_t paired = 0;
    while (!open.empty()) {
      const auto [item, recorded] = open.back();
      open.pop_back();
      met_at_[recorded] = static_cast<std::uint32_t>(met_.size());
      std::uint32_t previous = 0;
      PairWithRecord(
          *item, children_.first(recorded),
          [this](std::uint32_t e) { return children_.next(e); },
          [this](std::uint32_t e) { return record_.Name(entries_[e]); },
          [&](const Metadata* child, std::uint32_t met) {
            progress_.Tick(++done_);
            met_.push_back(met);
            if (met == kNone) return;
            // Made in the text's order, they read back so.
            if (met < previous) reshaped_ = true;
            previous = met;
            ++paired;
            tree_of_[met] = child;
            open.emplace_back(child, met);
          });
    }
    std::size_t made = 0;
    for (const LayoutEntry& entry : entries_) made += entry.makes_item();
    // Recorded items gone (the target's entry made no item of the tree's).
    if (paired + 1 != made) reshaped_ = true;
  }

  // The recorded item of each child of the kept item made by entry
  // `recorded`, in the order of its children (kNone for a new one).
  const std::uint32_t* MetOf(std::uint32_t recorded) const {
    return met_.data() + met_at_[recorded];
  }

  void Replace(std::size_t at, std::size_t end, std::string text,
               bool lines = false) {
    edits_.push_back({static_cast<std::uint32_t>(at),
                      static_cast<std::uint32_t>(end), lines, std::move(text)});
  }
  void DeleteLine(std::size_t at) {
    Replace(LineStartOf(at), LineEnd(text_, at), std::string());
  }

  // What changes in the recorded lines: values, names, lines of items gone.
  Result Changes() {
    for (std::uint32_t e = 1; e < entries_.size(); ++e) {
      const LayoutEntry& entry = entries_[e];
      const Metadata* item = tree_of_[ItemOf(e)];
      if (item == nullptr) {
        if (entry.kind == kIniKey) DeleteLine(entry.name_at);
        if (entry.kind == kIniSection) DeleteLine(entry.value_at);
        continue;
      }
      // The first spelling names the item; later mentions may differ.
      if (entry.makes_item() && record_.Name(entry) != item->GetName()) {
        Replace(entry.name_at, entry.name_at + entry.name_size,
                item->GetName());
      }
      if (entry.kind == kIniKey && last_key_[ItemOf(e)] == e) {
        if (!Value(entry, ItemOf(e))) return std::move(error_);
      }
    }
    return Result();
  }

  // The steps made for every item answer false for an error, which they
  // leave in error_: a Result made for each would cost its zero-filled
  // error.
  bool Fail(Result error) {
    error_ = std::move(error);
    return false;
  }

  // Writes the value of the kept item made by entry `recorded` over the
  // key line's when it changed.
  bool Value(const LayoutEntry& key, std::uint32_t recorded) {
    const std::string_view value = tree_of_[recorded]->GetValue();
    if (record_.Value(key) == value) return true;
    if (const char* why = IniBadValue(value)) {
      return Fail(UnsupportedError(Format::kIni, PathTo(recorded), why));
    }
    const std::size_t equals = text_.find('=', key.name_at + key.name_size);
    if (key.value_size != 0 && !value.empty()) {
      Replace(key.value_at, key.value_at + key.value_size, std::string(value));
    } else if (!value.empty()) {
      // Spaced as the text before '=' is, over any blanks after it.
      std::size_t end = key.value_at;
      while (end < text_.size() && IsBlank(text_[end])) ++end;
      std::string spaced = equals > 0 && IsBlank(text_[equals - 1]) ? " " : "";
      spaced.append(value);
      Replace(equals + 1, end, std::move(spaced));
    } else {
      Replace(equals + 1, key.value_at + key.value_size, std::string());
    }
    return true;
  }

  // The item path of the kept item made by entry `recorded`, for errors.
  std::string PathTo(std::uint32_t recorded) const {
    std::vector<const Metadata*> path;
    for (; recorded != 0; recorded = ParentOf(recorded)) {
      path.push_back(tree_of_[recorded]);
    }
    std::reverse(path.begin(), path.end());
    return ItemPath(path);
  }

  // Whether the tree's `child` of a kept item, recorded as `recorded`
  // (kNone for a new one), needs a key line written for it: a new item that
  // has a value or no children, or a kept one that now needs one.
  bool NeedsKeyLine(const Metadata* child, std::uint32_t recorded) const {
    const bool has_value = child->GetValueLength() != 0;
    if (recorded == kNone) {
      return has_value || child->GetFirstChild() == nullptr;
    }
    if (last_key_[recorded] != kNone) return false;
    // Without a key line an item lives by its headers (or those of its
    // children): it needs one for a value, or when nothing else is left.
    return has_value ||
           (child->GetFirstChild() == nullptr && !has_header_[recorded]);
  }

  // Takes indentation and spacing around '=' from key entry `style`.
  void StyleFrom(std::uint32_t style) {
    if (style == kNone) {
      writer_.set_style(eol_, "", "=");
      return;
    }
    const LayoutEntry& key = entries_[style];
    const std::size_t start = LineStart(text_, key.name_at);
    indent_.assign(text_.substr(start, key.name_at - start));
    const std::size_t name_end = key.name_at + key.name_size;
    const std::size_t equals = text_.find('=', name_end);
    separator_.assign(text_.substr(name_end, equals + 1 - name_end));
    if (key.value_size != 0) {
      separator_.assign(text_.substr(name_end, key.value_at - name_end));
    } else if (equals > name_end && IsBlank(text_[equals - 1])) {
      separator_.push_back(' ');
    }
    writer_.set_style(eol_, indent_, separator_);
  }

  // New lines: keys of kept items' sections where those sections end; new
  // sections at the end of the text, in the tree's order.
  Result Additions() {
    writer_.set_at_start(text_.size() == bom_);
    std::vector<const Metadata*> path;
    // Pre-order over the kept items; `path` leads to the one being looked
    // at (below the saved item).
    struct Frame {
      const Metadata* next;
      const std::uint32_t* met;  // the recorded item of `next`
    };
    std::vector<Frame> frames{{root_->GetFirstChild(), MetOf(0)}};
    if (!KeysOf(root_, 0, &path)) return std::move(error_);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const Metadata* child = frame.next;
      if (child == nullptr) {
        frames.pop_back();
        if (!path.empty()) path.pop_back();
        continue;
      }
      const std::uint32_t met = *frame.met;
      frame.next = child->GetNext();
      ++frame.met;
      if (child->GetFirstChild() == nullptr) continue;
      path.push_back(child);
      if (met == kNone) {
        // A new subtree: all its sections, at the end.
        writer_.set_out(&end_);
        StyleFrom(last_style_);
        if (Result sections = writer_.Sections(&path); !sections.ok()) {
          return sections;
        }
        path.pop_back();
        continue;
      }
      if (!KeysOf(child, met, &path)) return std::move(error_);
      frames.push_back({child->GetFirstChild(), MetOf(met)});
    }
    return Result();
  }

  // The key lines the kept `item` needs for its children. In a section of
  // its own each goes after the line of the child before it, or before
  // that of the one after it when it comes first; where the section ends
  // when no child has a line.
  bool KeysOf(const Metadata* item, std::uint32_t recorded,
              std::vector<const Metadata*>* path) {
    const bool in_place = recorded == 0 || has_header_[recorded];
    std::uint32_t anchor = kNone;  // the end of the last child's line
    std::string lines;             // made, not yet placed
    // The key line whose style new lines take, applied only when one is
    // written: most kept items get none.
    std::uint32_t style =
        in_place && style_[recorded] != kNone ? style_[recorded] : last_style_;
    bool styled = false;
    std::uint32_t styled_as = kNone;
    auto take_style = [&] {
      if (styled && styled_as == style) return;
      StyleFrom(style);
      styled = true;
      styled_as = style;
    };
    writer_.set_out(&lines);
    const std::uint32_t* met = MetOf(recorded);
    for (const Metadata* child = item->GetFirstChild(); child != nullptr;
         child = child->GetNext(), ++met) {
      if (in_place && *met != kNone && last_key_[*met] != kNone) {
        if (!lines.empty()) {
          Insert(LineStartOf(entries_[first_key_[*met]].name_at), &lines);
        }
        anchor =
            static_cast<std::uint32_t>(KeyLineEnd(entries_[last_key_[*met]]));
        style = last_key_[*met];
        continue;
      }
      if (!NeedsKeyLine(child, *met)) continue;
      take_style();
      if (Result line = writer_.KeyLine(child, path); !line.ok()) {
        return Fail(std::move(line));
      }
      if (in_place && anchor != kNone) Insert(anchor, &lines);
    }
    if (lines.empty()) return true;
    if (in_place) {
      if (recorded == 0 && before_header_) lines.append(eol_);
      Insert(block_end_[recorded], &lines);
      return true;
    }
    // A kept item without a section of its own gets one at the end.
    take_style();
    writer_.set_out(&end_);
    if (Result header = writer_.Header(*path); !header.ok()) {
      return Fail(std::move(header));
    }
    end_.append(lines);
    return true;
  }

  // Inserts *lines (whole lines) at `at`, and empties it.
  void Insert(std::size_t at, std::string* lines) {
    inserted_ = true;
    Replace(at, at, std::move(*lines), true);
    lines->clear();
  }

  void Apply(std::string* out) {
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) {
                       if (a.at != b.at) return a.at < b.at;
                       // Lines inserted first, then what replaces text
                       // there; each kind in the order made.
                       return a.lines && !b.lines;
                     });
    out->clear();
    out->reserve(text_.size() + end_.size());
    // Whether the output ends in lines of ours rather than the text's.
    bool ours_last = false;
    auto append_lines = [&](std::string_view lines) {
      if (lines.empty()) return;
      // After a last line that had no line end (a CR there, which the
      // reader drops, becomes one with an LF).
      if (out->size() > bom_ && out->back() != '\n') {
        out->append(out->back() == '\r' ? "\n" : eol_);
      }
      out->append(lines);
      ours_last = true;
    };
    std::size_t copied = 0;
    for (const Edit& edit : edits_) {
      // A change inside a line that goes anyway.
      if (edit.at < copied) continue;
      if (edit.at > copied) ours_last = false;
      out->append(text_.substr(copied, edit.at - copied));
      if (edit.lines) {
        append_lines(edit.text);
      } else if (!edit.text.empty()) {
        out->append(edit.text);
        ours_last = false;
      }
      copied = edit.end;
    }
    if (copied < text_.size()) ours_last = false;
    out->append(text_.substr(copied));
    append_lines(end_);
    // No line end after lines of ours that end a text whose last line had
    // none.
    if (ours_last && text_.size() > bom_ && text_.back() != '\n') {
      out->resize(out->size() - eol_.size());
      // A CR the text ended with stays the last byte.
      if (text_.back() == '\r') out->push_back('\r');
    }
  }

  const Metadata* root_;
  const LayoutRecord& record_;
  std::string_view text_;
  const std::vector<LayoutEntry>& entries_;
  RecordedChildren children_;
  Progress progress_;
  std::uint64_t done_ = 1;
  IniWriter writer_;
  std::size_t bom_;
  std::string_view eol_;

  std::vector<std::uint32_t> first_key_;
  std::vector<std::uint32_t> last_key_;
  std::vector<bool> has_header_;
  std::vector<std::uint32_t> block_end_;
  std::vector<std::uint32_t> style_;  // the last key line of each section
  std::uint32_t last_style_ = kNone;  // the text's last key line
  bool before_header_ = false;  // the saved item's keys go before a header
  bool reshaped_ = false;       // items gone or out of the text's order
  bool inserted_ = false;       // lines added

  std::vector<const Metadata*> tree_of_;
  std::vector<std::uint32_t> met_at_;
  std::vector<std::uint32_t> met_;
  std::vector<Edit> edits_;
  Result error_;     // what made a step answer false
  std::string end_;  // what goes after the text
  std::string indent_;
  std::string separator_;
};

}  // namespace

Result SaveIniWithLayout(const Metadata* item, const LayoutRecord& record,
                         const SaveOptions& options, std::string* out) {
  // The saved item's own value cannot be written: the plain save says so.
  if (item->GetValueLength() != 0) return SaveIni(item, options, out);
  std::string text;
  IniLayoutWriter writer(item, record, options);
  if (Result written = writer.Write(&text); !written.ok()) return written;
  if (!writer.reshaped()) {
    out->append(text);
    writer.Done();
    return Result();
  }
  // Read back as a load with the record's options would.
  LoadedTree back;
  if (!back.Init()) return OutOfMemory(Format::kIni);
  LoadOptions load;
  load.format = Format::kIni;
  load.on_duplicate = record.on_duplicate;
  const Result read = LoadIni(text, load, &back);
  if (!read.ok() && read.error().kind == ErrorKind::kOutOfMemory) return read;
  if (read.ok() && SameInIniOrder(item, back.holder())) {
    out->append(text);
    writer.Done();
    return Result();
  }
  return SaveIni(item, options, out);
}

}  // namespace detail
}  // namespace xemetadata
