#include "XEMetadata/ItemEnumerator.h"
#include "XEMetadata/Metadata.h"
#include "enumerators/Enumerators.h"
#include "helper/HelperLibrary.h"
#include "helper/HelperObjects.h"

namespace xemeta {

namespace {

// Hands out the children of one item through a borrowed cursor.
class ChildEnumerator final : public ItemEnumerator {
 public:
  ChildEnumerator(const Metadata* store, const char* path) {
    const Metadata* parent = store->GetItem(path);
    cursor = parent != nullptr ? parent->GetFirstChild() : nullptr;
  }

  const Metadata* Next(char* name, unsigned nameSize, char* value,
                       unsigned valueSize) override {
    const Metadata* item = NextItem();
    if (item == nullptr) return nullptr;
    item->GetValue(value, valueSize);
    strcpyn(name, item->GetName(), nameSize);
    return item;
  }

  const Metadata* NextItem() override {
    const Metadata* item = cursor;
    if (item != nullptr) cursor = item->GetNext();
    return item;
  }

 private:
  const Metadata* cursor = nullptr;  // the next child to hand out
};

}  // namespace

ItemEnumerator* NewChildEnumerator(const Metadata* store,
                                   const char* path) noexcept {
  return TryNewHelperObject<ChildEnumerator>(store, path);
}

}  // namespace xemeta
