// PathEnumeratorBase: what the flat and the deep value walks share.
//
// It keeps the normalised start path, the walk's position (`level`, `trail`)
// and the item last yielded (`current`), builds keys, and implements every
// operation of PathEnumerator except the walk itself (Advance, GetKey, Step).
#ifndef XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_
#define XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_

#include <cstddef>

#include "XEMetadata/MetaString.h"
#include "XEMetadata/PathEnumerator.h"

namespace xemeta {

class PathEnumeratorBase : public PathEnumerator {
 public:
  static constexpr int MaxLevels = 10;

  const Metadata* Next(MetaString& key, MetaString& value) override;
  const Metadata* Next(char* key, unsigned keySize, char* value,
                       unsigned valueSize) override;
  unsigned GetValueSize() override;
  bool GetKey(unsigned size, char* buffer) override;
  bool GetValue(MetaString& value) override;
  bool GetValue(unsigned size, char* buffer) override;
  using PathEnumerator::GetKey;

  // Replaces `out` with basePath followed by "\" and the name of trail[i]
  // for i from fromLevel to level; false ("") when there is no current item
  // or no memory.
  virtual bool BuildKey(MetaString& out, int fromLevel);
  // Moves the position to the next candidate item of the walk.
  virtual void Step() = 0;

 protected:
  // Normalises `path` (null is "\"; trailing backslashes dropped, one kept)
  // and resolves it. Throws std::bad_alloc when memory runs out.
  PathEnumeratorBase(const Metadata* store, const char* path);

  MetaString basePath;
  int level = -1;                     // depth of the position; -1: none
  const Metadata* current = nullptr;  // last item yielded by Advance
  const Metadata* trail[MaxLevels] = {};

 private:
  // Advances (or stays, after a failure) and builds the item's key and value
  // into keyText and valueText; null at the end or when memory runs out.
  const Metadata* Prepare();

  // Set when Next could not copy the current item's texts: the next call
  // answers the same item instead of advancing.
  bool retryCurrent = false;
  // The texts of the item Next answers, built here so that their room is
  // reused from one item to the next.
  MetaString keyText;
  MetaString valueText;
  // What keyText holds: the key of keyItems[keyLevel..builtLevel], where
  // the name of keyItems[i] starts after keyLengths[i] bytes; keyLevel is -1
  // when keyText holds no usable key.
  int keyLevel = -1;
  int builtLevel = -1;
  const Metadata* keyItems[MaxLevels] = {};
  std::size_t keyLengths[MaxLevels] = {};
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_
