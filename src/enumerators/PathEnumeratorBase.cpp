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

const Metadata* PathEnumeratorBase::Next(MetaString& key, MetaString& value) {
  const Metadata* item = retryCurrent ? current : Advance();
  retryCurrent = false;
  if (item == nullptr) return nullptr;
  // Both texts are built aside so that a failure leaves the caller's alone.
  MetaString newValue;
  MetaString newKey;
  if (!GetValue(newValue) || !GetKey(newKey)) {
    retryCurrent = true;
    return nullptr;
  }
  value.swap(newValue);
  key.swap(newKey);
  return item;
}

const Metadata* PathEnumeratorBase::Next(char* key, unsigned keySize,
                                         char* value, unsigned valueSize) {
  MetaString keyText;
  MetaString valueText;
  const Metadata* item = Next(keyText, valueText);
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
  out.clear();
  if (current == nullptr) return false;
  try {
    out.assign(basePath);
    for (int i = fromLevel; i <= level; ++i) {
      out += '\\';
      out += trail[i]->GetName();
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace xemeta
