// MetadataItem: the one concrete item class of a store.
//
// Each item owns its next sibling and its first child; children form a
// singly linked list in insertion order. Items, their texts and the
// enumerators come from the helper library's memory.
#ifndef XEMETADATA_SRC_STORE_METADATA_ITEM_H_
#define XEMETADATA_SRC_STORE_METADATA_ITEM_H_

#include <climits>
#include <cstdint>
#include <new>

#include "XEMetadata/HelperAllocator.h"
#include "XEMetadata/MetaString.h"
#include "XEMetadata/Metadata.h"
#include "store/ItemText.h"
#include "store/PathText.h"

namespace xemeta {

class SiblingIndex;

// The value a new item is made with: `size` bytes at `text`. `written` tells
// whether the item made took it (see MetadataItem::Make).
struct NewValue {
  const char* text;
  std::size_t size;
  bool written;
};

class MetadataItem final : public Metadata {
 public:
  MetadataItem() = default;
  ~MetadataItem() override;

  // A new item named as `component` is written, in one block with its name
  // and, when `value` is given, with that value: a loaded item's texts then
  // take no block of their own. A long value that cannot share the block is
  // left out (value->written stays false) rather than fail the item. Null
  // when the helper gives no block; a thrown std::bad_alloc passes.
  static MetadataItem* Make(const PathComponent& component, NewValue* value);

  void Release() override;
  bool IsEmpty() const override;

  Metadata* GetItem(const char* path) override;
  const Metadata* GetItem(const char* path) const override;

  unsigned GetValueLength(const char* path) const override;
  unsigned GetValueLength() const override;

  bool GetValue(unsigned long* out) const override;
  bool GetValue(unsigned int* out) const override;
  bool GetValue(bool* out) const override;
  bool GetValue(short* out) const override;
  bool GetValue(int* out) const override;
  bool GetValue(long* out) const override;
  bool GetValue(double* out) const override;
  bool GetValue(char* buffer, unsigned size) const override;
  bool GetValue(MetaString& out) const override;
  const char* GetValue() const override;

  bool GetValue(const char* path, unsigned long* out) const override;
  bool GetValue(const char* path, unsigned int* out) const override;
  bool GetValue(const char* path, bool* out) const override;
  bool GetValue(const char* path, short* out) const override;
  bool GetValue(const char* path, int* out) const override;
  bool GetValue(const char* path, long* out) const override;
  bool GetValue(const char* path, double* out) const override;
  bool GetValue(const char* path, char* buffer, unsigned size) const override;
  bool GetValue(const char* path, MetaString& out) const override;
  const char* GetValue(const char* path) const override;

  bool SetValue(const unsigned long& v) override;
  bool SetValue(const unsigned int& v) override;
  bool SetValue(bool v) override;
  bool SetValue(short v) override;
  bool SetValue(int v) override;
  bool SetValue(long v) override;
  bool SetValue(double v, bool fullPrecision) override;
  bool SetValue(const char* text) override;

  bool SetValue(const char* path, unsigned long v) override;
  bool SetValue(const char* path, unsigned int v) override;
  bool SetValue(const char* path, bool v) override;
  bool SetValue(const char* path, short v) override;
  bool SetValue(const char* path, int v) override;
  bool SetValue(const char* path, long v) override;
  bool SetValue(const char* path, double v, bool fullPrecision) override;
  bool SetValue(const char* path, const char* text) override;

  bool AppendValue(const char* path, const char* text) override;
  bool AppendValue(const char* text) override;

  const char* GetName() const override;
  bool SetName(const char* text) override;

  bool Merge(const char* prefix, const Metadata* source) override;

  bool AddValue(const char* path, unsigned long v) override;
  bool AddValue(const char* path, unsigned int v) override;
  bool AddValue(const char* path, bool v) override;
  bool AddValue(const char* path, short v) override;
  bool AddValue(const char* path, int v) override;
  bool AddValue(const char* path, long v) override;
  bool AddValue(const char* path, double v, bool fullPrecision) override;
  bool AddValue(const char* path, const char* text) override;

  Metadata* AddItem(const char* path) override;

  Metadata* GetNext() const override;
  Metadata* GetFirstChild() const override;
  bool SetFirstChild(Metadata* item) override;

  bool DeleteItem(const char* path) override;
  Metadata* DetachItem(const char* path) override;

  ItemEnumerator* CreateChildEnumerator(const char* path) const override;
  PathEnumerator* CreateTreeEnumerator(const char* path) const override;
  PathEnumerator* CreateValueEnumerator(const char* path) const override;

  // The links and texts read directly, for the store's own walks: every item
  // linked into a store is a MetadataItem, made by the store.
  const MetadataItem* NextItem() const {
    return static_cast<const MetadataItem*>(next);
  }
  const MetadataItem* FirstChildItem() const {
    return static_cast<const MetadataItem*>(firstChild);
  }
  const ItemText& NameText() const { return name; }
  const ItemText& ValueText() const { return value; }

