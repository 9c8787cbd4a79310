// SiblingIndex: constant-time name lookup and append for long sibling lists.
//
// A list of children shorter than kIndexFrom is only ever scanned, which is
// the fastest way through a few items and costs nothing extra. When a list
// grows to kIndexFrom items it gets an index: hash tables over the ASCII-
// folded names of its items, and the list's tail, so that lookups and
// appends stop walking the list. Answers are exactly those of the scan: the
// first item in list order whose name matches ignoring ASCII case.
//
// Of the items that share a name (ignoring case), only the first in list
// order is filed in a table; the others stand aside, counted, and one of
// them is filed in its place when it goes. So lookups never scan, however
// many names repeat. Items with an empty name, which no path component
// matches, are never filed.
//
// Every item keeps a hash of its folded name (MetadataItem::nameHash_), so
// that scans and probes compare names only when the hashes agree. Every item
// of a list points up (MetadataItem::up_): to the index while the list is
// indexed, else to the parent; the parent reaches the index through its
// first child. Every link and unlink here keeps that pointer right.
//
// Memory: the index lives in the helper library's memory, and no operation
// fails for want of it. Normally one table holds every filed item and
// doubles when it fills. When a bigger table cannot be had, the full one
// stays and a further table (as large as can be had, up to kMaxTiers of
// them) takes the next items; when not even that can be had, the items
// appended from then on stay unfiled at the end of the list (the overflow),
// where lookups scan them, and a table is tried again only when the
// overflow's length reaches a power of two. When not even the small record
// of that state can be had, no item stays filed and the list is scanned
// until a table comes (tried when its length reaches a power of two). So a
// failed growth costs later appends nothing on the whole, and lookups go on
// probing while any table comes.
#ifndef XEMETADATA_SRC_STORE_SIBLING_INDEX_H_
#define XEMETADATA_SRC_STORE_SIBLING_INDEX_H_

#include <cstddef>
#include <cstdint>

#include "store/FoldedName.h"
#include "store/MetadataItem.h"
#include "store/PathText.h"

namespace xemeta {

class SiblingIndex {
 public:
  // Lists of at least this many items are indexed; an index whose list
  // shrinks below kDropBelow is given up.
  static constexpr std::size_t kIndexFrom = 8;
  static constexpr std::size_t kDropBelow = 4;

  // The first child of `parent` in list order whose name equals `name`
  // ignoring ASCII case, or null. `name` is not empty.
  static MetadataItem* Find(const MetadataItem* parent,
                            const PathComponent& name);
  // As Find, for a component from PathComponents::NextName: a list of one
  // item is answered by comparing names, and the hash is computed (into
  // name->hash) only for a longer list.
  static MetadataItem* FindName(const MetadataItem* parent,
                                PathComponent* name) {
    MetadataItem* first = static_cast<MetadataItem*>(parent->firstChild);
    if (first == nullptr) return nullptr;
    if (first->next == nullptr) {
      return SameName(first, name->text, name->size) ? first : nullptr;
    }
    name->hash = folded::Hash(name->text, name->size);
    return Find(parent, *name);
  }

  // The first child of `parent` named `name` (not empty, from
  // PathComponents::NextName: its hash is computed here when needed)
  // ignoring case, or else a new item named `name` as written (made with
  // `value` when given: MetadataItem::Make), linked as the last child: one
  // search
  // serves both, and the new item is filed where the search ended. Null when
  // the helper gives no block for the item; a thrown std::bad_alloc passes
  // with nothing changed.
  static MetadataItem* FindOrAppend(MetadataItem* parent, PathComponent* name,
                                    NewValue* value);

  // Takes the first child of `parent` named `name` out of the list and
  // answers it with its next link cleared, or null when none matches.
  static MetadataItem* Remove(MetadataItem* parent, const PathComponent& name);

  // Call around a change of the name of `item`: Unfile before, Refile after
  // (also when the change failed). Refile refreshes the item's hash.
  static void Unfile(MetadataItem* item);
  static void Refile(MetadataItem* item);

