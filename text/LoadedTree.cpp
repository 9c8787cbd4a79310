// The fresh store a load builds in, and the ways items are added to it.
//
// Plain names go through the store's sibling index (FindOrAppendChild): a
// constant-time lookup and append. Names a path cannot express are kept in a
// table of their own, so that finding them stays constant-time too. An item
// with a value is made with it in one call where no sibling can take the
// value instead (FindOrAppendValue).
#include <string>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

LoadedTree::~LoadedTree() = default;

bool LoadedTree::Init() {
  store_ = Handle::NewStore();
  if (!store_) return false;
  holder_ = store_->AddItem("\\h");
  return holder_ != nullptr;
}

bool LoadedTree::Reset() {
  store_.reset();
  holder_ = nullptr;
  has_value_ = false;
  has_duplicates_ = false;
  odd_names_.clear();
  odd_names_valid_ = true;
  return Init();
}

Metadata* LoadedTree::TakeHolder() {
  Metadata* holder = store_->DetachItem("\\h");
  holder_ = nullptr;
  return holder;
}

Metadata* LoadedTree::FindOrAdd(Metadata* parent, Metadata** last,
                                const ChildName& name, bool* created) {
  if (name.path != nullptr) {
    return FindOrAppendChildAt(*parent, name.path, created, last);
  }
  // Names no path reaches: a table of them, or (after items were
  // destroyed) a scan.
  if (odd_names_valid_) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key += FoldedName(name.name);
    auto found = odd_names_.find(key);
    if (found != odd_names_.end()) {
      *created = false;
      return found->second;
    }
    *created = true;
    Metadata* item = AddNew(parent, last, name);
    if (item != nullptr) odd_names_.emplace(std::move(key), item);
    return item;
  }
  if (Metadata* item = FindChild(*parent, name.name)) {
    *created = false;
    return item;
  }
  *created = true;
  return AddNew(parent, last, name);
}

Metadata* LoadedTree::AddNew(Metadata* parent, Metadata** last,
                             const ChildName& name) {
  if (name.path != nullptr) {
    bool created = false;
    Metadata* item = FindOrAppendChildAt(*parent, name.path, &created, last);
    if (item == nullptr || created) return item;
  }
  // A sibling has the name already, or no path can tell: merges then pair
  // siblings of one name with care.
  has_duplicates_ = true;
  return AppendChild(*parent, name.name, last);
}

Metadata* LoadedTree::FindOrAddValue(Metadata* parent, Metadata** last,
                                     const ChildName& name, const char* value,
                                     bool* created) {
  // AddValue pays only for an item that holds a value.
  if (name.path != nullptr && *value != '\0') {
    return FindOrAppendValueAt(*parent, name.path, value, created, last);
  }
  Metadata* item = FindOrAdd(parent, last, name, created);
  if (item == nullptr || (*created && *value == '\0') ||
      item->SetValue(value)) {
    return item;
  }
  return nullptr;
}

Metadata* LoadedTree::AddNewValue(Metadata* parent, Metadata** last,
                                  const ChildName& name, const char* value,
                                  bool distinct) {
  if (name.path != nullptr && *value != '\0' &&
      (distinct || *last == nullptr || parent->GetItem(name.path) == nullptr)) {
    // No sibling can take the value in place of a new item. (Made in two
    // calls, a long value would take a block of its own.)
    bool created = false;
    return FindOrAppendValueAt(*parent, name.path, value, &created, last);
  }
  Metadata* item = AddNew(parent, last, name);
  if (item == nullptr || *value == '\0' || item->SetValue(value)) return item;
  return nullptr;
}

}  // namespace detail
}  // namespace xemetadata
