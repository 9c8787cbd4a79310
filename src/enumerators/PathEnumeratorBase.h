// PathEnumeratorBase: what the flat and the deep value walks share.
//
// It keeps the normalised start path, the walk's position (`level`, `trail`)
// and the item last yielded (`current`), builds keys, and implements every
// operation of PathEnumerator except the walk itself (Advance, Step);
// PathWalk adds Next for a walk class.
//
// The walk reads the store's items directly (MetadataItem), without a
// virtual call per link or text: every item of a store is made by it.
#ifndef XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_
#define XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_

#include <cstddef>

#include "XEMetadata/MetaString.h"
#include "XEMetadata/PathEnumerator.h"

namespace xemeta {

class MetadataItem;

class PathEnumeratorBase : public PathEnumerator {
 public:
  static constexpr int MaxLevels = 10;

  unsigned GetValueSize() override;
  bool GetKey(MetaString& key) override;
  bool GetKey(unsigned size, char* buffer) override;
  bool GetValue(MetaString& value) override;
  bool GetValue(unsigned size, char* buffer) override;

  // Replaces `out` with basePath followed by "\" and the name of trail[i]
  // for i from fromLevel to level; false ("") when there is no current item
  // or no memory.
  bool BuildKey(MetaString& out, int fromLevel);
  // Moves the position to the next candidate item of the walk.
  virtual void Step() = 0;

 protected:
  // Normalises `path` (null is "\"; trailing backslashes dropped, one kept)
  // and resolves it against `store` into trail[0]. Keys name the items of
  // trail[keyFrom..level]. Throws std::bad_alloc when memory runs out.
  PathEnumeratorBase(const Metadata* store, const char* path, int keyFrom);

  // Next's work once the walk picked `item` (null at the end): builds the
  // key and copies both texts out. When memory runs out it answers null,
  // leaves the caller's texts alone and has the next call answer the same
  // item: TakeRetry then answers true.
  const Metadata* Deliver(const Metadata* item, MetaString& key,
                          MetaString& value);
  const Metadata* Deliver(const Metadata* item, char* key, unsigned keySize,
                          char* value, unsigned valueSize);
  bool TakeRetry() {
    const bool retry = retryCurrent;
    retryCurrent = false;
    return retry;
  }

  // Puts `item` at depth `at` of the trail; the next key is rebuilt from
  // there. Every move of the walk goes through here.
  void Place(int at, const MetadataItem* item) {
    trail[at] = item;
    if (at < changedFrom) changedFrom = at;
  }

  MetaString basePath;
  int level = -1;                         // depth of the position; -1: none
  const MetadataItem* current = nullptr;  // last item yielded by Advance
  const MetadataItem* trail[MaxLevels] = {};

 private:
  // The first level whose item's name is part of a key.
  const int keyFrom;
  // Set when Next could not copy the current item's texts: the next call
  // answers the same item instead of advancing.
  bool retryCurrent = false;
  // Builds the current item's key into ownKey, reusing the part for the
  // levels whose items did not change since the last key; false when memory
  // runs out (ownKey then holds no usable key).
  bool BuildOwnKey();
  // BuildOwnKey beyond its common case, kept apart so that case stays lean.
  bool RebuildOwnKey();

  // The key of the item Next answers, kept from one item to the next: its
  // first keyLength bytes, then a NUL. ownKey serves as a plain buffer, all
  // of whose size is usable.
  MetaString ownKey;
  std::size_t keyLength = 0;
  // The last BuildOwnKey kept the first rebuiltAt bytes of ownKey and wrote
  // the names of trail[rebuiltLevel..level] after them.
  std::size_t rebuiltAt = 0;
  int rebuiltLevel = 0;
  // What ownKey holds when keyBuilt: the key of trail[keyFrom..builtLevel]
  // as it was before the Place calls since, the first of which was at depth
  // changedFrom; the "\" before the name of trail[i] is at keyLengths[i].
  bool keyBuilt = false;
  int builtLevel = -1;
  int changedFrom = 0;
  std::size_t keyLengths[MaxLevels] = {};
};

// The Next operations of the walk class `Walk`, which calls its own
// Advance directly: Walk derives from PathWalk<Walk> and is final.
template <class Walk>
class PathWalk : public PathEnumeratorBase {
 public:
  const Metadata* Next(MetaString& key, MetaString& value) final {
    return Deliver(Pick(), key, value);
  }
  const Metadata* Next(char* key, unsigned keySize, char* value,
                       unsigned valueSize) final {
    return Deliver(Pick(), key, keySize, value, valueSize);
  }

 protected:
  using PathEnumeratorBase::PathEnumeratorBase;

 private:
  // The item to answer: the current one again after a failure, else the
  // walk's next.
  const Metadata* Pick() {
    return TakeRetry() ? current : static_cast<Walk*>(this)->Walk::Advance();
  }
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_
