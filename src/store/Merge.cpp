// Copying every valued item of one tree into another below a prefix.
#include <new>
#include <vector>

#include "XEMetadata/HelperAllocator.h"
#include "XEMetadata/MetaString.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

struct MergeEntry {
  MetaString path;
  MetaString value;
};

template <class T>
using HelperVector = std::vector<T, HelperAllocator<T>>;

// Position of the post-order walk: an item and the key length before its
// name was added.
struct WalkFrame {
  const Metadata* item;
  std::size_t keyLength;
};

// Appends to `entries` the destination path (prefix + key) and value of
// every valued item below and including `source`, each after its children,
// with keys as a tree walk from "\" gives them ("\" for the source itself,
// "\\A\B" below it). The walk is iterative and has no depth limit.
void CollectValuedItems(const char* prefix, const Metadata* source,
                        HelperVector<MergeEntry>* entries) {
  const MetaString base(prefix);
  MetaString key("\\");
  HelperVector<WalkFrame> stack;
  auto descend = [&](const Metadata* item) {
    for (const Metadata* child = item->GetFirstChild(); child != nullptr;
         child = child->GetFirstChild()) {
      stack.push_back(WalkFrame{child, key.size()});
      key += '\\';
      key += child->GetName();
    }
  };
  stack.push_back(WalkFrame{source, key.size()});
  descend(source);
  while (!stack.empty()) {
    WalkFrame& top = stack.back();
    if (top.item->GetValueLength() != 0) {
      MergeEntry entry;
      entry.path.reserve(base.size() + key.size());
      entry.path.append(base).append(key);
      entry.value.assign(top.item->GetValue());
      entries->push_back(std::move(entry));
    }
    const Metadata* sibling = stack.size() > 1 ? top.item->GetNext() : nullptr;
    key.resize(top.keyLength);
    if (sibling != nullptr) {
      top.item = sibling;
      key += '\\';
      key += sibling->GetName();
      descend(sibling);
    } else {
      stack.pop_back();
    }
  }
}

}  // namespace

bool MetadataItem::Merge(const char* prefix, const Metadata* source) {
  if (prefix == nullptr || source == nullptr) return false;
  try {
    // The source is read completely before anything is written, so a source
    // inside this tree is copied as it stood when the merge began and the
    // writes cannot feed the walk.
    HelperVector<MergeEntry> entries;
    CollectValuedItems(prefix, source, &entries);
    for (const MergeEntry& entry : entries) {
      if (!AddValue(entry.path.c_str(), entry.value.c_str())) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace xemeta
