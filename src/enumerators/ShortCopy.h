// Copies of the few bytes of names, values and keys, done inline: a walk
// makes two or three per item, and a library call costs more than the bytes.
#ifndef XEMETADATA_SRC_ENUMERATORS_SHORT_COPY_H_
#define XEMETADATA_SRC_ENUMERATORS_SHORT_COPY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xemeta {
namespace shortcopy {

// Sixteen bytes, moved as one.
struct Pair {
  std::uint64_t low, high;
};

// Copies `size` bytes, sizeof(Word) <= size <= 2 * sizeof(Word), as two
// words that may overlap.
template <class Word>
inline void CopyEnds(char* to, const char* from, std::size_t size) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// memcpy of `size` bytes; the two ranges do not overlap.
inline void Copy(char* to, const char* from, std::size_t size) {
  if (size <= 16) {
    if (size >= 8) {
      CopyEnds<std::uint64_t>(to, from, size);
    } else if (size >= 4) {
      CopyEnds<std::uint32_t>(to, from, size);
    } else if (size > 0) {
      // One to three bytes: the first, the middle and the last cover them.
      const char first = from[0], middle = from[size / 2],
                 last = from[size - 1];
      to[0] = first;
      to[size / 2] = middle;
      to[size - 1] = last;
    }
  } else if (size <= 32) {
    CopyEnds<Pair>(to, from, size);
  } else {
    std::memcpy(to, from, size);
  }
}

}  // namespace shortcopy
}  // namespace xemeta

#endif  // XEMETADATA_SRC_ENUMERATORS_SHORT_COPY_H_
