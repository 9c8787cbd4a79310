/// @file
/// Metadata: the interface of every item of a store, the root included.
///
/// A store is a tree of named items, each holding one value as text. Items are
/// addressed by paths relative to the item called: `\A\B` names child B of
/// child A; runs of backslashes count as one separator; names compare ignoring
/// ASCII letter case; a path that does not begin with a backslash is invalid.
///
/// BINARY INTERFACE: hosts are compiled against the order of the virtual
/// operations below. Slots are append-only and never reordered; an operation
/// is never removed, renamed or given other parameters.
///
/// Ownership: the root belongs to its holders (Create/Release). Every item
/// owns its next sibling and its first child. Items returned by DetachItem and
/// every enumerator belong to the caller. Pointers and texts returned by
/// lookups are borrowed: valid until the tree or that item's text changes.
/// Threads: any number of threads may read one store at once while none
/// writes; reads (lookups, GetValue forms, walks, Merge out of it) change
/// nothing in it. While a thread writes (Create(p) and Release included), the
/// store, its items and its enumerators are used from that thread alone.
/// Distinct stores are independent.
#ifndef XEMETADATA_METADATA_H_
#define XEMETADATA_METADATA_H_

#include "XEMetadata/Export.h"
#include "XEMetadata/HelperAllocator.h"
#include "XEMetadata/MetaString.h"

class ItemEnumerator;
class PathEnumerator;

/// An item of a store: a name, a value as text, a first child and a next
/// sibling. The root of a store is an item too; see the file's notes.
class Metadata {
 public:
  /// Create(nullptr) answers the root of a new, empty store (one hold), or
  /// null when out of memory. Create(p) takes one more hold on p and answers
  /// p. Every hold ends with one Release.
  static XEMETADATA_API Metadata* Create(Metadata* existing);

  /// Slot 0. Ends one hold; the last destroys the item and all it owns.
  /// Release only roots and detached items: items in a tree belong to it.
  virtual void Release() = 0;
  /// Slot 1. Destroys the item, its following siblings and all their
  /// subtrees.
  virtual ~Metadata() {}

  /// Slot 2. True when the item has neither a following sibling nor a child.
  virtual bool IsEmpty() const = 0;

  ///@{
  /// Slots 3, 4. The item at `path` (borrowed), this item for `\`, or null
  /// when the path is invalid or names nothing. May throw std::bad_alloc.
  virtual Metadata* GetItem(const char* path) = 0;
  virtual const Metadata* GetItem(const char* path) const = 0;
  ///@}

  /// Slot 5. Length in bytes of the value at `path`; 0 when no item is
  /// there.
  virtual unsigned GetValueLength(const char* path) const = 0;
  /// Slot 6. Length in bytes of this item's value, without terminator.
  virtual unsigned GetValueLength() const = 0;

  ///@{
  /// Slots 7 to 13. The value read as base-10 number (long within 32 bits),
  /// "true"/"false" in any case or an int for bool; false, *out kept, when
  /// the text is not wholly such a number or is out of range.
  virtual bool GetValue(unsigned long* out) const = 0;
  virtual bool GetValue(unsigned int* out) const = 0;
  virtual bool GetValue(bool* out) const = 0;
  virtual bool GetValue(short* out) const = 0;
  virtual bool GetValue(int* out) const = 0;
  virtual bool GetValue(long* out) const = 0;
  virtual bool GetValue(double* out) const = 0;
  ///@}
  /// Slot 14. Copies the value into buffer, cut to size - 1 bytes and always
  /// terminated when size > 0. True even when cut.
  virtual bool GetValue(char* buffer, unsigned size) const = 0;
  /// Slot 15. Replaces out with a copy of the value; false when out of
  /// memory.
  virtual bool GetValue(MetaString& out) const = 0;
  /// Slot 16. The value's text ("" when empty, never null), borrowed until
  /// the value changes.
  virtual const char* GetValue() const = 0;

  ///@{
  /// Slots 17 to 25. As slots 7 to 15 on the item at `path`; false when no
  /// item is there. May throw std::bad_alloc while resolving the path.
  virtual bool GetValue(const char* path, unsigned long* out) const = 0;
  virtual bool GetValue(const char* path, unsigned int* out) const = 0;
  virtual bool GetValue(const char* path, bool* out) const = 0;
  virtual bool GetValue(const char* path, short* out) const = 0;
  virtual bool GetValue(const char* path, int* out) const = 0;
  virtual bool GetValue(const char* path, long* out) const = 0;
  virtual bool GetValue(const char* path, double* out) const = 0;
  virtual bool GetValue(const char* path, char* buffer,
                        unsigned size) const = 0;
  virtual bool GetValue(const char* path, MetaString& out) const = 0;
  ///@}
  /// Slot 26. The text of the item at `path` (borrowed), or null when no
  /// item is there: the one read that tells a missing item from an empty one.
  virtual const char* GetValue(const char* path) const = 0;

