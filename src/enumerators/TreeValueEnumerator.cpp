// The deep value walk: the start item and everything below it, each item
// after all of its children, never deeper than nine levels below the start.
// trail[d] is the item at depth d on the path from the start item to the
// item under consideration, which is at depth `level`.
#include "XEMetadata/Metadata.h"
#include "enumerators/Enumerators.h"
#include "enumerators/PathEnumeratorBase.h"
#include "helper/HelperObjects.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

class TreeValueEnumerator final : public PathWalk<TreeValueEnumerator> {
 public:
  TreeValueEnumerator(const Metadata* store, const char* path)
      // The start item's key is the start path itself.
      : PathWalk(store, path, 1) {
    if (trail[0] == nullptr) return;
    level = 0;
    DescendFirstChildren();
  }

  // Most items of a tree are leaves that follow a sibling: from one answered
  // below the start, the next sibling with a value is the next item when it
  // and those before it have no children to visit. Makes that move and
  // answers the item; else (or when `keyed` and the key buffer lacks the
  // part above it) answers null and changes nothing.
  const MetadataItem* NextSibling(bool keyed) {
    const MetadataItem* item = current;
    const int at = level;
    if (item == nullptr || at <= 0 || (keyed && !HasKeyAbove(at))) {
      return nullptr;
    }
    // Siblings without a value and without children to visit yield
    // nothing: passed over.
    const MetadataItem* sibling = item->NextItem();
    for (;;) {
      if (sibling == nullptr ||
          (sibling->FirstChildItem() != nullptr && at < MaxLevels - 1)) {
        return nullptr;
      }
      if (!sibling->ValueText().empty()) break;
      sibling = sibling->NextItem();
    }
    Place(at, sibling);
    current = sibling;
    return sibling;
  }

  // Every move that NextSibling does not make.
  XEMETADATA_OUT_OF_LINE const Metadata* Resume() {
    if (level < 0 || level >= MaxLevels) return nullptr;
    for (;;) {
      if (current != nullptr) {
        Step();
        current = nullptr;
        if (level < 0) return nullptr;
      }
      if (!trail[level]->ValueText().empty()) {
        current = trail[level];
        return current;
      }
      Step();
      if (level < 0) return nullptr;
    }
  }

  // Moves to the next item in post-order.
  void Step() override {
    if (level == 0) {
      // Nothing follows the start item; its own siblings are not visited.
      level = -1;
      return;
    }
    const MetadataItem* item = trail[level];
    for (;;) {
      const MetadataItem* sibling = item->NextItem();
      if (sibling != nullptr && level >= 1) {
        Place(level, sibling);
        DescendFirstChildren();
        return;
      }
      --level;
      if (level < 0) return;
      // A parent comes after all of its children; one without a value is
      // passed over.
      if (!trail[level]->ValueText().empty()) return;
      item = trail[level];
    }
  }

 private:
  // Follows first children from trail[level], at most down to depth 9.
  void DescendFirstChildren() {
    while (level < MaxLevels - 1) {
      const MetadataItem* child = trail[level]->FirstChildItem();
      if (child == nullptr) return;
      Place(++level, child);
    }
  }
};

}  // namespace

PathEnumerator* NewTreeValueEnumerator(const Metadata* store,
                                       const char* path) noexcept {
  return TryNewHelperObject<TreeValueEnumerator>(store, path);
}

}  // namespace xemeta
