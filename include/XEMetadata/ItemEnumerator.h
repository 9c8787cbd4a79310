/// @file
/// ItemEnumerator: hands out the children of one item, one at a time.
///
/// BINARY INTERFACE: slots are append-only and never reordered.
/// The enumerator borrows pointers into the store and holds no reference: the
/// store must outlive it and must not lose the items ahead of it while in use.
/// The caller owns it and destroys it with `delete`.
#ifndef XEMETADATA_ITEM_ENUMERATOR_H_
#define XEMETADATA_ITEM_ENUMERATOR_H_

#include "XEMetadata/HelperAllocator.h"

class Metadata;

/// Hands out the children of one item in list order; made by
/// Metadata::CreateChildEnumerator, owned and deleted by the caller.
class ItemEnumerator {
 public:
  /// Slot 0. Destroys the enumerator; the store is not touched.
  virtual ~ItemEnumerator() {}
  /// Slot 1. The next child (borrowed), its name and value copied into the
  /// buffers (cut to size - 1 bytes, terminated when size > 0); null at the
  /// end, no buffer touched.
  virtual const Metadata* Next(char* name, unsigned nameSize, char* value,
                               unsigned valueSize) = 0;
  /// Slot 2. The next child (borrowed), or null at the end and ever after.
  virtual const Metadata* NextItem() = 0;

  /// Memory of enumerators goes back to the helper library.
  static void operator delete(void* block) noexcept { ffree(&block); }

 protected:
  /// Made only by the store.
  ItemEnumerator() {}

 private:
  ItemEnumerator(const ItemEnumerator&);
  ItemEnumerator& operator=(const ItemEnumerator&);
};

#endif  // XEMETADATA_ITEM_ENUMERATOR_H_
