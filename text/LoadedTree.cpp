// The fresh store a load builds in, and the ways items are added to it.
//
// Plain names go through AddItem("\name"): with the store's sibling index
// that is a constant-time lookup and append. Names a path cannot express,
// and siblings that must stay distinct though their names meet, are made
// under a unique placeholder name and then renamed.
#include <cstring>
#include <string>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

LoadedTree::~LoadedTree() {
  if (store_ != nullptr) store_->Release();
}

bool LoadedTree::Init() {
  store_ = Metadata::Create(nullptr);
  if (store_ == nullptr) return false;
  holder_ = store_->AddItem("\\h");
  return holder_ != nullptr;
}

bool LoadedTree::Reset() {
  if (store_ != nullptr) store_->Release();
  store_ = nullptr;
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

namespace {

// AddItem answered a new item when it is not the former last child and has
// no follower: an existing item is either the last child or has one.
bool IsNew(Metadata* item, Metadata* last) {
  return item != last && item->GetNext() == nullptr;
}

}  // namespace

Metadata* LoadedTree::AddPlaceholder(Metadata* parent, Metadata** last) {
  for (;;) {
    path_.assign("\\\x01");
    path_.append(std::to_string(++placeholders_));
    Metadata* item = parent->AddItem(path_.c_str());
    if (item == nullptr) return nullptr;
    if (IsNew(item, *last)) {
      *last = item;
      return item;
    }
  }
}

Metadata* LoadedTree::FindOrAdd(Metadata* parent, Metadata** last,
                                std::string_view name, bool* created) {
  if (IsPathName(name)) {
    path_.assign(1, '\\');
    path_.append(name);
    Metadata* item = parent->AddItem(path_.c_str());
    if (item == nullptr) return nullptr;
    *created = IsNew(item, *last);
    if (*created) *last = item;
    return item;
  }
  // Names no path reaches: a table of them, or (after items were
  // destroyed) a scan.
  if (odd_names_valid_) {
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    for (char c : name) key.push_back(Fold(c));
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
  for (Metadata* child = parent->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    if (SameName(child->GetName(), name)) {
      *created = false;
      return child;
    }
  }
  *created = true;
  return AddNew(parent, last, name);
}

Metadata* LoadedTree::AddNew(Metadata* parent, Metadata** last,
                             std::string_view name) {
  if (IsPathName(name)) {
    path_.assign(1, '\\');
    path_.append(name);
    Metadata* item = parent->AddItem(path_.c_str());
    if (item == nullptr) return nullptr;
    if (IsNew(item, *last)) {
      *last = item;
      return item;
    }
  }
  // A sibling has the name already, or no path can tell: merges then pair
  // siblings of one name with care.
  has_duplicates_ = true;
  Metadata* item = AddPlaceholder(parent, last);
  if (item == nullptr) return nullptr;
  path_.assign(name);
  if (!item->SetName(path_.c_str())) return nullptr;
  return item;
}

}  // namespace detail
}  // namespace xemetadata
