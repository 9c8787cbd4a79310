// SiblingIndex: constant-time name lookup and append for long sibling lists.
//
// A list of children shorter than kIndexFrom is only ever scanned, which is
// the fastest way through a few items and costs nothing extra. When a list
// grows to kIndexFrom items it gets an index: a hash table over the ASCII-
// folded names of all its items, and the list's tail, so that lookups and
// appends stop walking the list. Answers are exactly those of the scan: the
// first item in list order whose name matches ignoring ASCII case.
//
// Every item keeps a hash of its folded name (MetadataItem::nameHash_), so
// that scans and probes compare names only when the hashes agree. Every item
// of a list points up (MetadataItem::up_): to the index while the list is
// indexed, else to the parent; the parent reaches the index through its
// first child. Every link and unlink here keeps that pointer right. While names
// in a list collide ignoring case (only renames and relinks make such lists),
// lookups in it scan, which keeps "first in list order" exact. The index lives
// in the helper library's memory. When a block for it cannot be had, the list
// simply goes back to being scanned: no operation fails because of it.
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

  // Links `item` (not in any list, next null) as the last child of `parent`.
  static void Append(MetadataItem* parent, MetadataItem* item);

  // Takes the first child of `parent` named `name` out of the list and
  // answers it with its next link cleared, or null when none matches.
  static MetadataItem* Remove(MetadataItem* parent, const PathComponent& name);

  // Call around a change of the name of `item`: Unfile before, Refile after
  // (also when the change failed). Refile refreshes the item's hash.
  static void Unfile(MetadataItem* item);
  static void Refile(MetadataItem* item);

  // After `parent` got a new list of children (any chain): indexes it when
  // long enough, and points each of its items at the right index or none.
  static void Adopt(MetadataItem* parent);

  // Releases the index of `parent`'s children, if any, without touching the
  // items: for lists that are being destroyed or replaced as a whole. Their
  // up links still name the index; the caller destroys the items or adopts
  // them into a list again.
  static void Discard(const MetadataItem* parent);

  // The parent of the indexed list.
  MetadataItem* owner() const { return owner_; }

  SiblingIndex(const SiblingIndex&) = delete;
  SiblingIndex& operator=(const SiblingIndex&) = delete;

 private:
  explicit SiblingIndex(MetadataItem* owner) : owner_(owner) {}

  static SiblingIndex* Of(const MetadataItem* parent);
  // True when the name of `item` is the `size` bytes at `text`, ignoring
  // ASCII case.
  static bool SameName(const MetadataItem* item, const char* text,
                       std::size_t size) {
    return item->name.size() == size &&
           folded::Equal(item->name.c_str(), text, size);
  }
  static bool Build(MetadataItem* parent, std::size_t length);
  // Points every item of the list back at no index and frees this one.
  void Drop();
  static void Free(SiblingIndex* index);

  static MetadataItem* Scan(MetadataItem* first, const PathComponent& name);
  MetadataItem* Lookup(const PathComponent& name) const;
  // Table storage for `capacity` slots; null when no block is given.
  static bool Allocate(std::size_t capacity, MetadataItem*** slots,
                       unsigned char** tags);
  bool Grow();
  void Insert(MetadataItem* item);
  void Erase(MetadataItem* item);
  std::size_t Home(std::uint32_t hash) const { return hash & mask_; }

  MetadataItem* owner_;             // the parent of the list
  MetadataItem* tail_ = nullptr;    // the last item of the list
  std::size_t count_ = 0;           // items in the list
  std::size_t duplicates_ = 0;      // items minus distinct folded names
  std::size_t mask_ = 0;            // slots - 1 (a power of two)
  MetadataItem** slots_ = nullptr;  // one block: slots, then tags
  unsigned char* tags_ = nullptr;   // 0: empty slot
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_SIBLING_INDEX_H_
