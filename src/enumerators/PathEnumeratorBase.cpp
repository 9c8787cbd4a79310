#include "enumerators/PathEnumeratorBase.h"

#include <new>

#include "XEMetadata/Metadata.h"
#include "helper/HelperLibrary.h"

namespace xemeta {

PathEnumeratorBase::PathEnumeratorBase(const Metadata* store, const char* path)
    : basePath(path != nullptr ? path : "\\") {
  while (basePath.size() > 1 && basePath.back() == '\\') basePath.pop_back();
  trail[0] = store->GetItem(basePath.c_str());
}

const Metadata* PathEnumeratorBase::Prepare() {
  const Metadata* item = retryCurrent ? current : Advance();
  retryCurrent = false;
  if (item == nullptr) return nullptr;
  if (!GetValue(valueText) || !GetKey(keyText)) {
    retryCurrent = true;
    return nullptr;
  }
  return item;
}

const Metadata* PathEnumeratorBase::Next(MetaString& key, MetaString& value) {
  const Metadata* item = Prepare();
  if (item == nullptr) return nullptr;
  // Room for both texts first, so that a failure leaves the caller's alone;
  // once reserved, the copies cannot fail.
  try {
    key.reserve(keyText.size());
    value.reserve(valueText.size());
  } catch (const std::bad_alloc&) {
    retryCurrent = true;
    return nullptr;
  }
  value.assign(valueText);
  key.assign(keyText);
  return item;
}

const Metadata* PathEnumeratorBase::Next(char* key, unsigned keySize,
                                         char* value, unsigned valueSize) {
  const Metadata* item = Prepare();
  if (item == nullptr) return nullptr;
  strcpyn(key, keyText.c_str(), keySize);
  strcpyn(value, valueText.c_str(), valueSize);
  return item;
}

unsigned PathEnumeratorBase::GetValueSize() {
  return current != nullptr ? current->GetValueLength() + 1 : 0;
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
      out += trail[i]->GetName();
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
