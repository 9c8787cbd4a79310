// JSON inside the library. LoadJson and SaveJson, which the entry points
// call, are declared with the other formats in Internal.h; this header holds
// what the JSON files share among themselves (and what tests reach).
//
// The folder, in the order a load and a save run:
//   JsonReader.cpp       LoadJson: tries JsonFastReader.cpp, and on any
//                        failure reads again on RapidJSON's SAX reader,
//                        which finds the line, column and reason of errors
//   JsonFastReader.cpp   the fast path: a reader of its own that checks the
//                        text in one pass and needs no buffers
//   JsonMapping.h/.cpp   the one mapping from both readers' parse events to
//                        the tree: keys, values, containers, duplicate keys
//   RapidJsonNumbers.cpp how RapidJSON is made to read numbers beyond a
//                        double's range
//   JsonWriter.h/.cpp    SaveJson, and the pieces of JSON text that the
//                        save of a recorded text writes too
//   JsonLayout.cpp       SaveJsonWithLayout: a recorded text written back
//                        with the tree's changes
#ifndef XEMETADATA_TEXT_JSON_JSON_H_
#define XEMETADATA_TEXT_JSON_JSON_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Internal.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define XEMETADATA_JSON_SSE2 1
#endif

namespace xemetadata {
namespace detail {

// The kinds of the layout entries of JSON texts (LayoutEntry::kind): the
// JSON type of the member's or element's value in the low bits, and whether
// its key or its string value held an escape. The name span is the key's
// token, quotes included (empty for array elements and the top-level
// value); the value span is the value's token (a string's quotes included),
// for an object or array from its opening bracket to past its closing one.
enum JsonEntry : std::uint8_t {
  kJsonString = 1,
  kJsonNumber = 2,
  kJsonTrue = 3,
  kJsonFalse = 4,
  kJsonNull = 5,
  kJsonObject = 6,
  kJsonArray = 7,
  kJsonTypeBits = 7,
  kJsonNameEscaped = 0x10,
  kJsonValueEscaped = 0x20,
};

// How deep objects and arrays may nest. Both readers are iterative, so the
// limit only bounds memory.
inline constexpr std::size_t kJsonMaxDepth = 1000000;

// The fast path of JSON loads. kFailed: the input may be wrong in any way;
// the caller starts again on the path that reports errors.
enum class FastLoad { kLoaded, kFailed, kOutOfMemory };
// The first `skip` bytes of the text (a byte-order mark) are passed over.
FastLoad LoadJsonFast(std::string_view text, std::size_t skip,
                      const LoadOptions& options, LoadedTree* loaded);
// Whether JSON loads take the fast path first (true unless a test compares
// the two paths).
bool& JsonFastPathEnabled();

// True when `s` (unescaped JSON text, otherwise valid UTF-8) holds a UTF-16
// surrogate: a \u escape of half a pair, which some readers let through.
bool HoldsSurrogate(std::string_view s);

// The number of trailing zero bits of `bits` (not 0).
inline unsigned CountTrailingZeros(unsigned bits) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctz(bits));
#else
  unsigned n = 0;
  while ((bits & 1u) == 0) {
    bits >>= 1;
    ++n;
  }
  return n;
#endif
}

// Copies n bytes (fewer than 16) from `from` to `to`, past which it
// answers: in two moves of a fixed size that overlap, without a call.
inline char* CopyUnder16(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return to + n;
}

// As CopyUnder16, for up to 32 bytes.
inline char* CopyUpTo32(char* to, const char* from, std::size_t n) {
  if (n < 16) return CopyUnder16(to, from, n);
  std::memcpy(to, from, 16);
  std::memcpy(to + n - 16, from + n - 16, 16);
  return to + n;
}

// Copies n bytes, past which it answers; the short runs that most names and
// values are take no call.
inline char* CopyBytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
    return to + n;
  }
  return CopyUpTo32(to, from, n);
}

#if defined(XEMETADATA_JSON_SSE2)
// The bytes of a block that a JSON string cannot hold as they are ('"',
// '\\', control bytes), and in *high those from 0x80 up, as bit masks.
inline unsigned JsonSpecialBytes(__m128i bytes, unsigned* high) {
  const __m128i control =
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i special =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                   control);
  *high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// The first byte at or after `p` (up to `end`) that a JSON string cannot
