#include "store/SiblingIndex.h"

#include <climits>
#include <cstring>
#include <new>

#include "XEMetadata/HelperAllocator.h"
#include "store/FoldedName.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

// The smallest table: a list is indexed from 8 items, which fit in 16 slots.
constexpr std::size_t kSmallestTable = 16;

MetadataItem* AsItem(Metadata* item) {
  return static_cast<MetadataItem*>(item);
}

// Blocks from the helper library; a thrown std::bad_alloc reads as none.
void* TryBlock(std::size_t size) {
  if (size >= UINT_MAX) return nullptr;
  void* block = nullptr;
  try {
    falloc_(static_cast<unsigned>(size), &block, true, true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return block;
}

void FreeBlock(void* block) { ffree(&block); }

// Enough slots for `count` items at a load of at most 4/5.
std::size_t CapacityFor(std::size_t count) {
  std::size_t capacity = kSmallestTable;
  while (count * 5 > capacity * 4) capacity *= 2;
  return capacity;
}

// True when `a` comes before `b` in their (common) list. Both cursors walk
// at once, so the cost is about twice their distance, whichever comes first.
bool Precedes(const MetadataItem* a, const MetadataItem* b) {
  const MetadataItem* fromA = a;
  const MetadataItem* fromB = b;
  for (;;) {
    fromA = fromA->NextItem();
    if (fromA == b) return true;
    if (fromA == nullptr) return false;
    fromB = fromB->NextItem();
    if (fromB == a) return false;
    if (fromB == nullptr) return true;
  }
}

}  // namespace

// ---- Tables ---------------------------------------------------------------

void SiblingIndex::Table::Place(MetadataItem* item, std::size_t slot) {
  slots()[slot] = item;
  tags()[slot] = TagOf(item->nameHash_);
  ++used;
}

void SiblingIndex::Table::Insert(MetadataItem* item) {
  const unsigned char* const marks = tags();
  std::size_t slot = Home(item->nameHash_);
  while (marks[slot] != 0) slot = (slot + 1) & mask;
  Place(item, slot);
}

bool SiblingIndex::Table::Erase(const MetadataItem* item) {
  MetadataItem** const items = slots();
  unsigned char* const marks = tags();
  std::size_t hole = Home(item->nameHash_);
  for (;; hole = (hole + 1) & mask) {
    if (marks[hole] == 0) return false;  // its probe run ends: not here
    if (items[hole] == item) break;
  }
  // Backward shift: pull later items of the probe run into the hole unless
  // their home slot lies after the hole, so no run is ever broken.
  for (std::size_t slot = (hole + 1) & mask; marks[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::size_t home = Home(items[slot]->nameHash_);
    const bool stays = hole < slot ? (home > hole && home <= slot)
                                   : (home > hole || home <= slot);
    if (stays) continue;
    items[hole] = items[slot];
    marks[hole] = marks[slot];
    hole = slot;
  }
  marks[hole] = 0;
  items[hole] = nullptr;
  --used;
  return true;
}

SiblingIndex::Table* SiblingIndex::NewTable(std::size_t capacity) {
  if (capacity > (UINT_MAX - sizeof(Table)) / (sizeof(MetadataItem*) + 1)) {
    return nullptr;
  }
  void* block =
      TryBlock(sizeof(Table) + capacity * (sizeof(MetadataItem*) + 1));
  if (block == nullptr) return nullptr;
  Table* table = static_cast<Table*>(block);
  table->mask = static_cast<std::uint32_t>(capacity - 1);
  table->used = 0;
  std::memset(table->tags(), 0, capacity);
  return table;
}

void SiblingIndex::FreeTables() {
  if (spill_ != nullptr) {
    for (std::size_t i = 0; i < spill_->tierCount; ++i) {
      FreeBlock(spill_->tiers[i]);
    }
    FreeBlock(spill_);
    spill_ = nullptr;
  }
  FreeBlock(table_);
  table_ = nullptr;
}

// ---- Lookups --------------------------------------------------------------

SiblingIndex* SiblingIndex::Of(const MetadataItem* parent) {
  const MetadataItem* first = parent->FirstChildItem();
  return first != nullptr ? first->Index() : nullptr;
}

MetadataItem* SiblingIndex::Find(const MetadataItem* parent,
                                 const PathComponent& name) {
  MetadataItem* item = AsItem(parent->firstChild);
  if (item == nullptr) return nullptr;
  if (SiblingIndex* index = item->Index()) return index->Lookup(name);
  return Scan(item, name);
}

MetadataItem* SiblingIndex::Scan(MetadataItem* first,
                                 const PathComponent& name) {
  for (MetadataItem* item = first; item != nullptr; item = AsItem(item->next)) {
    if (item->nameHash_ == name.hash && SameName(item, name.text, name.size))
      return item;
  }
  return nullptr;
}

MetadataItem* SiblingIndex::Filed(const PathComponent& name,
                                  Table** where) const {
  const std::size_t tables = Tables();
  for (std::size_t i = 0; i < tables; ++i) {
    Table* table = TableAt(i);
    std::size_t end;
    if (MetadataItem* item = table->Probe(name, &end)) {
      *where = table;
      return item;
    }
  }
  return nullptr;
}

MetadataItem* SiblingIndex::Lookup(const PathComponent& name) const {
  if (table_ != nullptr) {
    std::size_t end;
    if (MetadataItem* item = table_->Probe(name, &end)) return item;
    if (spill_ == nullptr) return nullptr;
    for (std::size_t i = 0; i < spill_->tierCount; ++i) {
      if (MetadataItem* item = spill_->tiers[i]->Probe(name, &end)) {
        return item;
      }
    }
  }
  // Unfiled items all follow the filed ones.
  MetadataItem* unfiled = Unfiled();
  return unfiled != nullptr ? Scan(unfiled, name) : nullptr;
}

MetadataItem* SiblingIndex::Unfiled() const {
  if (table_ == nullptr) return AsItem(owner_->firstChild);
  return spill_ != nullptr ? spill_->overflow : nullptr;
}

bool SiblingIndex::InOverflow(const MetadataItem* item) const {
  for (const MetadataItem* scan = Unfiled(); scan != nullptr;
       scan = scan->NextItem()) {
    if (scan == item) return true;
  }
  return false;
}

// ---- Appends --------------------------------------------------------------

MetadataItem* SiblingIndex::FindOrAppend(MetadataItem* parent,
                                         PathComponent* name, NewValue* value) {
  MetadataItem* first = AsItem(parent->firstChild);
  if (first == nullptr) {
    name->hash = folded::Hash(name->text, name->size);
    MetadataItem* item = MetadataItem::Make(*name, value);
    if (item == nullptr) return nullptr;
    parent->firstChild = item;
    item->HangBelow(parent);
    return item;
  }
  // An only child is compared without the hash (deep paths are chains).
  if (first->next == nullptr && SameName(first, name->text, name->size)) {
    return first;
  }
  name->hash = folded::Hash(name->text, name->size);
  SiblingIndex* index = first->Index();
  if (index == nullptr) {
    // A scanned list: a name that is new has been compared with every item,
    // and the scan ends at the last one, where the new item goes.
    std::size_t length = 1;
    MetadataItem* last = first;
    for (;; ++length) {
      if (last->nameHash_ == name->hash &&
          SameName(last, name->text, name->size)) {
        return last;
      }
      if (last->next == nullptr) break;
      last = AsItem(last->next);
    }
    MetadataItem* item = MetadataItem::Make(*name, value);
    if (item == nullptr) return nullptr;
    last->next = item;
    item->HangBelow(parent);
    if (length + 1 >= kIndexFrom) Build(parent, length + 1);
    return item;
  }
  // An indexed list: one probe of each table (normally one); a new name is
  // filed where the probe of the last table ended.
  if (index->count_ == kMaxCount) {
    index->Drop();
    return FindOrAppend(parent, name, value);
  }
  // A new item at the end of the indexed list, not filed yet.
  const auto append = [index, name, value]() -> MetadataItem* {
    MetadataItem* item = MetadataItem::Make(*name, value);
    if (item == nullptr) return nullptr;
    index->tail_->next = item;
    index->tail_ = item;
    item->HangIn(index);
    ++index->count_;
    return item;
  };
  std::size_t end = 0;
  Table* last = index->table_;
  if (last != nullptr && index->spill_ == nullptr) {
    // Every item is filed in the one table (the list's normal state): one
    // probe decides, and the new item takes the slot where it ended.
    if (MetadataItem* found = last->Probe(*name, &end)) return found;
    MetadataItem* item = append();
    if (item == nullptr) return nullptr;
    if (last->Fits()) {
      last->Place(item, end);
    } else {
      index->FileLast(item, last, end);
    }
    return item;
  }
  for (std::size_t i = 0, tables = index->Tables(); i < tables; ++i) {
    last = index->TableAt(i);
    if (MetadataItem* found = last->Probe(*name, &end)) return found;
  }
  if (MetadataItem* unfiled = index->Unfiled()) {
    if (MetadataItem* found = Scan(unfiled, *name)) return found;
  }
  MetadataItem* item = append();
  if (item == nullptr) return nullptr;
  index->FileLast(item, last, end);
  return item;
}

namespace {

// Tries of a table after one failed come when a count reaches a power of
// two, so that they cost appends nothing on the whole.
bool RetryPoint(std::size_t count) {
  return count >= kSmallestTable && (count & (count - 1)) == 0;
}

}  // namespace

void SiblingIndex::FileLast(MetadataItem* item, Table* last, std::size_t slot) {
  if (table_ == nullptr) {
    // Nothing is filed; the list is scanned until a table comes.
    if (RetryPoint(count_)) FileAll();
    return;
  }
  if (spill_ == nullptr || spill_->overflow == nullptr) {
    if (last->Fits()) {
      last->Place(item, slot);
      return;
    }
    if (MakeRoom()) {
      LastTable()->Insert(item);
      return;
    }
    if (spill_ != nullptr) {
      // The item begins the overflow.
      spill_->overflow = item;
      spill_->overflowCount = 1;
    }
    return;
  }
  // The item joins the overflow.
  if (RetryPoint(++spill_->overflowCount)) MakeRoom();
}

bool SiblingIndex::MakeRoom() {
  const std::size_t tables = Tables();
  std::size_t filed = 0;
  for (std::size_t i = 0; i < tables; ++i) filed += TableAt(i)->used;
  const std::size_t unfiled = spill_ != nullptr ? spill_->overflowCount : 0;
  if (Table* all = NewTable(CapacityFor(filed + unfiled + 1))) {
    // One table for every item: the growth of every list while blocks can
    // be had.
    for (std::size_t i = 0; i < tables; ++i) {
      Table* table = TableAt(i);
      MetadataItem** const items = table->slots();
      const unsigned char* const marks = table->tags();
      for (std::size_t slot = 0; slot <= table->mask; ++slot) {
        if (marks[slot] != 0) all->Insert(items[slot]);
      }
    }
    MetadataItem* overflow = spill_ != nullptr ? spill_->overflow : nullptr;
    FreeTables();
    table_ = all;
    FileFrom(overflow);
    return true;
  }
  if (spill_ == nullptr) {
    void* block = TryBlock(sizeof(Spill));
    if (block == nullptr) {
      UnfileAll();
      return false;
    }
    spill_ = ::new (block) Spill();
  }
  if (spill_->tierCount == kMaxTiers) return false;
  // A further table, as large as the last one or as large as can be had;
  // the full ones stay as they are.
  for (std::size_t capacity = static_cast<std::size_t>(LastTable()->mask) + 1;
       capacity >= kSmallestTable; capacity /= 2) {
    if (Table* more = NewTable(capacity)) {
      spill_->tiers[spill_->tierCount++] = more;
      FileOverflow();
      return true;
    }
  }
  return false;
}

void SiblingIndex::FileOverflow() {
  Table* last = LastTable();
  while (spill_->overflow != nullptr && last->Fits()) {
    MetadataItem* item = spill_->overflow;
    spill_->overflow = AsItem(item->next);
    --spill_->overflowCount;
    FileInOrder(item);
  }
}

void SiblingIndex::FileFrom(MetadataItem* first) {
  for (MetadataItem* item = first; item != nullptr; item = AsItem(item->next)) {
    FileInOrder(item);
  }
}

void SiblingIndex::FileInOrder(MetadataItem* item) {
  if (item->name.empty()) return;  // no path component names it
  const PathComponent name = NameOf(item);
  std::size_t end = 0;
  const std::size_t tables = Tables();
  for (std::size_t i = 0; i < tables; ++i) {
    if (TableAt(i)->Probe(name, &end) != nullptr) {
      ++aside_;  // an earlier item has the name
      return;
    }
  }
  LastTable()->Place(item, end);
}

void SiblingIndex::UnfileAll() {
  FreeTables();
  aside_ = 0;
}

// ---- Removals and renames -------------------------------------------------

MetadataItem* SiblingIndex::Remove(MetadataItem* parent,
                                   const PathComponent& name) {
  MetadataItem* first = AsItem(parent->firstChild);
  if (first == nullptr) return nullptr;
  SiblingIndex* index = first->Index();
  MetadataItem* previous = nullptr;
  MetadataItem* target = nullptr;
  Table* table = nullptr;  // where the target was filed
  if (index == nullptr) {
    for (target = first;
         target != nullptr && !(target->nameHash_ == name.hash &&
                                SameName(target, name.text, name.size));
         target = AsItem(target->next)) {
      previous = target;
    }
  } else {
    target = index->Filed(name, &table);
    if (target == nullptr) {
      if (MetadataItem* unfiled = index->Unfiled()) {
        target = Scan(unfiled, name);
      }
    }
    if (target != nullptr && target != first) {
      // The list is singly linked: find the item before the target.
      for (previous = first; previous->next != target;
           previous = AsItem(previous->next)) {
      }
    }
  }
  if (target == nullptr) return nullptr;
  MetadataItem* after = AsItem(target->next);
  if (previous == nullptr) {
    parent->firstChild = after;
  } else {
    previous->next = after;
  }
  target->next = nullptr;
  target->Unhang();
  if (index == nullptr) return target;
  if (table != nullptr) {
    table->Erase(target);
    if (index->aside_ != 0) index->Promote(target, after, table);
  } else if (index->table_ != nullptr) {
    // From the overflow, which runs to the tail.
    Spill* spill = index->spill_;
    if (spill->overflow == target) spill->overflow = after;
    --spill->overflowCount;
  }
  if (index->tail_ == target) index->tail_ = previous;
  if (--index->count_ == 0) {
    Free(index);
  } else if (index->count_ < kDropBelow) {
    index->Drop();
  }
  return target;
}

void SiblingIndex::Promote(const MetadataItem* gone, MetadataItem* from,
                           Table* table) {
  // The first item aside of the name follows `gone`, before the overflow.
  const MetadataItem* end = Unfiled();
  for (MetadataItem* item = from; item != nullptr && item != end;
       item = AsItem(item->next)) {
    if (SameName(item, gone)) {
      table->Insert(item);  // the slot `gone` left is free
      --aside_;
      return;
    }
  }
}

void SiblingIndex::Unfile(MetadataItem* item) {
  SiblingIndex* index = item->Index();
  if (index == nullptr || item->name.empty()) return;
  for (std::size_t i = 0, tables = index->Tables(); i < tables; ++i) {
    Table* table = index->TableAt(i);
    if (table->Erase(item)) {
      if (index->aside_ != 0) index->Promote(item, AsItem(item->next), table);
      return;
    }
  }
  if (!index->InOverflow(item)) --index->aside_;
}

void SiblingIndex::Refile(MetadataItem* item) {
  item->nameHash_ = folded::Hash(item->name.c_str(), item->name.size());
  SiblingIndex* index = item->Index();
  if (index == nullptr || item->name.empty() || index->InOverflow(item)) {
    return;
  }
  for (;;) {
    Table* where = nullptr;
    MetadataItem* namesake = index->Filed(NameOf(item), &where);
    if (namesake != nullptr) {
      // Of the two, the first in list order is filed, the other aside.
      ++index->aside_;
      if (Precedes(item, namesake)) {
        where->Erase(namesake);
        where->Insert(item);
      }
      return;
    }
    // A name of its own: any table with a free slot serves (one beyond a
    // load of 4/5 too; the next append grows it).
    Table* room = nullptr;
    for (std::size_t i = 0, tables = index->Tables(); i < tables; ++i) {
      Table* table = index->TableAt(i);
      if (table->Fits()) {
        room = table;
        break;
      }
      if (room == nullptr && table->used < table->mask) room = table;
    }
    if (room != nullptr) {
      room->Insert(item);
      return;
    }
    // Making room may file overflow items, one of which may have the name:
    // so look again.
    if (!index->MakeRoom()) {
      index->UnfileAll();
      return;
    }
  }
}

// ---- Whole lists ------------------------------------------------------------

bool SiblingIndex::HeadsIndexedList(const MetadataItem* first) {
  const SiblingIndex* index = first->Index();
  return index != nullptr && index->owner_->firstChild == first;
}

void SiblingIndex::Adopt(MetadataItem* parent, bool keep) {
  if (keep) {
    Of(parent)->owner_ = parent;
    return;
  }
  std::size_t length = 0;
  for (MetadataItem* item = AsItem(parent->firstChild); item != nullptr;
       item = AsItem(item->next)) {
    item->HangBelow(parent);
    ++length;
  }
  if (length >= kIndexFrom) Build(parent, length);
}

void SiblingIndex::Discard(const MetadataItem* parent) { Free(Of(parent)); }

void SiblingIndex::Build(MetadataItem* parent, std::size_t length) {
  if (length >= kMaxCount) return;
  void* block = TryBlock(sizeof(SiblingIndex));
  if (block == nullptr) return;  // the list stays plain
  SiblingIndex* index = ::new (block) SiblingIndex(parent);
  for (MetadataItem* item = AsItem(parent->firstChild); item != nullptr;
       item = AsItem(item->next)) {
    item->HangIn(index);
    index->tail_ = item;
    ++index->count_;
  }
  index->FileAll();
}

void SiblingIndex::FileAll() {
  // The largest table that comes, up to one for every item.
  for (std::size_t capacity = CapacityFor(count_);
       table_ == nullptr && capacity >= kSmallestTable; capacity /= 2) {
    table_ = NewTable(capacity);
  }
  // Without a table the list is indexed all the same, scanned: appends find
  // the tail at once and try a table now and then.
  if (table_ == nullptr) return;
  MetadataItem* item = AsItem(owner_->firstChild);
  for (; item != nullptr && table_->Fits(); item = AsItem(item->next)) {
    FileInOrder(item);
  }
  if (item == nullptr) return;
  // What does not fit waits in the overflow for further tables.
  void* block = TryBlock(sizeof(Spill));
  if (block == nullptr) {
    UnfileAll();
    return;
  }
  spill_ = ::new (block) Spill();
  spill_->overflow = item;
  for (; item != nullptr; item = AsItem(item->next)) ++spill_->overflowCount;
  while (spill_ != nullptr && spill_->overflow != nullptr && MakeRoom()) {
  }
}

void SiblingIndex::Drop() {
  for (MetadataItem* item = AsItem(owner_->firstChild); item != nullptr;
       item = AsItem(item->next)) {
    item->HangBelow(owner_);
  }
  Free(this);
}

void SiblingIndex::Free(SiblingIndex* index) {
  if (index == nullptr) return;
  index->FreeTables();
  index->~SiblingIndex();
  FreeBlock(index);
}

// ---- Checks -----------------------------------------------------------------

bool SiblingIndex::Consistent(const MetadataItem* parent) {
  const MetadataItem* first = parent->FirstChildItem();
  if (first == nullptr) return true;
  const SiblingIndex* index = first->Index();
  if (index == nullptr) {
    for (const MetadataItem* item = first; item != nullptr;
         item = item->NextItem()) {
      if (item->Parent() != parent || item->Index() != nullptr) return false;
    }
    return true;
  }
  if (index->owner_ != parent) return false;
  const MetadataItem* const unfiled = index->Unfiled();
  std::size_t length = 0, filed = 0, aside = 0, overflow = 0;
  bool inUnfiled = false;
  const MetadataItem* last = nullptr;
  for (const MetadataItem* item = first; item != nullptr;
       item = item->NextItem()) {
    if (item->Index() != index) return false;
    if (item->nameHash_ !=
        folded::Hash(item->name.c_str(), item->name.size())) {
      return false;
    }
    ++length;
    last = item;
    inUnfiled = inUnfiled || item == unfiled;
    if (inUnfiled) {
      ++overflow;
      continue;
    }
    if (item->name.empty()) continue;
    Table* where = nullptr;
    const MetadataItem* namesake = index->Filed(NameOf(item), &where);
    if (namesake == item) {
      ++filed;
    } else if (namesake != nullptr && Precedes(namesake, item)) {
      ++aside;
    } else {
      return false;  // neither filed nor behind a filed namesake
    }
  }
  std::size_t used = 0;
  for (std::size_t i = 0, tables = index->Tables(); i < tables; ++i) {
    used += index->TableAt(i)->used;
  }
  const Spill* spill = index->spill_;
  const bool overflowRight =
      index->table_ == nullptr
          ? spill == nullptr
          : (spill == nullptr ? overflow == 0
                              : overflow == spill->overflowCount);
  return length == index->count_ && last == index->tail_ &&
         (unfiled == nullptr || inUnfiled) && overflowRight &&
         aside == index->aside_ && filed == used;
}

}  // namespace xemeta
