// Finding, creating, detaching and deleting items by path.
//
// Every operation splits a private copy of its path. A null block for that
// copy is answered as a missing item; a thrown std::bad_alloc passes to the
// caller, with items already linked kept.
#include <new>

#include "XEMetadata/HelperAllocator.h"
#include "helper/HelperLibrary.h"
#include "helper/HelperObjects.h"
#include "store/MetadataItem.h"
#include "store/PathText.h"

namespace xemeta {

namespace {

// The first item of the sibling list starting at `item` whose name equals
// `component` ignoring case. Empty names never match (components never are).
template <class Item>
Item* FindSibling(Item* item, const char* component) {
  for (; item != nullptr; item = item->GetNext()) {
    if (xeStrICmp(item->GetName(), component) == 0) return item;
  }
  return nullptr;
}

}  // namespace

const Metadata* MetadataItem::GetItem(const char* path) const {
  if (!IsValidPath(path)) return nullptr;
  if (xeStrICmp(path, "\\") == 0) return this;
  PathCopy copy(path);
  if (copy.text() == nullptr) return nullptr;
  PathComponents components(copy.text());
  const char* component = components.Next();
  if (component == nullptr) return nullptr;
  const Metadata* item = firstChild;
  for (;;) {
    item = FindSibling(item, component);
    if (item == nullptr) return nullptr;
    component = components.Next();
    if (component == nullptr) return item;
    item = item->GetFirstChild();
  }
}

Metadata* MetadataItem::GetItem(const char* path) {
  const Metadata* self = this;
  return const_cast<Metadata*>(self->GetItem(path));
}

Metadata* MetadataItem::AddItem(const char* path) {
  Metadata* existing = GetItem(path);
  if (existing != nullptr) return existing;
  return CreatePath(path);
}

Metadata* MetadataItem::CreatePath(const char* path) {
  if (!IsValidPath(path)) return nullptr;
  PathCopy copy(path);
  if (copy.text() == nullptr) return nullptr;
  PathComponents components(copy.text());
  MetadataItem* current = this;
  for (const char* component; (component = components.Next()) != nullptr;) {
    current = FindOrAddChild(current, component);
    if (current == nullptr) return nullptr;
  }
  return current;
}

MetadataItem* MetadataItem::FindOrAddChild(MetadataItem* parent,
                                           const char* component) {
  if (component == nullptr || component[0] == '\0') return nullptr;
  MetadataItem* last = nullptr;
  for (Metadata* child = parent->firstChild; child != nullptr;
       child = child->GetNext()) {
    if (xeStrICmp(child->GetName(), component) == 0) {
      return static_cast<MetadataItem*>(child);
    }
    last = static_cast<MetadataItem*>(child);
  }
  MetadataItem* item = NewHelperObject<MetadataItem>(component);
  if (item == nullptr) return nullptr;
  if (last == nullptr) {
    parent->firstChild = item;
  } else {
    last->next = item;
  }
  return item;
}

Metadata* MetadataItem::Unlink(const char* path) {
  if (!IsValidPath(path)) return nullptr;
  PathCopy copy(path);
  if (copy.text() == nullptr) return nullptr;
  PathComponents components(copy.text());
  const char* component = components.Next();
  if (component == nullptr) return nullptr;
  MetadataItem* parent = this;
  for (;;) {
    MetadataItem* previous = nullptr;
    MetadataItem* candidate = static_cast<MetadataItem*>(parent->firstChild);
    while (candidate != nullptr &&
           xeStrICmp(candidate->GetName(), component) != 0) {
      previous = candidate;
      candidate = static_cast<MetadataItem*>(candidate->next);
    }
    if (candidate == nullptr) return nullptr;
    component = components.Next();
    if (component != nullptr) {
      parent = candidate;
      continue;
    }
    if (previous == nullptr) {
      parent->firstChild = candidate->next;
    } else {
      previous->next = candidate->next;
    }
    candidate->next = nullptr;
    return candidate;
  }
}

Metadata* MetadataItem::DetachItem(const char* path) {
  if (!IsValidPath(path)) return nullptr;
  return Unlink(path);
}

bool MetadataItem::DeleteItem(const char* path) {
  if (!IsValidPath(path)) return false;
  Metadata* item = Unlink(path);
  // Its next link is clear: this destroys the item and its subtree only.
  delete item;
  return true;
}

}  // namespace xemeta
