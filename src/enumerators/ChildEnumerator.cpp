#include "XEMetadata/ItemEnumerator.h"
#include "XEMetadata/Metadata.h"
#include "enumerators/Enumerators.h"
#include "helper/HelperLibrary.h"
#include "helper/HelperObjects.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

// Hands out the children of one item through a borrowed cursor.
class ChildEnumerator final : public ItemEnumerator {
 public:
  ChildEnumerator(const Metadata* store, const char* path) {
    const Metadata* parent = store->GetItem(path);
    if (parent != nullptr) {
      cursor = static_cast<const MetadataItem*>(parent)->FirstChildItem();
    }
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
    const MetadataItem* item = cursor;
    if (item != nullptr) cursor = item->NextItem();
    return item;
  }

 private:
  // The next child to hand out. Every item linked into a store is one of
  // its own, so the links are read directly.
  const MetadataItem* cursor = nullptr;
};

}  // namespace

ItemEnumerator* NewChildEnumerator(const Metadata* store,
                                   const char* path) noexcept {
  return TryNewHelperObject<ChildEnumerator>(store, path);
}

}  // namespace xemeta
