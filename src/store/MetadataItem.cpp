// Lifetime, links and names of items, and the store's one exported function.
#include "store/MetadataItem.h"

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

MetadataItem::MetadataItem(const PathComponent& component)
    : nameHash_(component.hash), name(component.text, component.size) {}

MetadataItem::~MetadataItem() {
  // Detach both chains first so that each item below is destroyed with null
  // links, one at a time, whatever the shape of the tree.
  SiblingIndex::Discard(this);
  Metadata* siblings = next;
  Metadata* children = firstChild;
  next = nullptr;
  firstChild = nullptr;
  DestroyChain(siblings, nullptr);
  DestroyChain(children, nullptr);
}

void DestroyChain(Metadata* head, const Metadata* spare) {
  // The work list is itself a sibling chain: take its head, splice the head's
  // children in front of the rest, destroy the head. Each child chain is
  // walked once to find its tail, so the cost stays linear in the items. The
  // walk looks at every real link before it is spliced, which is where a
  // link to `spare` is cut.
  MetadataItem* work = AsItem(head);
  while (work != nullptr) {
    MetadataItem* item = work;
    work = AsItem(item->next);
    SiblingIndex::Discard(item);
    if (item->firstChild == spare) {
      item->firstChild = nullptr;
    } else if (item->firstChild != nullptr) {
      MetadataItem* tail = AsItem(item->firstChild);
      while (tail->next != nullptr) {
        if (tail->next == spare) {
          tail->next = nullptr;
          break;
        }
        tail = AsItem(tail->next);
      }
      tail->next = work;
      work = AsItem(item->firstChild);
    }
    item->next = nullptr;
    item->firstChild = nullptr;
    delete item;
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
  // Former children before `item` in the list are dropped; if `item` is not
  // in the list at all, every former child is, sparing `item` wherever it
  // hangs below them.
  // The old list's index goes first; the new list is indexed afresh below.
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
  SiblingIndex::Adopt(this);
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
