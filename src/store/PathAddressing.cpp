// Finding, creating, detaching and deleting items by path.
//
// Every operation splits a private copy of its path (see PathCopy: only long
// paths need a block). A null block for that copy is answered as a missing
// item; a thrown std::bad_alloc passes to the caller, with items already
// linked kept. Sibling lists are searched through SiblingIndex.
#include <new>

#include "XEMetadata/HelperAllocator.h"
#include "helper/HelperObjects.h"
#include "store/MetadataItem.h"
#include "store/PathText.h"
#include "store/SiblingIndex.h"

namespace xemeta {

const Metadata* MetadataItem::GetItem(const char* path) const {
  if (!IsValidPath(path)) return nullptr;
  if (path[1] == '\0') return this;  // the path "\" alone
  PathCopy copy(path);
  if (copy.text() == nullptr) return nullptr;
  PathComponents components(copy.text());
  const char* component = components.Next();
  if (component == nullptr) return nullptr;
  const MetadataItem* item = this;
  do {
    item = SiblingIndex::Find(item, component);
    if (item == nullptr) return nullptr;
  } while ((component = components.Next()) != nullptr);
  return item;
}

Metadata* MetadataItem::GetItem(const char* path) {
  const Metadata* self = this;
  return const_cast<Metadata*>(self->GetItem(path));
}

Metadata* MetadataItem::AddItem(const char* path) {
  // One pass: CreatePath finds every item that exists, exactly as GetItem
  // would, and creates only what is missing.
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
  MetadataItem* found = SiblingIndex::Find(parent, component);
  if (found != nullptr) return found;
  MetadataItem* item = NewHelperObject<MetadataItem>(component);
  if (item == nullptr) return nullptr;
  SiblingIndex::Append(parent, item);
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
    const char* following = components.Next();
    if (following == nullptr) return SiblingIndex::Remove(parent, component);
    parent = SiblingIndex::Find(parent, component);
    if (parent == nullptr) return nullptr;
    component = following;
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