  // True when `first` heads the whole of an indexed list: handing it to
  // another parent can then keep the index (TakeOver) instead of building
  // one. Call before the list's old parent changes.
  static bool HeadsIndexedList(const MetadataItem* first);
  // After `parent` got a new list of children (any chain): indexes it when
  // long enough, and points each of its items at the right index or none.
  // With `keep` (HeadsIndexedList was true for the new first child), the
  // list keeps its index, which now belongs to `parent`: no item is touched.
  static void Adopt(MetadataItem* parent, bool keep);

  // Releases the index of `parent`'s children, if any, without touching the
  // items: for lists that are being destroyed or replaced as a whole. Their
  // up links still name the index; the caller destroys the items or adopts
  // them into a list again.
  static void Discard(const MetadataItem* parent);
  // As Discard, given any item of the list (its up link names the index).
  static void DiscardOf(const MetadataItem* member) { Free(member->Index()); }

  // The parent of the indexed list.
  MetadataItem* owner() const { return owner_; }

  // For tests and the fuzz target: true when the links up from `parent`'s
  // children and their index (if any) agree with the list itself: its
  // length and tail, the overflow at its end, and, of the items before it,
  // each first of its name filed and every other one counted aside.
  static bool Consistent(const MetadataItem* parent);

  SiblingIndex(const SiblingIndex&) = delete;
  SiblingIndex& operator=(const SiblingIndex&) = delete;

 private:
  // One open-addressing table (linear probing) in one block: this header,
  // then the slots, then a tag byte per slot (0: empty).
  struct Table {
    std::uint32_t mask;  // slots - 1 (a power of two)
    std::uint32_t used;  // items filed here
    MetadataItem** slots() {
      return reinterpret_cast<MetadataItem**>(this + 1);
    }
    unsigned char* tags() {
      return reinterpret_cast<unsigned char*>(slots() + mask + 1);
    }
    std::size_t Home(std::uint32_t hash) const { return hash & mask; }
    // Room for one more item at a load of at most 4/5.
    bool Fits() const {
      return (static_cast<std::size_t>(used) + 1) * 5 <=
             (static_cast<std::size_t>(mask) + 1) * 4;
    }
    // The filed item of `name`, or null; *end is where the probe stopped
    // (an empty slot). Inline: every lookup in a long list runs it.
    MetadataItem* Probe(const PathComponent& name, std::size_t* end) {
      const unsigned char tag = TagOf(name.hash);
      MetadataItem** const items = slots();
      const unsigned char* const marks = tags();
      std::size_t slot = Home(name.hash);
      for (; marks[slot] != 0; slot = (slot + 1) & mask) {
        if (marks[slot] != tag) continue;
        MetadataItem* item = items[slot];
        if (item->nameHash_ == name.hash &&
            SameName(item, name.text, name.size)) {
          return item;
        }
      }
      *end = slot;
      return nullptr;
    }
    void Place(MetadataItem* item, std::size_t slot);
    void Insert(MetadataItem* item);
    // True when `item` was filed here, and is no longer.
    bool Erase(const MetadataItem* item);
  };
  static_assert(sizeof(Table) % sizeof(MetadataItem*) == 0,
                "the slots that follow a table's header are aligned");

  // What a list needs only once its table could not grow: the tables filled
  // after the first, and the unfiled end of the list.
  static constexpr std::size_t kMaxTiers = 29;
  struct Spill {
    MetadataItem* overflow;     // first unfiled item of the end, or null
    std::size_t overflowCount;  // items from overflow to the tail
    std::size_t tierCount;      // tables in tiers
    Table* tiers[kMaxTiers];    // in the order they were filled
  };

  // Counts are kept in 32 bits: a list of four billion items would take
  // hundreds of gigabytes. A list that reaches the limit is no longer
  // indexed.
  static constexpr std::uint32_t kMaxCount = 0xFFFFFFFFu;

