/*
 * Keeps singly linked child lists in order and, for long ones, a hash table with linear probing
 * beside them. Find, Append and Remove start at the parent's first child, whose up link tells
 * whether the list has a table; without one they walk the list. Append and Adopt may build a
 * table, and a removal or a failed growth may give it up. An item is found in the table through
 * its stored hash, so that hash must stay unchanged from Insert to Erase.
 */
#include "store/SiblingIndex.h"

#include <climits>
#include <cstring>
#include <new>

#include "XEMetadata/HelperAllocator.h"
#include "store/FoldedName.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

// Seven high bits of the hash, never 0 (the mark of an empty slot), to skip
// most slots without reading their item.
unsigned char TagOf(std::uint32_t hash) {
  // Home takes the low bits of the hash and the tag the high ones, so items crowded into one probe
  // run can still differ by tag. A hash of 0x06000000 gives 3, stored as 0x83.
  return static_cast<unsigned char>((hash >> 25) | 0x80);
}

// Blocks from the helper library; a thrown std::bad_alloc reads as none.
void* TryBlock(std::size_t size) {
  // The allocator takes an unsigned size: a larger request would be cut by the cast and yield a
  // block that is too small.
  if (size >= UINT_MAX) return nullptr;
  void* block = nullptr;
  try {
    falloc_(static_cast<unsigned>(size), &block, false, true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return block;
}

void FreeBlock(void* block) { ffree(&block); }

// Enough slots for `count` items at a load of at most 4/5.
std::size_t CapacityFor(std::size_t count) {
  // The capacity must stay a power of two, because mask_ is capacity - 1. Twelve items fit 16
  // slots (60 <= 64); thirteen need 32 (65 > 64).
  std::size_t capacity = 16;
  while (count * 5 > capacity * 4) capacity *= 2;
  return capacity;
}

}  // namespace

SiblingIndex* SiblingIndex::Of(const MetadataItem* parent) {
  const MetadataItem* first = static_cast<MetadataItem*>(parent->firstChild);
  return first != nullptr ? first->Index() : nullptr;
}

// Needs name.hash filled in, since both the scan and the table compare hashes before names.
MetadataItem* SiblingIndex::Find(const MetadataItem* parent,
                                 const PathComponent& name) {
  MetadataItem* item = static_cast<MetadataItem*>(parent->firstChild);
  if (item == nullptr) return nullptr;
  if (SiblingIndex* index = item->Index()) return index->Lookup(name);
  return Scan(item, name);
}

MetadataItem* SiblingIndex::Scan(MetadataItem* first,
                                 const PathComponent& name) {
  for (MetadataItem* item = first; item != nullptr;
       item = static_cast<MetadataItem*>(item->next)) {
    if (item->nameHash_ == name.hash && SameName(item, name.text, name.size))
      return item;
  }
  return nullptr;
}

void SiblingIndex::Append(MetadataItem* parent, MetadataItem* item) {
  MetadataItem* first = static_cast<MetadataItem*>(parent->firstChild);
  if (first == nullptr) {
    parent->firstChild = item;
    item->HangBelow(parent);
    return;
  }
  SiblingIndex* index = first->Index();
  // When Grow fails it has already freed the index, so the pointer must not be used again; the
  // append then goes on below as for a plain list.
  if (index != nullptr && index->Grow()) {
    index->tail_->next = item;
    index->tail_ = item;
    item->HangIn(index);
    index->Insert(item);
    ++index->count_;
    return;
  }
  // Counts the items already there while looking for the last one. With seven in the list, length
  // ends at 7 and the new item makes 8, which is when Build is called.
  std::size_t length = 1;
  MetadataItem* last = first;
  for (; last->next != nullptr; ++length) {
    last = static_cast<MetadataItem*>(last->next);
  }
  last->next = item;
  item->HangBelow(parent);
  // The result can be ignored: the item is linked and points at its parent, so a failed Build
  // leaves a list that scans correctly, and the next append tries again.
  if (length + 1 >= kIndexFrom) Build(parent, length + 1);
}

MetadataItem* SiblingIndex::Remove(MetadataItem* parent,
                                   const PathComponent& name) {
  MetadataItem* first = static_cast<MetadataItem*>(parent->firstChild);
  if (first == nullptr) return nullptr;
  // Read before anything is unlinked, because the index is reached through the first child, which
  // may be the very item removed.
  SiblingIndex* index = first->Index();
  MetadataItem* previous = nullptr;
  MetadataItem* target = nullptr;
  if (index == nullptr) {
    for (target = first;
         target != nullptr && !(target->nameHash_ == name.hash &&
                                SameName(target, name.text, name.size));
         target = static_cast<MetadataItem*>(target->next)) {
      previous = target;
    }
  } else {
    target = index->Lookup(name);
    if (target != nullptr && target != first) {
      // The list is singly linked: find the item before the target.
      for (previous = first; previous != nullptr && previous->next != target;
           previous = static_cast<MetadataItem*>(previous->next)) {
      }
    }
  }
  if (target == nullptr) return nullptr;
  // No previous item means that the target heads the list, so the parent's link has to change.
  if (previous == nullptr) {
    parent->firstChild = target->next;
  } else {
    previous->next = target->next;
  }
  target->next = nullptr;
  target->Unhang();
  if (index != nullptr) {
    index->Erase(target);
    if (index->tail_ == target) index->tail_ = previous;
    if (--index->count_ == 0) {
      Free(index);
    } else if (index->count_ < kDropBelow) {
      // The gap between 8 and 4 keeps a list whose length hovers around one limit from building
      // and freeing its table over and over. A list shrunk from 8 to 4 keeps its table; at 3 it
      // loses it.
      index->Drop();
    }
  }
  return target;
}

// Must run while the item still has its old name and hash. The item stays in the list, so count_
// and tail_ are left alone.
void SiblingIndex::Unfile(MetadataItem* item) {
  if (SiblingIndex* index = item->Index()) index->Erase(item);
}

void SiblingIndex::Refile(MetadataItem* item) {
  // The hash has to be refreshed before Insert, which takes the slot and the tag from it.
  item->nameHash_ = folded::Hash(item->name.c_str(), item->name.size());
  if (SiblingIndex* index = item->Index()) index->Insert(item);
}

void SiblingIndex::Adopt(MetadataItem* parent) {
  std::size_t length = 0;
  for (MetadataItem* item = static_cast<MetadataItem*>(parent->firstChild);
       item != nullptr; item = static_cast<MetadataItem*>(item->next)) {
    // The old up links may name an index that is gone. Resetting them first also leaves a valid
    // plain list if Build fails.
    item->HangBelow(parent);
    ++length;
  }
  if (length >= kIndexFrom) Build(parent, length);
}

void SiblingIndex::Discard(const MetadataItem* parent) { Free(Of(parent)); }

bool SiblingIndex::Build(MetadataItem* parent, std::size_t length) {
  void* block = TryBlock(sizeof(SiblingIndex));
  if (block == nullptr) return false;
  SiblingIndex* index = ::new (block) SiblingIndex(parent);
  const std::size_t capacity = CapacityFor(length);
  if (!Allocate(capacity, &index->slots_, &index->tags_)) {
    Free(index);
    return false;
  }
  // Insert finds slots through mask_, so it must be set before the first item goes in.
  index->mask_ = capacity - 1;
  for (MetadataItem* item = static_cast<MetadataItem*>(parent->firstChild);
       item != nullptr; item = static_cast<MetadataItem*>(item->next)) {
    item->HangIn(index);
    index->Insert(item);
    index->tail_ = item;
    ++index->count_;
  }
  return true;
}

void SiblingIndex::Drop() {
  for (MetadataItem* item = static_cast<MetadataItem*>(owner_->firstChild);
       item != nullptr; item = static_cast<MetadataItem*>(item->next)) {
    item->HangBelow(owner_);
  }
  // The object is gone after this call, so the items had to be turned back to the parent first and
  // no member may be touched afterwards.
  Free(this);
}

void SiblingIndex::Free(SiblingIndex* index) {
  if (index == nullptr) return;
  FreeBlock(index->slots_);
  // The object was built by placement new in a helper block, hence the explicit destructor call
  // before the block goes back.
  index->~SiblingIndex();
  FreeBlock(index);
}

bool SiblingIndex::Allocate(std::size_t capacity, MetadataItem*** slots,
                            unsigned char** tags) {
  // One block serves both arrays, with the pointers first because they need the stricter
  // alignment. With 8-byte pointers, 16 slots take 128 bytes plus 16 for the tags.
  const std::size_t slotBytes = capacity * sizeof(MetadataItem*);
  void* block = TryBlock(slotBytes + capacity);
  if (block == nullptr) return false;
  *slots = static_cast<MetadataItem**>(block);
  *tags = static_cast<unsigned char*>(block) + slotBytes;
  // Only the tags are cleared: a slot's pointer counts only where its tag is not 0.
  std::memset(*tags, 0, capacity);
  return true;
}

bool SiblingIndex::Grow() {
  const std::size_t capacity = mask_ + 1;
  // Checked for the item about to be added. Staying under full load also guarantees an empty slot,
  // which is what ends every probe loop.
  if ((count_ + 1) * 5 <= capacity * 4) return true;
  MetadataItem** oldSlots = slots_;
  unsigned char* oldTags = tags_;
  if (!Allocate(capacity * 2, &slots_, &tags_)) {
    slots_ = oldSlots;
    Drop();
    return false;
  }
  mask_ = capacity * 2 - 1;
  for (std::size_t i = 0; i < capacity; ++i) {
    if (oldTags[i] == 0) continue;
    MetadataItem* item = oldSlots[i];
    // Stored hashes and tags are reused and no names are compared, so duplicates_ keeps its value.
    std::size_t slot = Home(item->nameHash_);
    while (tags_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = item;
    tags_[slot] = oldTags[i];
  }
  FreeBlock(oldSlots);
  return true;
}

MetadataItem* SiblingIndex::Lookup(const PathComponent& name) const {
  const std::uint32_t hash = name.hash;
  // Slot order is not list order, so with colliding names only a scan can tell which match comes
  // first.
  if (duplicates_ != 0) {
    return Scan(static_cast<MetadataItem*>(owner_->firstChild), name);
  }
  const unsigned char tag = TagOf(hash);
  for (std::size_t slot = Home(hash); tags_[slot] != 0;
       slot = (slot + 1) & mask_) {
    if (tags_[slot] != tag) continue;
    MetadataItem* item = slots_[slot];
    if (item->nameHash_ == hash && SameName(item, name.text, name.size))
      return item;
  }
  return nullptr;
}

void SiblingIndex::Insert(MetadataItem* item) {
  const char* name = item->name.c_str();
  const std::size_t size = item->name.size();
  const std::uint32_t hash = item->nameHash_;
  const unsigned char tag = TagOf(hash);
  // Empty names never match a path component: they make no duplicates.
  bool duplicate = false;
  std::size_t slot = Home(hash);
  // Runs on to the end of the probe run even after a match, since the item needs a free slot. A
  // third item of the same name raises duplicates_ once, to 2.
  for (; tags_[slot] != 0; slot = (slot + 1) & mask_) {
    if (!duplicate && name[0] != '\0' && tags_[slot] == tag &&
        slots_[slot]->nameHash_ == hash && SameName(slots_[slot], name, size)) {
      duplicate = true;
    }
  }
  slots_[slot] = item;
  tags_[slot] = tag;
  if (duplicate) ++duplicates_;
}

// The item must be in the table: the first loop stops only when it meets that very pointer.
void SiblingIndex::Erase(MetadataItem* item) {
  const char* name = item->name.c_str();
  const std::size_t size = item->name.size();
  const std::uint32_t hash = item->nameHash_;
  std::size_t hole = Home(hash);
  while (slots_[hole] != item || tags_[hole] == 0) hole = (hole + 1) & mask_;
  // Backward shift: pull later items of the probe run into the hole unless
  // their home slot lies after the hole, so no run is ever broken.
  for (std::size_t slot = (hole + 1) & mask_; tags_[slot] != 0;
       slot = (slot + 1) & mask_) {
    // With hole 3 and slot 5, an item whose home is 4 stays, but one with home 2 moves to 3, as a
    // probe from 2 would stop at the hole. The second form covers wrapped runs: with hole 15 and
    // slot 1, home 0 stays and home 14 moves.
    const std::size_t home = Home(slots_[slot]->nameHash_);
    const bool stays = hole < slot ? (home > hole && home <= slot)
                                   : (home > hole || home <= slot);
    if (stays) continue;
    slots_[hole] = slots_[slot];
    tags_[hole] = tags_[slot];
    hole = slot;
  }
  tags_[hole] = 0;
  slots_[hole] = nullptr;
  if (duplicates_ == 0 || name[0] == '\0') return;
  const unsigned char tag = TagOf(hash);
  for (std::size_t slot = Home(hash); tags_[slot] != 0;
       slot = (slot + 1) & mask_) {
    if (tags_[slot] == tag && slots_[slot]->nameHash_ == hash &&
        SameName(slots_[slot], name, size)) {
      // One step per erased item is enough: of two items with one name, erasing either brings the
      // count from 1 to 0, and lookups use the table again.
      --duplicates_;  // another item still has the name
      return;
    }
  }
}

}  // namespace xemeta
