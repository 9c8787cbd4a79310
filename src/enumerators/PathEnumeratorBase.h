// PathEnumeratorBase: what the flat and the deep value walks share.
//
// It keeps the normalised start path (at the head of its key buffer), the
// walk's position (`level`, `trail`) and the item last yielded (`current`),
// builds keys, and implements every operation of PathEnumerator but Next and
// Advance, which PathWalk adds for a walk class (with the walk's own moves).
//
// The walk reads the store's items directly (MetadataItem), without a
// virtual call per link or text: every item of a store is made by it.
#ifndef XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_
#define XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_

#include <cstddef>
#include <new>

#include "XEMetadata/MetaString.h"
#include "XEMetadata/PathEnumerator.h"
#include "enumerators/ShortCopy.h"
#include "store/MetadataItem.h"

namespace xemeta {

class PathEnumeratorBase : public PathEnumerator {
 public:
  static constexpr int MaxLevels = 10;

  unsigned GetValueSize() override;
  bool GetKey(MetaString& key) override;
  bool GetKey(unsigned size, char* buffer) override;
  bool GetValue(MetaString& value) override;
  bool GetValue(unsigned size, char* buffer) override;

  // Replaces `out` with the start path followed by "\" and the name of trail[i]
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

  // Next's work once the walk picked `item` (null at the end): completes the
  // key and copies both texts out. When memory runs out it answers null,
  // leaves the caller's texts alone and has the next call answer the same
  // item: TakeRetry then answers true.
  const Metadata* Deliver(const Metadata* item, MetaString& key,
                          MetaString& value) {
    if (item == nullptr) return nullptr;
    if (level < keyFrom) {
      // The start item itself: its key is the start path.
      const ItemText& text = current->ValueText();
      return CopyOut(item, nullptr, 0, ends[keyFrom], text.c_str(), text.size(),
                     key, value);
    }
    if (fresh < level && !CompleteKey(level - 1)) return Retry();
    return CopyOut(current, ends[level], key, value);
  }
  // Deliver for `item`, just placed at `level` (at least keyFrom), when the
  // key buffer holds the levels above it, which end at `above`.
  const Metadata* CopyOut(const MetadataItem* item, std::size_t above,
                          MetaString& key, MetaString& value) {
    const ItemText& name = item->NameText();
    const ItemText& text = item->ValueText();
    return CopyOut(item, name.c_str(), name.size(), above, text.c_str(),
                   text.size(), key, value);
  }
  const Metadata* Deliver(const Metadata* item, char* key, unsigned keySize,
                          char* value, unsigned valueSize);
  bool TakeRetry() {
    if (!retryCurrent) return false;
    retryCurrent = false;
    return true;
  }

  // True when the key buffer holds the key's part for the levels above
  // `at` (at least keyFrom); that part ends at KeyAbove(at).
  bool HasKeyAbove(int at) const { return fresh >= at; }
  std::size_t KeyAbove(int at) const { return ends[at]; }

  // Puts `item` at depth `at` of the trail. Every move of the walk goes
  // through here; the key buffer takes the item's name when the walk next
  // answers an item below it.
  void Place(int at, const MetadataItem* item) {
    trail[at] = item;
    if (at < fresh) fresh = at;
  }

  int level = -1;                         // depth of the position; -1: none
  const MetadataItem* current = nullptr;  // last item yielded by Advance
  const MetadataItem* trail[MaxLevels] = {};