// hold as it is: '"', '\\' or a control byte; `end` when none. Sets *wide
// when a byte of a multi-byte UTF-8 sequence (0x80 and up) lies on the way.
// With kCopy, the bytes before the one answered are copied to `to` on the
// way (and up to 15 after it, which the caller has room for and writes
// over); without, `to` is not used. Readers and writers of strings scan
// with it, 16 or 32 bytes at a time where the processor has SSE2.
#if defined(XEMETADATA_JSON_SSE2)
// Of a block at `p` whose stopping bytes are the bits of `found` and whose
// bytes from 0x80 up those of `high`: the first stopping byte, or null when
// none; sets *wide when a high byte lies before it.
inline const char* FirstStop(const char* p, unsigned found, unsigned high,
                             bool* wide) {
  if (found != 0) high &= found ^ (found - 1);  // only the bytes before it
  if (high != 0) *wide = true;
  return found != 0 ? p + CountTrailingZeros(found) : nullptr;
}
#endif

template <bool kCopy>
inline const char* ScanJsonString(const char* p, const char* end, char* to,
                                  bool* wide) {
#if defined(XEMETADATA_JSON_SSE2)
  if (!kCopy) {
    // 32 bytes a step where nothing is copied (the reader): most keys and
    // many values end within the first, so the loop's exit is taken the
    // same way nearly every time.
    while (end - p >= 32) {
      unsigned high_low = 0;
      unsigned high_up = 0;
      const unsigned found =
          JsonSpecialBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           &high_low) |
          JsonSpecialBytes(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
              &high_up)
              << 16;
      if (const char* stop =
              FirstStop(p, found, high_low | high_up << 16, wide)) {
        return stop;
      }
      p += 32;
    }
  }
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    unsigned high;
    const unsigned found = JsonSpecialBytes(bytes, &high);
    if (const char* stop = FirstStop(p, found, high, wide)) return stop;
    p += 16;
    if (kCopy) to += 16;
  }
  if (kCopy && p != end) {
    // The last bytes, and short texts, in a block of their own filled out
    // with a byte that ends nothing (for the writer: a copy is made of them
    // anyway).
    const std::size_t left = static_cast<std::size_t>(end - p);
    alignas(16) char block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_set1_epi8('a'));
    CopyUnder16(block, p, left);
    CopyUnder16(to, p, left);
    const __m128i bytes =
        _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    unsigned high;
    const unsigned found = JsonSpecialBytes(bytes, &high);
    if (const char* stop = FirstStop(p, found, high, wide)) return stop;
    return end;
  }
#endif
  // Eight bytes at a time (SWAR): a byte below 0x20 or from 0x80 up, '"' or
  // '\\' shows as its high bit set in `special`.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t quote = bytes ^ (kOnes * '"');
    const std::uint64_t backslash = bytes ^ (kOnes * '\\');
    const std::uint64_t special = ((bytes - kOnes * 0x20) & ~bytes) |
                                  ((quote - kOnes) & ~quote) |
                                  ((backslash - kOnes) & ~backslash) | bytes;
    if ((special & kHighs) != 0) break;  // the byte is found below
    if (kCopy) {
      std::memcpy(to, &bytes, 8);
      to += 8;
    }
    p += 8;
  }
  // The rest, and short texts, byte by byte: 1 ends the run, 2 is wide.
  static constexpr struct Classes {
    unsigned char of[256] = {};
    constexpr Classes() {
      for (int c = 0; c < 0x20; ++c) of[c] = 1;
      of[static_cast<unsigned char>('"')] = 1;
      of[static_cast<unsigned char>('\\')] = 1;
      for (int c = 0x80; c < 0x100; ++c) of[c] = 2;
    }
  } kClasses;
  for (; p != end; ++p) {
    const unsigned char c = kClasses.of[static_cast<unsigned char>(*p)];
    if (c != 0) {
      if (c == 1) return p;
      *wide = true;
    }
    if (kCopy) *to++ = *p;
  }
  return p;
}

// ScanJsonString without the copy.
inline const char* JsonStringRun(const char* p, const char* end, bool* wide) {
  return ScanJsonString<false>(p, end, nullptr, wide);
}

