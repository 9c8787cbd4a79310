// Names compared and hashed with A-Z folded to a-z, eight bytes at a time.
//
// This is the folding of xeStrICmp: two names are equal exactly when
// xeStrICmp answers 0 for them, and names it calls equal hash alike. Path
// lookups run these inline on every component, where a call per byte of a
// name would cost more than the rest of the lookup.
#ifndef XEMETADATA_SRC_STORE_FOLDED_NAME_H_
#define XEMETADATA_SRC_STORE_FOLDED_NAME_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xemeta {
namespace folded {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Each byte of `word` with A-Z folded to a-z; other bytes unchanged.
inline std::uint64_t FoldWord(std::uint64_t word) {
  const std::uint64_t low = word & ~kHighBits;  // no carry between bytes
  const std::uint64_t atLeastA = low + kOnes * (0x80 - 'A');
  const std::uint64_t beyondZ = low + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t upper = atLeastA & ~beyondZ & ~word & kHighBits;
  return word | (upper >> 2);  // 0x80 >> 2 is the case bit 0x20
}

inline std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline std::uint32_t Load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The last 1 to 8 bytes of a text of `size` >= 1 bytes ending at `end`,
// read without touching a byte outside the text (overlapping reads are
// fine: both hashing and comparing see the same words for the same text).
inline std::uint64_t LoadTail(const char* end, std::size_t size) {
  if (size >= 8) return Load8(end - 8);
  if (size >= 4) {
    return Load4(end - size) | static_cast<std::uint64_t>(Load4(end - 4)) << 32;
  }
  const unsigned char* u = reinterpret_cast<const unsigned char*>(end - size);
  return u[0] | static_cast<std::uint64_t>(u[size / 2]) << 8 |
         static_cast<std::uint64_t>(u[size - 1]) << 16;
}

inline std::uint64_t Mix(std::uint64_t h) {
  h *= 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

// The hash of the folded `size` bytes at `text`.
inline std::uint32_t Hash(const char* text, std::size_t size) {
  std::uint64_t h = 0x2545f4914f6cdd1dULL ^ size;
  std::size_t left = size;
  for (; left > 8; left -= 8, text += 8) h = Mix(h ^ FoldWord(Load8(text)));
  if (left > 0) h = Mix(h ^ FoldWord(LoadTail(text + left, left)));
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

// True when the `size` bytes at a and at b are equal with A-Z folded.
inline bool Equal(const char* a, const char* b, std::size_t size) {
  std::size_t left = size;
  for (; left > 8; left -= 8, a += 8, b += 8) {
    if (FoldWord(Load8(a)) != FoldWord(Load8(b))) return false;
  }
  return left == 0 || FoldWord(LoadTail(a + left, left)) ==
                          FoldWord(LoadTail(b + left, left));
}

}  // namespace folded
}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_FOLDED_NAME_H_