 private:
  const Metadata* Retry() {
    retryCurrent = true;
    return nullptr;
  }
  // Writes the key, the first `above` bytes of the key buffer followed by a
  // backslash and the `nameSize` bytes at `name` (none when `name` is
  // null), and the value into the caller's texts. The name's bytes come
  // from the item, not from the buffer, so that no byte is read back just
  // after it was written.
  const Metadata* CopyOut(const Metadata* item, const char* name,
                          std::size_t nameSize, std::size_t above,
                          const char* valueBytes, std::size_t valueSize,
                          MetaString& key, MetaString& value) {
    const std::size_t keySize = name != nullptr ? above + 1 + nameSize : above;
    const char* const keyBytes = keyText;
    // Room for both texts first, so that a failure leaves the caller's
    // alone; once there, the copies cannot fail. A text as long as the last
    // one (siblings' keys, mostly) has its room already.
    if ((key.size() != keySize || value.size() != valueSize) &&
        !MakeRoom(key, keySize, value, valueSize)) {
      return Retry();
    }
    char* const out = &key[0];
    shortcopy::Copy(out, keyBytes, above);
    if (name != nullptr) {
      out[above] = '\\';
      shortcopy::Copy(out + above + 1, name, nameSize);
    }
    shortcopy::Copy(&value[0], valueBytes, valueSize);
    return item;
  }
  // Appends to the key buffer the names of the levels from `fresh` to
  // `last`, growing it as needed; false when it cannot grow (what it holds
  // stays usable).
  bool CompleteKey(int last);
  // Gives `key` and `value` their new sizes, or leaves both alone and
  // answers false when memory runs out.
  static bool MakeRoom(MetaString& key, std::size_t keySize, MetaString& value,
                       std::size_t valueSize);

  // The first level whose item's name is part of a key.
  const int keyFrom;
  // Set when Next could not copy the current item's texts: the next call
  // answers the same item instead of advancing.
  bool retryCurrent = false;

  // The key buffer: keyRoom usable bytes at keyText (keyStorage's). Its
  // first ends[fresh] bytes are the start path and, for each level i from
  // keyFrom to fresh - 1, a backslash and the name of trail[i], which end at
  // ends[i + 1]; ends[keyFrom] is the length of the start path. It grows and
  // shrinks at its end only, as the walk moves: a move to a sibling or a
  // child drops the names from that depth on, a move up keeps all, and the
  // names are appended again when a key needs them.
  MetaString keyStorage;
  char* keyText = nullptr;
  std::size_t keyRoom = 0;
  int fresh;
  std::size_t ends[MaxLevels + 1] = {};
};

// Keeps a walk's rarer moves out of its Next, so that the common step stays
// short and inline there.
#if defined(__GNUC__)
#define XEMETADATA_OUT_OF_LINE __attribute__((noinline))
#else
#define XEMETADATA_OUT_OF_LINE
#endif

// Next and Advance for the walk class `Walk`, calling its NextSibling (the
// common move, inline) and Resume (every other move) directly: Walk derives
// from PathWalk<Walk> and is final. NextSibling(keyed) makes the move only
// when it is common and, when `keyed`, the key buffer holds the part above
// the item (HasKeyAbove); else it answers null and changes nothing.
template <class Walk>
class PathWalk : public PathEnumeratorBase {
 public:
  const Metadata* Next(MetaString& key, MetaString& value) final {
    const Metadata* item;
    if (TakeRetry()) {
      item = current;
    } else {
      const MetadataItem* sibling = self().Walk::NextSibling(true);
      if (sibling != nullptr) {
        return CopyOut(sibling, KeyAbove(level), key, value);
      }
      item = self().Walk::Resume();
    }
    return Deliver(item, key, value);
  }
  const Metadata* Next(char* key, unsigned keySize, char* value,
                       unsigned valueSize) final {
    return Deliver(Pick(), key, keySize, value, valueSize);
  }
  const Metadata* Advance() final { return Move(); }

 protected:
  using PathEnumeratorBase::PathEnumeratorBase;

 private:
  Walk& self() { return *static_cast<Walk*>(this); }
  // The walk's next item: Walk::NextSibling makes the common move inline,
  // Walk::Resume every other.
  const Metadata* Move() {
    const MetadataItem* sibling = self().Walk::NextSibling(false);
    return sibling != nullptr ? sibling : self().Walk::Resume();
  }
  // The item to answer: the current one again after a failure, else the
  // walk's next.
  const Metadata* Pick() { return TakeRetry() ? current : Move(); }
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_ENUMERATORS_PATH_ENUMERATOR_BASE_H_
