// Lifetime, links and names of items, and the store's one exported function.
#include "store/MetadataItem.h"

#include <new>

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

bool MetadataItem::SetFirstChild(Metadata* item) {
  if (item == firstChild) return true;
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
