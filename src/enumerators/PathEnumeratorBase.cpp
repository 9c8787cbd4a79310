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

const MetadataItem* PathEnumeratorBase::Prepare() {
  const Metadata* item = retryCurrent ? current : Advance();
  retryCurrent = false;
  if (item == nullptr) return nullptr;
  if (!BuildKey(keyText, keyFrom)) {
    retryCurrent = true;
    return nullptr;
  }
  return current;
}

const Metadata* PathEnumeratorBase::Next(MetaString& key, MetaString& value) {
  const MetadataItem* item = Prepare();
  if (item == nullptr) return nullptr;
  const MetaString& text = item->ValueText();
  // Room for both texts first, so that a failure leaves the caller's alone;
  // once reserved, the copies cannot fail.
  try {
    MakeRoom(key, keyText.size());
    MakeRoom(value, text.size());
  } catch (const std::bad_alloc&) {
    retryCurrent = true;
    return nullptr;
  }
  value.assign(text);
  key.assign(keyText);
  return item;
}

const Metadata* PathEnumeratorBase::Next(char* key, unsigned keySize,
                                         char* value, unsigned valueSize) {
  const MetadataItem* item = Prepare();
  if (item == nullptr) return nullptr;
  strcpyn(key, keyText.c_str(), keySize);
  strcpyn(value, item->ValueText().c_str(), valueSize);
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
  // Keys are built into keyText one item after another: the part for the
  // levels whose items did not change since the last key is kept.
  const bool own = &out == &keyText;
  const bool reuse = own && keyLevel >= fromLevel;
  if (own) keyLevel = -1;
  if (current == nullptr) {
    out.clear();
    return false;
  }
  try {
    int i = fromLevel;
    if (reuse) {
      const int last = level < builtLevel ? level : builtLevel;
      while (i <= last && keyItems[i] == trail[i]) ++i;
      if (i <= builtLevel) out.resize(keyLengths[i]);
    } else {
      out.assign(basePath);
    }
    for (; i <= level; ++i) {
      keyLengths[i] = out.size();
      keyItems[i] = trail[i];
      out += '\\';
      out += trail[i]->NameText();
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  if (own) {
    keyLevel = fromLevel;
    builtLevel = level;
  }
  return true;
}

}  // namespace xemeta
