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
#include "SavedText.h"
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

// An entry index that stands for none.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// The recorded children of each item in text order, as the record's links
// give them: the first child of each item and the next sibling of each
// child, both by entry. 8 bytes an entry.
class RecordedChildren {
 public:
  // `parent(entry)` gives the entry of the item that entry's item goes
  // below (a smaller one), or kNoEntry when the entry makes no item. May
  // throw std::bad_alloc.
  template <class ParentOf>
  void Build(std::size_t entries, ParentOf parent) {
    first_.assign(entries, kNoEntry);
    next_.assign(entries, kNoEntry);
    // From the back, each child goes before the ones after it.
    for (std::size_t e = entries; e-- > 1;) {
      const std::uint32_t link = parent(static_cast<std::uint32_t>(e));
      if (link == kNoEntry) continue;
      next_[e] = first_[link];
      first_[link] = static_cast<std::uint32_t>(e);
    }
  }
  // For a record whose making entries say which item they go below.
  void Build(const LayoutRecord& record) {
    Build(record.entries.size(), [&record](std::uint32_t e) {
      const LayoutEntry& entry = record.entries[e];
      return entry.makes_item() ? entry.link : kNoEntry;
    });
  }

  // The first recorded child of the item made by entry `item`.
  std::uint32_t first(std::uint32_t item) const { return first_[item]; }
  // The recorded sibling after the item made by entry `child`.
  std::uint32_t next(std::uint32_t child) const { return next_[child]; }

 private:
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> next_;
};

// SameName(a, b) for a name of the store, which ends at its NUL, without
// measuring it first: `b` holds no NUL.
inline bool SameNameAs(const char* a, std::string_view b) noexcept {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return a[b.size()] == '\0';
}

// Pairs the children of the tree's `item` with the recorded children
// `first`, next(first), ... (kNoEntry ends them) as PairChildren pairs two
// child lists: by name ignoring case, the n-th of a name with the n-th.
// `name(entry)` gives a recorded child's name as the tree holds it (valid
// until the next call). Calls pair(child, entry) for every child of item in
// order, with kNoEntry for a child that meets none. May throw
// std::bad_alloc.
//
// While the names meet one by one, as when nothing changed at this level,
// that rule pairs the lists in their own order, which needs no table; only
// from the first child that does not meet are the rest paired by name.
// Those pairs took as many children of each name from either list, so the
// n-th of a name among the rest still goes with the n-th among the rest.
template <class Next, class NameOf, class Pair>
void PairWithRecord(const Metadata& item, std::uint32_t first, Next next,
                    NameOf name, Pair pair) {
  const Metadata* child = item.GetFirstChild();
  std::uint32_t recorded = first;
  for (; child != nullptr && recorded != kNoEntry;
       child = child->GetNext(), recorded = next(recorded)) {
    if (!SameNameAs(child->GetName(), name(recorded))) break;
    pair(child, recorded);
  }
  if (child == nullptr) return;
  std::vector<std::uint32_t> rest;
  for (; recorded != kNoEntry; recorded = next(recorded)) {
    rest.push_back(recorded);
  }
  // Below this many, a scan pairs faster than a table.
  constexpr std::size_t kScanLimit = 8;
  if (rest.size() <= kScanLimit) {
    bool taken[kScanLimit] = {};
    for (; child != nullptr; child = child->GetNext()) {
      std::uint32_t met = kNoEntry;
      const std::string_view child_name = child->GetName();
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!taken[i] && SameName(child_name, name(rest[i]))) {
          taken[i] = true;
          met = rest[i];
          break;
        }
      }
      pair(child, met);
    }
    return;
  }
  // The places of each folded name among the rest, in order, and how many
  // of them the tree's children have taken so far.
  struct Places {
    std::vector<std::uint32_t> at;
    std::size_t used = 0;
  };
  std::unordered_map<std::string, Places> by_name;
  for (const std::uint32_t e : rest) {
    by_name[FoldedName(name(e))].at.push_back(e);
  }
  for (; child != nullptr; child = child->GetNext()) {
    std::uint32_t met = kNoEntry;
    auto found = by_name.find(FoldedName(child->GetName()));
    if (found != by_name.end() &&
        found->second.used < found->second.at.size()) {
      met = found->second.at[found->second.used++];
    }
    pair(child, met);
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

// The saves that write a recorded text back. *out gets the whole text; the
// JSON save gives the spans it keeps as spans of the record's text.
Result SaveJsonWithLayout(const Metadata* item, const LayoutRecord& record,
                          const SaveOptions& options, SavedText* out);
Result SaveIniWithLayout(const Metadata* item, const LayoutRecord& record,
                         const SaveOptions& options, std::string* out);
Result SaveXemWithLayout(const Metadata* item, const LayoutRecord& record,
                         const SaveOptions& options, std::string* out);

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_LAYOUT_H_
