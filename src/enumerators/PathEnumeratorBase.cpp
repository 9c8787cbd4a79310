#include "enumerators/PathEnumeratorBase.h"

#include <cstring>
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

PathEnumeratorBase::~PathEnumeratorBase() {
  if (keyData != nullptr) HelperAllocator<char>().deallocate(keyData, keyRoom);
}

const Metadata* PathEnumeratorBase::Deliver(const Metadata* item,
                                            MetaString& key,
                                            MetaString& value) {
  if (item == nullptr) return nullptr;
  if (!BuildOwnKey()) {
    retryCurrent = true;
    return nullptr;
  }
  const MetaString& text = current->ValueText();
  // Room for both texts first, so that a failure leaves the caller's alone;
  // once reserved, the copies cannot fail.
  try {
    MakeRoom(key, keyLength);
    MakeRoom(value, text.size());
  } catch (const std::bad_alloc&) {
    retryCurrent = true;
    return nullptr;
  }
  value.clear();
  value.append(text);
  key.clear();
  key.append(keyData, keyLength);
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
  strcpyn(key, keyData, keySize);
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
      out += trail[i]->NameText();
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
  std::size_t length = basePath.size();
  if (keyBuilt) {
    int kept = changedFrom < builtLevel + 1 ? changedFrom : builtLevel + 1;
    if (kept > level + 1) kept = level + 1;
    if (kept > i) i = kept;
    length = i <= builtLevel ? keyLengths[i] : keyLength;
  }
  std::size_t size = length;
  for (int j = i; j <= level; ++j) size += 1 + trail[j]->NameText().size();
  if (size >= keyRoom) {
    // A larger block; the kept part moves along.
    const std::size_t room = size + 1 > 2 * keyRoom ? size + 1 : 2 * keyRoom;
    char* block;
    try {
      block = HelperAllocator<char>().allocate(room);
    } catch (const std::bad_alloc&) {
      keyBuilt = false;
      return false;
    }
    if (keyBuilt) std::memcpy(block, keyData, length);
    if (keyData != nullptr) {
      HelperAllocator<char>().deallocate(keyData, keyRoom);
    }
    keyData = block;
    keyRoom = room;
  }
  if (!keyBuilt) std::memcpy(keyData, basePath.data(), length);
  for (; i <= level; ++i) {
    const MetaString& name = trail[i]->NameText();
    keyLengths[i] = length;
    keyData[length++] = '\\';
    std::memcpy(keyData + length, name.data(), name.size());
    length += name.size();
  }
  keyData[length] = '\0';
  keyLength = length;
  keyBuilt = true;
  builtLevel = level;
  changedFrom = MaxLevels;
  return true;
}

}  // namespace xemeta
