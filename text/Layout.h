// The layout record inside the library: what a load notes about its text,
// and what the saves that write a recorded text back share.
//
// A record is the text and one entry for each thing of it a reader met: an
// item it made (a key, a section, a line of the native form) or a later
// mention of an item made before (a section opened again, a key that gives
// a section's item its value). Entries are in text order; entry 0 stands
// for the target. An item is known by the index of the entry that made it,
// so the entries are the loaded tree: each making entry names its parent,
// and the children of an item are the making entries that name it, in
// order. Names and values are spans of the text, never copies: 24 bytes an
// entry, whatever the format.
#ifndef XEMETADATA_TEXT_LAYOUT_H_
#define XEMETADATA_TEXT_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/Metadata.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/TreeOps.h"

namespace xemetadata {
namespace detail {

// Entry flags.
constexpr std::uint8_t kMakesItem = 1;  // the entry made its item
constexpr std::uint8_t kHasValue = 2;   // the value span was written

struct LayoutEntry {
  // For a making entry its parent's item, else the item it mentions.
  std::uint32_t link = 0;
  std::uint32_t name_at = 0;
  std::uint32_t name_size = 0;
  std::uint32_t value_at = 0;
  std::uint32_t value_size = 0;
  // What the entry is, in its format's own terms (IniEntry, XemEntry).
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint16_t spare = 0;

  bool makes_item() const { return (flags & kMakesItem) != 0; }
  // The item the entry belongs to, given its own index.
  std::uint32_t item(std::uint32_t self) const {
    return makes_item() ? self : link;
  }
};
static_assert(sizeof(LayoutEntry) == 24, "an entry is 24 bytes");

struct LayoutRecord {
  Format format = Format::kJson;
  // The item loaded into: compared by address, never used.
  const Metadata* target = nullptr;
  // How the load took keys that name the same item; a save writes what a
  // load with the same choice reads back as the tree.
  OnDuplicate on_duplicate = OnDuplicate::kKeepAll;
  std::string text;
  std::vector<LayoutEntry> entries;

  // The largest text a record holds: offsets are 32-bit.
  static constexpr std::size_t kMaxText =
      std::numeric_limits<std::uint32_t>::max();

  // The offset of `p`, a pointer into `text` (readers count offsets in the
  // text they read, which is another copy).
  std::uint32_t Offset(const char* p) const {
    return static_cast<std::uint32_t>(p - text.data());
  }
  std::string_view Span(std::uint32_t at, std::uint32_t size) const {
    return std::string_view(text).substr(at, size);
  }
  std::string_view Name(const LayoutEntry& entry) const {
    return Span(entry.name_at, entry.name_size);
  }
  std::string_view Value(const LayoutEntry& entry) const {
    return Span(entry.value_at, entry.value_size);
  }
  // Adds an entry; its index. May throw std::bad_alloc.
  std::uint32_t Add(const LayoutEntry& entry) {
    entries.push_back(entry);
    return static_cast<std::uint32_t>(entries.size() - 1);
  }
};

// The way into a Layout's record for the library's own code.
struct LayoutAccess {
  static LayoutRecord* Get(const Layout& layout) {
    return layout.record_.get();
  }
  static void Set(Layout* layout, std::unique_ptr<LayoutRecord> record) {
    layout->record_ = std::move(record);
  }
};

// The loaded tree as a record's entries give it, built in a store of its
// own so that it pairs with a tree being saved (PairChildren): each recorded
// item under its parent, named as the tree holds it, without values.
class RecordedTree {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Builds the tree; `name(entry)` gives the name of the item a making
  // entry made. False when memory runs out. May throw std::bad_alloc.
  template <class NameOf>
  bool Build(const LayoutRecord& record, NameOf name) {
    return Build(record, name, [&record](std::uint32_t entry) {
      const LayoutEntry& e = record.entries[entry];
      return e.makes_item() ? e.link : kNone;
    });
  }
  // As Build, for a format whose entries do not say which make items:
  // `parent(entry)` gives the entry of the item that entry's item goes
  // below (a smaller one), or kNone when the entry makes no item.
  template <class NameOf, class ParentOf>
  bool Build(const LayoutRecord& record, NameOf name, ParentOf parent);

  // The recorded item that entry `item` made (the target for 0).
  const Metadata& item(std::uint32_t entry) const { return *items_[entry]; }
  // The entry that made a recorded item.
  std::uint32_t EntryOf(const Metadata* item) const {
    return entries_.at(item);
  }

 private:
  Handle store_;
  std::vector<Metadata*> items_;  // by the entry that made them
  std::unordered_map<const Metadata*, std::uint32_t> entries_;
};

template <class NameOf, class ParentOf>
bool RecordedTree::Build(const LayoutRecord& record, NameOf name,
                         ParentOf parent) {
  store_ = Handle::NewStore();
  if (!store_) return false;
  const std::size_t n = record.entries.size();
  items_.assign(n, nullptr);
  std::vector<Metadata*> lasts(n, nullptr);
  items_[0] = store_.get();
  entries_.reserve(n);
  for (std::uint32_t e = 1; e < n; ++e) {
    const std::uint32_t link = parent(e);
    if (link == kNone) continue;
    Metadata* item = AppendChild(*items_[link], name(e), &lasts[link]);
    if (item == nullptr) return false;
    items_[e] = item;
    entries_.emplace(item, e);
  }
  return true;
}

// Pairs the children of the tree's `item` with those of the recorded item
// made by entry `recorded` (PairChildren: by name ignoring case, the n-th of
// a name with the n-th): calls pair(child, entry) for every child of item
// in order, with RecordedTree::kNone for a child that meets none.
template <class Pair>
void PairWithRecord(const Metadata& item, const RecordedTree& tree,
                    std::uint32_t recorded, Pair pair) {
  const PairedChildren paired = PairChildren(item, tree.item(recorded));
  for (const ChildPair& match : paired.pairs) {
    pair(match.a,
         match.b == nullptr ? RecordedTree::kNone : tree.EntryOf(match.b));
  }
}

// True when `text` starts with a UTF-8 byte-order mark.
inline bool HasByteOrderMark(std::string_view text) {
  return text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The line end new lines of a recorded text take: CRLF when its first line
// ends so, else LF.
std::string_view LineEndOf(std::string_view text);

// The start of the line holding `offset`, and the end of that line past its
// line end (LF, or the end of the text).
std::size_t LineStart(std::string_view text, std::size_t offset);
std::size_t LineEnd(std::string_view text, std::size_t offset);

// The saves that write a recorded text back. *out gets the whole text.
Result SaveJsonWithLayout(const Metadata* item, const LayoutRecord& record,
                          const SaveOptions& options, std::string* out);
Result SaveIniWithLayout(const Metadata* item, const LayoutRecord& record,
                         const SaveOptions& options, std::string* out);
Result SaveXemWithLayout(const Metadata* item, const LayoutRecord& record,
                         const SaveOptions& options, std::string* out);

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_LAYOUT_H_