 private:
  // SetValue(text) for a text of `size` bytes.
  bool Assign(const char* text, std::size_t size);
  // Creates every missing item along `path` below this item; null for an
  // invalid path or a null block (items made so far stay). A new last item
  // is made with `value` when given (see Make).
  Metadata* CreatePath(const char* path, NewValue* value);
  // `room`: RoomFor the name's size and then, with `value`, the value's:
  // bytes that follow the item in its block.
  MetadataItem(const PathComponent& component, char* room,
               const NewValue* value) noexcept;
  // Removes the item at `path` from its sibling list and answers it, with its
  // next link cleared and its subtree kept; null when nothing matches.
  Metadata* Unlink(const char* path);

  // The order is chosen for the hot paths: the hash fills the room the base
  // leaves after its count, and a scan of a list or a walk over it reads
  // the hash, the next link and the name, which sit together.
  std::uint32_t nameHash_ = 0;  // folded::Hash of the name
  Metadata* next = nullptr;     // owned
  ItemText name;
  Metadata* firstChild = nullptr;  // owned
  // Where the item hangs, kept by every link and unlink: 0 for a root or a
  // detached item, else the parent, or while the item's list is indexed the
  // index (whose owner is the parent) with kIndexedMark set. SetFirstChild
  // walks up through it to refuse relinks that would corrupt a tree, and
  // lookups find the index through it, at no cost in size.
  std::uintptr_t up_ = 0;
  ItemText value;

  static constexpr std::uintptr_t kIndexedMark = 1;
  // The up link of an item being destroyed whose children's index, if any,
  // is gone already (DestroyChain).
  static constexpr std::uintptr_t kDoomed = 2;
  bool Linked() const { return up_ != 0; }
  SiblingIndex* Index() const {
    return (up_ & kIndexedMark) != 0
               ? reinterpret_cast<SiblingIndex*>(up_ & ~kIndexedMark)
               : nullptr;
  }
  void HangBelow(MetadataItem* parent) {
    up_ = reinterpret_cast<std::uintptr_t>(parent);
  }
  void HangIn(SiblingIndex* index) {
    up_ = reinterpret_cast<std::uintptr_t>(index) | kIndexedMark;
  }
  void Unhang() { up_ = 0; }
  // The item whose child list holds this one; null for a root or a detached
  // item.
  const MetadataItem* Parent() const;
  // False when `item` may not become the first child: see SetFirstChild.
  bool MayAdopt(const Metadata* item) const;

  friend class SiblingIndex;
  friend void DestroyChain(Metadata* head, const Metadata* spare);
};

// Inline: every append runs it, and a load appends every item.
inline MetadataItem::MetadataItem(const PathComponent& component, char* room,
                                  const NewValue* text) noexcept
    : nameHash_(component.hash) {
  name.Init(component.text, component.size, room);
  if (text != nullptr) {
    value.Init(text->text, text->size,
               room + ItemText::RoomFor(component.size));
  }
}

inline MetadataItem* MetadataItem::Make(const PathComponent& component,
                                        NewValue* value) {
  // Blocks are asked for as every block of the store is, with both flags
  // true; the constructor writes every byte the item reads, its room
  // included.
  const std::size_t nameRoom = ItemText::RoomFor(component.size);
  const std::size_t valueRoom =
      value != nullptr ? ItemText::RoomFor(value->size) : 0;
  void* block = nullptr;
  if (valueRoom != 0) {
    // Room for the value is a saving, never a reason to fail: without the
    // block the item is made alone, and the value, when set, takes its own
    // block (or fails there, the item kept, as it always would).
    if (valueRoom <= UINT_MAX - sizeof(MetadataItem) - nameRoom) {
      try {
        falloc_(
            static_cast<unsigned>(sizeof(MetadataItem) + nameRoom + valueRoom),
            &block, true, true);
      } catch (const std::bad_alloc&) {
        block = nullptr;
      }
    }
    if (block == nullptr) return Make(component, nullptr);
  } else {
    if (nameRoom > UINT_MAX - sizeof(MetadataItem)) return nullptr;
    falloc_(static_cast<unsigned>(sizeof(MetadataItem) + nameRoom), &block,
            true, true);
    if (block == nullptr) return nullptr;
  }
  char* tail = static_cast<char*>(block) + sizeof(MetadataItem);
  MetadataItem* item = ::new (block) MetadataItem(component, tail, value);
  if (value != nullptr) value->written = true;
  return item;
}

// Destroys `head`, every sibling after it and all their subtrees, without
// recursion and without memory, so trees of any depth or width are safe to
// destroy: each item is visited once or twice and freed with its texts, and
// each index goes as a whole with its list. A link to `spare` found below
// them is cut first, so `spare` and what it links to survive (with their
// index, when `spare` heads an indexed list). `spare` must not be in head's
// own sibling chain, whose index the caller has released.
void DestroyChain(Metadata* head, const Metadata* spare);

}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_METADATA_ITEM_H_