  explicit SiblingIndex(MetadataItem* owner) : owner_(owner) {}

  // Seven high bits of the hash, never 0 (the mark of an empty slot), to
  // skip most slots without reading their item.
  static unsigned char TagOf(std::uint32_t hash) {
    return static_cast<unsigned char>((hash >> 25) | 0x80);
  }

  static SiblingIndex* Of(const MetadataItem* parent);
  // True when the name of `item` is the `size` bytes at `text`, ignoring
  // ASCII case.
  static bool SameName(const MetadataItem* item, const char* text,
                       std::size_t size) {
    return item->name.size() == size &&
           folded::Equal(item->name.c_str(), text, size);
  }
  static bool SameName(const MetadataItem* a, const MetadataItem* b) {
    return a->nameHash_ == b->nameHash_ &&
           SameName(a, b->name.c_str(), b->name.size());
  }
  static PathComponent NameOf(const MetadataItem* item) {
    PathComponent name;
    name.text = item->name.c_str();
    name.size = item->name.size();
    name.hash = item->nameHash_;
    return name;
  }
  static MetadataItem* Scan(MetadataItem* first, const PathComponent& name);
  // Indexes the list of `length` items below `parent`.
  static void Build(MetadataItem* parent, std::size_t length);
  // Points every item of the list back at no index and frees this one.
  void Drop();
  static void Free(SiblingIndex* index);
  static Table* NewTable(std::size_t capacity);
  void FreeTables();

  std::size_t Tables() const {
    return table_ == nullptr ? 0
                             : 1 + (spill_ != nullptr ? spill_->tierCount : 0);
  }
  Table* TableAt(std::size_t i) const {
    return i == 0 ? table_ : spill_->tiers[i - 1];
  }
  Table* LastTable() const { return TableAt(Tables() - 1); }
  // The first item of the unfiled end of the list (all of it when no table
  // is kept), or null.
  MetadataItem* Unfiled() const;
  bool InOverflow(const MetadataItem* item) const;

  // The filed item of `name`, or null; *where is its table.
  MetadataItem* Filed(const PathComponent& name, Table** where) const;
  MetadataItem* Lookup(const PathComponent& name) const;
  // Files `item`, which follows every filed item in the list, by the rule
  // for names that meet: filed in the last table when its name is new, else
  // aside. The last table has room.
  void FileInOrder(MetadataItem* item);
  // Files `first` and every item after it, in order.
  void FileFrom(MetadataItem* first);
  // Files the new last item `item`, whose name no sibling has, in `last`
  // (the last table, null when none) at `slot` (where its probe ended), or
  // where room can be made; else it stays unfiled.
  void FileLast(MetadataItem* item, Table* last, std::size_t slot);
  // Makes room for one more filed item: one table for all (the overflow
  // filed too), else a further table (the overflow filed as far as it
  // goes). False when no block could be had; when not even the record of
  // further tables could be had, no item stays filed.
  bool MakeRoom();
  // Files overflow items from its start while the last table has room.
  void FileOverflow();
  // After the filed `gone` left its table `table` (name kept in `gone`):
  // files the next item aside of that name, if any, in its place.
  void Promote(const MetadataItem* gone, MetadataItem* from, Table* table);
  // Frees every table: no item is filed, lookups scan the list, and a table
  // is tried again each time the list's length reaches a power of two.
  void UnfileAll();
  // With no table kept: files the whole list, in the largest table that
  // comes and further ones, as far as they go.
  void FileAll();

  MetadataItem* owner_;           // the parent of the list
  MetadataItem* tail_ = nullptr;  // the last item of the list
  Table* table_ = nullptr;        // the first table, or null: none kept
  Spill* spill_ = nullptr;        // null until a table could not grow
  std::uint32_t count_ = 0;       // items in the list
  std::uint32_t aside_ = 0;       // items aside for an earlier namesake
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_SIBLING_INDEX_H_
