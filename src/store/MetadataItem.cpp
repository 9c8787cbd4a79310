// Lifetime, links and names of items, and the store's one exported function.
#include "store/MetadataItem.h"

#include <climits>
#include <new>
#include <typeinfo>

#include "enumerators/Enumerators.h"
#include "helper/HelperObjects.h"
#include "store/SiblingIndex.h"

Metadata* Metadata::Create(Metadata* existing) {
  if (existing != nullptr) {
    ++existing->refCount;
    return existing;
  }
  return xemeta::TryNewHelperObject<xemeta::MetadataItem>();
}

namespace xemeta {

namespace {

MetadataItem* AsItem(Metadata* item) {
  return static_cast<MetadataItem*>(item);
}

}  // namespace

MetadataItem::~MetadataItem() {
  // Items that DestroyChain frees have no links left.
  if (next == nullptr && firstChild == nullptr) return;
  SiblingIndex::Discard(this);
  Metadata* siblings = next;
  Metadata* children = firstChild;
  next = nullptr;
  firstChild = nullptr;
  DestroyChain(children, nullptr);
  DestroyChain(siblings, nullptr);
}

void DestroyChain(Metadata* head, const Metadata* spare) {
  // The tree is taken apart by rotations: an item with children gives up
  // its first child, which takes the item as its next sibling and so comes
  // before it; an item without children is freed and its next sibling
  // follows. Every item is reached once from above and once more after its
  // children went, links are rewritten in place, and the walk needs no
  // memory of its own. A list's index goes when the walk first reaches
  // into the list; the item above is then marked kDoomed so that its later
  // children, whose up links still name the freed index, are never read
  // through it.
  MetadataItem* item = AsItem(head);
  while (item != nullptr) {
    MetadataItem* child = AsItem(item->firstChild);
    if (child != nullptr && child != spare) {
      if (item->up_ != MetadataItem::kDoomed) {
        SiblingIndex::DiscardOf(child);
        item->up_ = MetadataItem::kDoomed;
      }
      Metadata* rest = child->next;
      item->firstChild = rest == spare ? nullptr : rest;
      child->next = item;
      item = child;
      continue;
    }
    Metadata* following = item->next;
    item->next = nullptr;
    item->firstChild = nullptr;
    delete item;
    item = AsItem(following == spare ? nullptr : following);
  }
}

void MetadataItem::Release() {
  if (--refCount == 0) delete this;
}

bool MetadataItem::IsEmpty() const {
  return next == nullptr && firstChild == nullptr;
}

const char* MetadataItem::GetName() const { return name.c_str(); }

bool MetadataItem::SetName(const char* text) {
  if (text == nullptr) return false;
  SiblingIndex::Unfile(this);
  try {
    name.assign(text);
  } catch (const std::bad_alloc&) {
    SiblingIndex::Refile(this);
    return false;
  }
  SiblingIndex::Refile(this);
  return true;
}

Metadata* MetadataItem::GetNext() const { return next; }

Metadata* MetadataItem::GetFirstChild() const { return firstChild; }

const MetadataItem* MetadataItem::Parent() const {
  static_assert(alignof(MetadataItem) > kIndexedMark &&
                    alignof(SiblingIndex) > kIndexedMark,
                "the up link's mark bit is free in both pointers");
  if (SiblingIndex* index = Index()) return index->owner();
  return reinterpret_cast<const MetadataItem*>(up_);
}

bool MetadataItem::MayAdopt(const Metadata* item) const {
  // Lookups and walks take every linked item for a MetadataItem: anything
  // else (a host's own class) is refused. typeid compares dynamic types also
  // across module boundaries (where a type is known by its mangled name), so
  // a host's class is told apart in every build.
  if (typeid(*item) != typeid(MetadataItem)) return false;
  const MetadataItem* candidate = static_cast<const MetadataItem*>(item);
  if (candidate->Linked()) {
    // Still in a tree: only an item below this one is freed from its place
    // by the call (its former children go); anything else would end up with
    // two owners. This item itself and its ancestors are never below it.
    for (const MetadataItem* up = candidate->Parent(); up != nullptr;
         up = up->Parent()) {
      if (up == this) return true;
    }
    return false;
  }
  // A root or a detached item: refused when this item lies inside it, which
  // would make the tree a loop.
  for (const MetadataItem* up = this; up != nullptr; up = up->Parent()) {
    if (up == candidate) return false;
  }
  return true;
}

bool MetadataItem::SetFirstChild(Metadata* item) {
  if (item == firstChild) return true;
  // Each refusal is decided before anything changes; the cost is one walk up
  // from `item` (when linked) or from this item (when not) to the top.
  if (item != nullptr && !MayAdopt(item)) return false;
  // A whole indexed list keeps its index, which changes owner; any other
  // chain is indexed afresh below. Decided before the list's old parent is
  // destroyed.
  const bool keep = item != nullptr && SiblingIndex::HeadsIndexedList(
                                           static_cast<MetadataItem*>(item));
  // Former children before `item` in the list are dropped; if `item` is not
  // in the list at all, every former child is, sparing `item` wherever it
  // hangs below them.
  SiblingIndex::Discard(this);
  Metadata* doomed = firstChild;
  firstChild = nullptr;
  MetadataItem* previous = nullptr;
  for (MetadataItem* scan = AsItem(doomed); scan != nullptr;
       scan = AsItem(scan->next)) {
    if (scan->next == item && item != nullptr) {
      previous = scan;
      break;
    }
  }
  if (previous != nullptr) previous->next = nullptr;
  firstChild = item;
  DestroyChain(doomed, item);
  SiblingIndex::Adopt(this, keep);
  return true;
}

ItemEnumerator* MetadataItem::CreateChildEnumerator(const char* path) const {
  return NewChildEnumerator(this, path);
}

PathEnumerator* MetadataItem::CreateTreeEnumerator(const char* path) const {
  return NewTreeValueEnumerator(this, path);
}

PathEnumerator* MetadataItem::CreateValueEnumerator(const char* path) const {
  return NewChildValueEnumerator(this, path);
}

}  // namespace xemeta
