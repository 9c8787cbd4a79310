// Finding, creating, detaching and deleting items by path.
//
// Paths are split where they lie (PathComponents), so resolving one needs no
// memory whatever its length. Sibling lists are searched through
// SiblingIndex. A thrown std::bad_alloc while creating items passes to the
// caller, with items already linked kept.
#include <new>

#include "XEMetadata/HelperAllocator.h"
#include "store/MetadataItem.h"
#include "store/PathText.h"
#include "store/SiblingIndex.h"

namespace xemeta {

const Metadata* MetadataItem::GetItem(const char* path) const {
  if (!IsValidPath(path)) return nullptr;
  if (path[1] == '\0') return this;  // the path "\" alone
  PathComponents components(path);
  PathComponent component;
  if (!components.NextName(&component)) return nullptr;
  const MetadataItem* item = this;
  do {
    item = SiblingIndex::FindName(item, &component);
    if (item == nullptr) return nullptr;
  } while (components.NextName(&component));
  return item;
}

Metadata* MetadataItem::GetItem(const char* path) {
  const Metadata* self = this;
  return const_cast<Metadata*>(self->GetItem(path));
}

Metadata* MetadataItem::AddItem(const char* path) {
  // One pass: CreatePath finds every item that exists, exactly as GetItem
  // would, and creates only what is missing.
  return CreatePath(path, nullptr);
}

Metadata* MetadataItem::CreatePath(const char* path, NewValue* value) {
  if (!IsValidPath(path)) return nullptr;
  PathComponents components(path);
  PathComponent component;
  if (!components.NextName(&component)) return this;
  for (MetadataItem* current = this;;) {
    PathComponent following;
    const bool last = !components.NextName(&following);
    current =
        SiblingIndex::FindOrAppend(current, &component, last ? value : nullptr);
    if (current == nullptr || last) return current;
    component = following;
  }
}

Metadata* MetadataItem::Unlink(const char* path) {
  if (!IsValidPath(path)) return nullptr;
  PathComponents components(path);
  PathComponent component;
  if (!components.Next(&component)) return nullptr;
  MetadataItem* parent = this;
  for (PathComponent following; components.Next(&following);) {
    parent = SiblingIndex::Find(parent, component);
    if (parent == nullptr) return nullptr;
    component = following;
  }
  return SiblingIndex::Remove(parent, component);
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