  ///@{
  /// Slots 27 to 33. Store the number as decimal text ("TRUE"/"FALSE"; a
  /// double in 15 significant digits as %.15g if fullPrecision, else the
  /// shortest text that reads back the same, in plain digits or with an
  /// exponent, whichever is shorter, plain on a tie: 1234567 gives "1234567",
  /// 1e16 "1e+16"). False, old value kept, when out of memory.
  virtual bool SetValue(const unsigned long& v) = 0;
  virtual bool SetValue(const unsigned int& v) = 0;
  virtual bool SetValue(bool v) = 0;
  virtual bool SetValue(short v) = 0;
  virtual bool SetValue(int v) = 0;
  virtual bool SetValue(long v) = 0;
  virtual bool SetValue(double v, bool fullPrecision) = 0;
  ///@}
  /// Slot 34. Replaces the value with a copy of text; false (value kept) when
  /// text is null or out of memory.
  virtual bool SetValue(const char* text) = 0;

  ///@{
  /// Slots 35 to 42. As slots 27 to 34 on the existing item at `path`; false
  /// when none is there (nothing is created). May throw std::bad_alloc while
  /// resolving the path.
  virtual bool SetValue(const char* path, unsigned long v) = 0;
  virtual bool SetValue(const char* path, unsigned int v) = 0;
  virtual bool SetValue(const char* path, bool v) = 0;
  virtual bool SetValue(const char* path, short v) = 0;
  virtual bool SetValue(const char* path, int v) = 0;
  virtual bool SetValue(const char* path, long v) = 0;
  virtual bool SetValue(const char* path, double v, bool fullPrecision) = 0;
  virtual bool SetValue(const char* path, const char* text) = 0;
  ///@}

  /// Slot 43. As slot 44 on the existing item at `path`; false when none.
  virtual bool AppendValue(const char* path, const char* text) = 0;
  /// Slot 44. Appends text to the value; false (value kept) when text is
  /// null or out of memory.
  virtual bool AppendValue(const char* text) = 0;

  /// Slot 45. The item's name ("" when empty, never null), borrowed until the
  /// name changes.
  virtual const char* GetName() const = 0;
  /// Slot 46. Replaces the name with a copy of text; false (name kept) when
  /// text is null or out of memory.
  virtual bool SetName(const char* text) = 0;

  /// Slot 47. Copies every valued item of source's tree, any depth, to prefix
  /// + its path below source (source itself at prefix). False for a null or
  /// invalid argument or out of memory, copies made kept; source may be here.
  virtual bool Merge(const char* prefix, const Metadata* source) = 0;

  ///@{
  /// Slots 48 to 55. As slots 27 to 34 on the item at `path`, created first
  /// with any missing item above it. False for an invalid path or out of
  /// memory; items created before a thrown std::bad_alloc stay.
  virtual bool AddValue(const char* path, unsigned long v) = 0;
  virtual bool AddValue(const char* path, unsigned int v) = 0;
  virtual bool AddValue(const char* path, bool v) = 0;
  virtual bool AddValue(const char* path, short v) = 0;
  virtual bool AddValue(const char* path, int v) = 0;
  virtual bool AddValue(const char* path, long v) = 0;
  virtual bool AddValue(const char* path, double v, bool fullPrecision) = 0;
  virtual bool AddValue(const char* path, const char* text) = 0;
  ///@}

  /// Slot 56. The item at `path` (borrowed), created with any missing item
  /// above it, after existing children, named as written. Null for an invalid
  /// path or a null block; std::bad_alloc may pass, items made stay.
  virtual Metadata* AddItem(const char* path) = 0;

  /// Slot 57. The following sibling (borrowed), or null.
  virtual Metadata* GetNext() const = 0;
  /// Slot 58. The first child (borrowed), or null.
  virtual Metadata* GetFirstChild() const = 0;
  /// Slot 59. Makes item and the siblings it links to the children, owned;
  /// former children not in that chain are destroyed, never item or what it
  /// links to. Null removes every child. Item may be a root, a detached item
  /// or an item below this one (in its child list or deeper). False, nothing
  /// changed, for this item or one that holds it (a loop), an item linked
  /// anywhere else, or an object this library did not make. The check walks
  /// up from item (or from this item) to the top of its tree.
  virtual bool SetFirstChild(Metadata* item) = 0;

  /// Slot 60. Destroys the item at `path` with its subtree. True also when
  /// nothing is there; false only for an invalid path.
  virtual bool DeleteItem(const char* path) = 0;
  /// Slot 61. Unlinks the item at `path` with its subtree and hands it to the
  /// caller, who releases it or links it elsewhere; null when nothing is
  /// there or the path names this item.
  virtual Metadata* DetachItem(const char* path) = 0;

  /// Slot 62. An enumerator of every child of the item at `path`, in list
  /// order; null when out of memory. The caller deletes it.
  virtual ItemEnumerator* CreateChildEnumerator(const char* path) const = 0;
  /// Slot 63. An enumerator of the valued items of the subtree at `path`
  /// (null: `\`), children first, nine levels deep at most; null when out of
  /// memory. The caller deletes it.
  virtual PathEnumerator* CreateTreeEnumerator(const char* path) const = 0;
  /// Slot 64. An enumerator of the valued children of the item at `path`
  /// (null: `\`), in list order; null when out of memory. The caller deletes
  /// it.
  virtual PathEnumerator* CreateValueEnumerator(const char* path) const = 0;

  /// Memory of items goes back to the helper library.
  static void operator delete(void* block) noexcept { ffree(&block); }

 protected:
  /// Built with one hold.
  Metadata() : refCount(1) {}

  /// Holds on this object; 1 when built. Only Create and Release touch it.
  int refCount;

 private:
  Metadata(const Metadata&);
  Metadata& operator=(const Metadata&);
};

#endif  // XEMETADATA_METADATA_H_
