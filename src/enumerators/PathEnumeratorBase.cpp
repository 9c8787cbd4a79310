#include "enumerators/PathEnumeratorBase.h"

#include <new>

#include "XEMetadata/Metadata.h"
#include "helper/HelperLibrary.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

// Room for `size` bytes in `text`; throws std::bad_alloc like reserve.
void MakeRoom(MetaString& text, std::size_t size) {
  if (text.capacity() < size) text.reserve(size);
}

}  // namespace

PathEnumeratorBase::PathEnumeratorBase(const Metadata* store, const char* path,
                                       int keyFrom)
    : basePath(path != nullptr ? path : "\\"), keyFrom(keyFrom) {
  while (basePath.size() > 1 && basePath.back() == '\\') basePath.pop_back();
  trail[0] = static_cast<const MetadataItem*>(store->GetItem(basePath.c_str()));
}

const Metadata* PathEnumeratorBase::Deliver(const Metadata* item,
                                            MetaString& key,
                                            MetaString& value) {
  if (item == nullptr) return nullptr;
  if (!BuildOwnKey()) {
    retryCurrent = true;
    return nullptr;
  }
  const ItemText& text = current->ValueText();
  // Room for both texts first, so that a failure leaves the caller's alone;
  // once reserved, the copies cannot fail.
  try {
    MakeRoom(key, ownKey.size());
    MakeRoom(value, text.size());
  } catch (const std::bad_alloc&) {
    retryCurrent = true;
    return nullptr;
  }
  value.clear();
  value.append(text.c_str(), text.size());
  key.clear();
  key.append(ownKey);
  return item;
}

const Metadata* PathEnumeratorBase::Deliver(const Metadata* item, char* key,
                                            unsigned keySize, char* value,
                                            unsigned valueSize) {
  if (item == nullptr) return nullptr;
  if (!BuildOwnKey()) {
    retryCurrent = true;
    return nullptr;
  }
  strcpyn(key, ownKey.c_str(), keySize);
  strcpyn(value, current->ValueText().c_str(), valueSize);
  return item;
}

unsigned PathEnumeratorBase::GetValueSize() {
  return current != nullptr ? current->GetValueLength() + 1 : 0;
}

bool PathEnumeratorBase::GetKey(MetaString& key) {
  return BuildKey(key, keyFrom);
}

bool PathEnumeratorBase::GetKey(unsigned size, char* buffer) {
  MetaString key;
  const bool built = GetKey(key);
  strcpyn(buffer, built ? key.c_str() : "", size);
  return built;
}

bool PathEnumeratorBase::GetValue(MetaString& value) {
  value.clear();
  if (current == nullptr) return false;
  return current->GetValue(value);
}

bool PathEnumeratorBase::GetValue(unsigned size, char* buffer) {
  MetaString value;
  const bool copied = GetValue(value);
  strcpyn(buffer, copied ? value.c_str() : "", size);
  return copied;
}

bool PathEnumeratorBase::BuildKey(MetaString& out, int fromLevel) {
  if (current == nullptr) {
    out.clear();
    return false;
  }
  try {
    out.assign(basePath);
    for (int i = fromLevel; i <= level; ++i) {
      out += '\\';
      const ItemText& name = trail[i]->NameText();
      out.append(name.c_str(), name.size());
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return true;
}

bool PathEnumeratorBase::BuildOwnKey() {
  // The levels above the first one placed since the last key keep their
  // part of it; in a walk that is all but the last level most of the time.
  int i = keyFrom;
  const bool reuse = keyBuilt;
  std::size_t length = basePath.size();
  if (reuse) {
    int kept = changedFrom < builtLevel + 1 ? changedFrom : builtLevel + 1;
    if (kept > level + 1) kept = level + 1;
    if (kept > i) i = kept;
    length = i <= builtLevel ? keyLengths[i] : ownKey.size();
  }
  keyBuilt = false;  // until the key is whole again
  try {
    if (reuse) {
      ownKey.resize(length);  // only shortens: never allocates
    } else {
      ownKey.assign(basePath);
    }
    for (; i <= level; ++i) {
      keyLengths[i] = ownKey.size();
      ownKey += '\\';
      const ItemText& name = trail[i]->NameText();
      ownKey.append(name.c_str(), name.size());
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  keyBuilt = true;
  builtLevel = level;
  changedFrom = MaxLevels;
  return true;
}

}  // namespace xemeta
