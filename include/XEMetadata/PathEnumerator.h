/// @file
/// PathEnumerator: hands out the valued items below a start path, one at a
/// time, each with its key (full path) and value.
///
/// Keys are the start path followed by `\` and one name per level below it;
/// from the start path `\` keys begin with two backslashes (`\\A\B`), which
/// every path operation reads as `\A\B`.
///
/// BINARY INTERFACE: slots are append-only and never reordered.
/// The enumerator borrows pointers into the store: the store must outlive it
/// and must not change while it is in use. The caller owns it and destroys it
/// with `delete`.
#ifndef XEMETADATA_PATH_ENUMERATOR_H_
#define XEMETADATA_PATH_ENUMERATOR_H_

#include "XEMetadata/HelperAllocator.h"
#include "XEMetadata/MetaString.h"

class Metadata;

/// Hands out valued items with their keys; made by
/// Metadata::CreateTreeEnumerator and CreateValueEnumerator, owned and
/// deleted by the caller.
class PathEnumerator {
 public:
  /// Slot 0. Destroys the enumerator; the store is not touched.
  virtual ~PathEnumerator() {}
  /// Slot 1. The next valued item (borrowed), its key and value copied. Null
  /// at the end, texts untouched; null also when out of memory, and then
  /// GetValueSize() is non-zero and the next call retries the same item.
  virtual const Metadata* Next(MetaString& key, MetaString& value) = 0;
  /// Slot 2. As slot 1, copying key and value into the buffers (cut to
  /// size - 1 bytes, terminated when size > 0); on null neither is touched.
  virtual const Metadata* Next(char* key, unsigned keySize, char* value,
                               unsigned valueSize) = 0;
  /// Slot 3. Moves to the next valued item and answers it (borrowed), or null
  /// at the end and ever after.
  virtual const Metadata* Advance() = 0;
  /// Slot 4. Bytes needed for the current value with its terminator; 0 when
  /// there is no current item.
  virtual unsigned GetValueSize() = 0;
  /// Slot 5. Replaces key with the current item's key; false ("") when there
  /// is no current item or out of memory.
  virtual bool GetKey(MetaString& key) = 0;
  /// Slot 6. As slot 5 into buffer (note: size before buffer); writes "" on
  /// false.
  virtual bool GetKey(unsigned size, char* buffer) = 0;
  /// Slot 7. Replaces value with the current item's value; false ("") when
  /// there is no current item or out of memory.
  virtual bool GetValue(MetaString& value) = 0;
  /// Slot 8. As slot 7 into buffer (size before buffer); writes "" on false.
  virtual bool GetValue(unsigned size, char* buffer) = 0;

  /// Memory of enumerators goes back to the helper library.
  static void operator delete(void* block) noexcept { ffree(&block); }

 protected:
  /// Made only by the store.
  PathEnumerator() {}

 private:
  PathEnumerator(const PathEnumerator&);
  PathEnumerator& operator=(const PathEnumerator&);
};

#endif  // XEMETADATA_PATH_ENUMERATOR_H_
