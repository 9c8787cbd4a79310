// The flat value walk: the valued children of the start item, in list order.
// trail[0] is the child under consideration; level is 0 while there is one
// and -1 once the list is exhausted.
#include "XEMetadata/Metadata.h"
#include "enumerators/Enumerators.h"
#include "enumerators/PathEnumeratorBase.h"
#include "helper/HelperObjects.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

class ChildValueEnumerator final : public PathWalk<ChildValueEnumerator> {
 public:
  ChildValueEnumerator(const Metadata* store, const char* path)
      : PathWalk(store, path, 0) {
    if (trail[0] == nullptr) return;
    Place(0, trail[0]->FirstChildItem());
    if (trail[0] != nullptr) level = 0;
  }

  // From an answered child, the next valued sibling is the next item: makes
  // that move and answers it; else answers null and changes nothing. The
  // key's part above a child, the start path, is always there.
  const MetadataItem* NextSibling(bool /*keyed*/) {
    const MetadataItem* item = current;
    if (item == nullptr) return nullptr;
    const MetadataItem* sibling = item->NextItem();
    while (sibling != nullptr && sibling->ValueText().empty()) {
      sibling = sibling->NextItem();
    }
    if (sibling == nullptr) return nullptr;
    Place(0, sibling);
    current = sibling;
    return sibling;
  }

  // Every move that NextSibling does not make.
  XEMETADATA_OUT_OF_LINE const Metadata* Resume() {
    if (level < 0 || trail[0] == nullptr) return nullptr;
    while (level >= 0) {
      if (current != nullptr) {
        Step();
        current = nullptr;
        if (level < 0) break;
      }
      if (!trail[0]->ValueText().empty()) {
        current = trail[0];
        break;
      }
      Step();
    }
    return current;
  }

  void Step() override {
    const MetadataItem* following = trail[0]->NextItem();
    if (following == nullptr) {
      level = -1;
    } else {
      Place(0, following);
    }
  }
};

}  // namespace

PathEnumerator* NewChildValueEnumerator(const Metadata* store,
                                        const char* path) noexcept {
  return TryNewHelperObject<ChildValueEnumerator>(store, path);
}

}  // namespace xemeta