// The first byte at or after `p` (up to `end`) that is no decimal digit;
// `end` when all are. Numbers' digits are scanned with it, 16 bytes at a
// time where the processor has SSE2 and 16 are left, else 8 at a time.
inline const char* JsonDigitsEnd(const char* p, const char* end) {
#if defined(XEMETADATA_JSON_SSE2)
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes from 0x80 up compare as negative, so as no digit.
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                      _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const unsigned other =
        static_cast<unsigned>(_mm_movemask_epi8(digit)) ^ 0xFFFFu;
    if (other != 0) return p + CountTrailingZeros(other);
    p += 16;
  }
#endif
  // Eight digits at a time (SWAR): a byte is a digit when its high nibble is
  // 3 and its low nibble plus 6 stays below 16; any other byte leaves its
  // high bit set in the answer.
  const auto others = [](const char* at) {
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    std::uint64_t bytes;
    std::memcpy(&bytes, at, 8);
    const std::uint64_t wrong =
        ((bytes & kHighNibbles) ^ 0x3030303030303030u) |
        (((bytes & ~kHighNibbles) + 0x0606060606060606u) & kHighNibbles);
    return (((wrong & kLow7) + kLow7) | wrong) & ~kLow7;
  };
  while (end - p >= 8) {
    if (others(p) != 0) break;
    p += 8;
  }
  while (p != end && static_cast<unsigned char>(*p - '0') < 10) ++p;
  return p;
}

// The end of the JSON number (RFC 8259's grammar) that starts at `p`,
// reading no further than `end`; null when no number starts there. What
// follows the number is not looked at.
inline const char* JsonNumberEnd(const char* p, const char* end) {
  const auto digit = [end](const char* at) {
    return at != end && *at >= '0' && *at <= '9';
  };
  if (p != end && *p == '-') ++p;
  if (!digit(p)) return nullptr;
  if (*p++ != '0') p = JsonDigitsEnd(p, end);
  if (p != end && *p == '.') {
    if (!digit(++p)) return nullptr;
    p = JsonDigitsEnd(p + 1, end);
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digit(p)) return nullptr;
    p = JsonDigitsEnd(p + 1, end);
  }
  return p;
}

// The length of the well-formed UTF-8 sequence of a code point from U+0080
// up (no overlong form, no surrogate, nothing above U+10FFFF) that starts
// at `p`, reading no further than `end`; 0 when there is none.
inline std::size_t Utf8SequenceLength(const char* p, const char* end) {
  const auto byte = [p](std::size_t i) {
    return static_cast<unsigned char>(p[i]);
  };
  const std::size_t left = static_cast<std::size_t>(end - p);
  const auto follows = [&](std::size_t i) {
    return i < left && (byte(i) & 0xC0) == 0x80;
  };
  const unsigned char c = byte(0);
  if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    if (c == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    if (c == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// True when [p, end) is well-formed UTF-8. ASCII is passed over eight
// bytes at a time, and the three-byte sequences of most scripts beyond
// Latin are told apart in place; other sequences take Utf8SequenceLength.
inline bool IsUtf8(const char* p, const char* end) {
  const auto byte = [&p](std::size_t i) {
    return static_cast<unsigned char>(p[i]);
  };
  while (p != end) {
    if (byte(0) < 0x80) {
      ++p;
      while (end - p >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        if ((bytes & 0x8080808080808080u) != 0) break;
        p += 8;
      }
      continue;
    }
    // E1..EC and EE..EF, then two continuation bytes: a code point of
    // U+1000..U+CFFF or U+E000..U+FFFF, never overlong nor a surrogate.
    if (end - p >= 3 && static_cast<unsigned char>(byte(0) - 0xE1) < 0x0F &&
        byte(0) != 0xED && (byte(1) & 0xC0) == 0x80 &&
        (byte(2) & 0xC0) == 0x80) {
      p += 3;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// True when `s` is a number as JSON writes them: saves write such values
// bare.
bool IsJsonNumber(std::string_view s);

// A copy of `text` (JSON, possibly wrong) in which every number RapidJSON
// refuses as too big is replaced by a harmless one of the same length, so
// that every offset in the copy is the same in `text`; strings are left
// alone.
std::string TameHugeNumbers(std::string_view text);

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_JSON_JSON_H_
