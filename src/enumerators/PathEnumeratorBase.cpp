#include "enumerators/PathEnumeratorBase.h"

#include <cstdint>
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

// Copies `size` bytes, sizeof(Word) <= size <= 2 * sizeof(Word), as two
// words that may overlap.
template <class Word>
inline void CopyEnds(char* to, const char* from, std::size_t size) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// memcpy, with the short copies of names done inline: a walk makes one or
// two per item, and a library call costs more than the bytes.
inline void CopyBytes(char* to, const char* from, std::size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    CopyEnds<std::uint64_t>(to, from, size);
  } else if (size >= 4) {
    CopyEnds<std::uint32_t>(to, from, size);
  } else if (size > 0) {
    // One to three bytes: the first, the middle and the last cover them.
    const char first = from[0], middle = from[size / 2], last = from[size - 1];
    to[0] = first;
    to[size / 2] = middle;
    to[size - 1] = last;
  }
}

}  // namespace

PathEnumeratorBase::PathEnumeratorBase(const Metadata* store, const char* path,
                                       int keyFrom)
    : basePath(path != nullptr ? path : "\\"), keyFrom(keyFrom) {
  while (basePath.size() > 1 && basePath.back() == '\\') basePath.pop_back();
  trail[0] = static_cast<const MetadataItem*>(store->GetItem(basePath.c_str()));
}

inline bool PathEnumeratorBase::BuildOwnKey() {
  // Most of the time only the last level moved on to a sibling: then only
  // its name is rewritten.
  if (keyBuilt && changedFrom == level && builtLevel == level &&
      level >= keyFrom) {
    const ItemText& name = trail[level]->NameText();
    const std::size_t at = keyLengths[level];
    const std::size_t end = at + 1 + name.size();
    if (end < ownKey.size()) {
      char* text = &ownKey[0];
      text[at] = '\\';
      CopyBytes(text + at + 1, name.c_str(), name.size());
      text[end] = '\0';
      keyLength = end;
      rebuiltAt = at;
      rebuiltLevel = level;
      changedFrom = MaxLevels;
      return true;
    }
  }
  return RebuildOwnKey();
}

bool PathEnumeratorBase::RebuildOwnKey() {
  // The levels above the first one placed since the last key keep their
  // part of it.
  int i = keyFrom;
  const bool reuse = keyBuilt;
  std::size_t length = basePath.size();
  if (reuse) {
    int kept = changedFrom < builtLevel + 1 ? changedFrom : builtLevel + 1;
    if (kept > level + 1) kept = level + 1;
    if (kept > i) i = kept;
    length = i <= builtLevel ? keyLengths[i] : keyLength;
  }
  std::size_t total = length;
  for (int at = i; at <= level; ++at) {
    total += 1 + trail[at]->NameText().size();
  }
  keyBuilt = false;  // until the key is whole again
  if (ownKey.size() <= total) {
    // ownKey is a buffer whose whole size is usable; growing it keeps what
    // it holds.
    try {
      ownKey.resize(total + 1 > 2 * ownKey.size() ? total + 1
                                                  : 2 * ownKey.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  char* text = &ownKey[0];
  if (!reuse) CopyBytes(text, basePath.data(), length);
  rebuiltAt = length;
  rebuiltLevel = i;
  for (; i <= level; ++i) {
    keyLengths[i] = length;
    const ItemText& name = trail[i]->NameText();
    text[length] = '\\';
    CopyBytes(text + length + 1, name.c_str(), name.size());
    length += 1 + name.size();
  }
  keyLength = length;
  text[keyLength] = '\0';
  keyBuilt = true;
  builtLevel = level;
  changedFrom = MaxLevels;
  return true;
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
    MakeRoom(key, keyLength);
    MakeRoom(value, text.size());
  } catch (const std::bad_alloc&) {
    retryCurrent = true;
    return nullptr;
  }
  // Within the room reserved, resize cannot allocate; both texts are then
  // written in place. The key's bytes come from ownKey's kept part (written
  // by earlier calls) and from the names, not from the part of ownKey just
  // written: reading back bytes stored a moment ago in small pieces stalls
  // the processor longer than writing them twice.
  value.resize(text.size());
  CopyBytes(&value[0], text.c_str(), text.size());
  key.resize(keyLength);
  char* out = &key[0];
  CopyBytes(out, ownKey.data(), rebuiltAt);
  std::size_t at = rebuiltAt;
  for (int i = rebuiltLevel; i <= level; ++i) {
    const ItemText& name = trail[i]->NameText();
    out[at] = '\\';
    CopyBytes(out + at + 1, name.c_str(), name.size());
    at += 1 + name.size();
  }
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
  strcpyn(key, ownKey.data(), keySize);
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

}  // namespace xemeta
