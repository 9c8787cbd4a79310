/*
 * Turns a walk's position into keys and values for callers. The constructor stores the start path
 * and finds its item; the walk classes then move through trail, and names are appended to the key
 * buffer only when a key needs them. Deliver serves the buffer form of Next from that cache, while
 * GetKey rebuilds the key from the trail. Running out of memory while a key is built is reported
 * by a null or false result, but the constructor lets the exception out.
 */
#include "enumerators/PathEnumeratorBase.h"

#include <cstring>
#include <new>

#include "XEMetadata/Metadata.h"
#include "helper/HelperLibrary.h"
#include "store/MetadataItem.h"

namespace xemeta {

PathEnumeratorBase::PathEnumeratorBase(const Metadata* store, const char* path,
                                       int keyFrom)
    : keyFrom(keyFrom), fresh(keyFrom) {
  const char* start = path != nullptr ? path : "\\";
  std::size_t size = std::strlen(start);
  while (size > 1 && start[size - 1] == '\\') --size;
  // One block for every key: the start path, then room for a few levels of
  // short names; deeper or longer keys grow it.
  keyStorage.resize(size + 64);
  keyText = &keyStorage[0];
  keyRoom = keyStorage.size();
  std::memcpy(keyText, start, size);
  keyText[size] = '\0';
  ends[keyFrom] = size;
  // Null when the path names no item; the walk classes then leave level at -1 and yield nothing.
  trail[0] = static_cast<const MetadataItem*>(store->GetItem(keyText));
}

bool PathEnumeratorBase::CompleteKey(int last) {
  for (int i = fresh; i <= last; ++i) {
    const ItemText& name = trail[i]->NameText();
    const std::size_t length = ends[i];
    // The extra 1 is the backslash: after the start path "\a" (length 2), the name "bc" ends at 2
    // + 1 + 2 = 5.
    const std::size_t end = length + 1 + name.size();
    // Room for a NUL after the key too, for the buffer form of Next.
    if (end >= keyRoom) {
      // The buffer is plain storage, all of whose size is usable; growing
      // it keeps what it holds.
      try {
        // Doubling keeps regrowth rare: from 70 bytes, an end of 80 gives 140, while an end of 200
        // gives 201.
        keyStorage.resize(end + 1 > 2 * keyRoom ? end + 1 : 2 * keyRoom);
      } catch (const std::bad_alloc&) {
        return false;
      }
      keyText = &keyStorage[0];
      keyRoom = keyStorage.size();
    }
    keyText[length] = '\\';
    shortcopy::Copy(keyText + length + 1, name.c_str(), name.size());
    ends[i + 1] = end;
    // Updated per level, so if a deeper name fails to fit, the levels already appended still
    // count.
    fresh = i + 1;
  }
  return true;
}

bool PathEnumeratorBase::MakeRoom(MetaString& key, std::size_t keySize,
                                  MetaString& value, std::size_t valueSize) {
  try {
    // If the second reserve fails, the first text has gained capacity only; its contents are
    // unchanged.
    if (key.capacity() < keySize) key.reserve(keySize);
    if (value.capacity() < valueSize) value.reserve(valueSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Within the room reserved, resize cannot allocate.
  key.resize(keySize);
  value.resize(valueSize);
  return true;
}

const Metadata* PathEnumeratorBase::Deliver(const Metadata* item, char* key,
                                            unsigned keySize, char* value,
                                            unsigned valueSize) {
  if (item == nullptr) return nullptr;
  if (fresh <= level && !CompleteKey(level)) return Retry();
  // After a move up, the buffer may still hold deeper names, so the key is cut here. The backslash
  // this may overwrite is written again by CompleteKey, because Place lowers fresh before a deeper
  // level is used.
  keyText[ends[level + 1]] = '\0';
  strcpyn(key, keyText, keySize);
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
    // Only the start path is taken from the buffer, so the result is right even when fresh lags
    // behind level.
    out.assign(keyText, ends[keyFrom]);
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
