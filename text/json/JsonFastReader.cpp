// The fast path of JSON loads: one pass over the text that checks it as it
// goes and drives the mapping (JsonMapping.h), with no buffers for the whole
// input. It keeps only the stack of open containers, for strings that hold
// escapes their unescaped text, and under a kilobyte of guesses (below); a
// string without escapes reaches the mapping as a view of the input itself.
// So a load needs little memory beyond the input and the tree, and no copy
// of the input.
//
// Each step of a one-pass reader waits for the last: where a token starts is
// known only when the scan of the one before has ended. So the reader
// guesses: the blanks before a token as long as before the last token of
// that depth (a pretty-printed text's indentation), a key, a string value
// or a number as long as the last one in the same place. A guess is checked
// against the bytes it covers, and the reader goes on from it while the
// check is still being worked out; a wrong one costs the scan it would
// have made anyway (and a mispredicted branch).
//
// It answers only whether the text is JSON (RFC 8259: UTF-8, one value with
// white space around it), not where or why a text is wrong: on any failure
// the load runs again on RapidJSON's reader (JsonReader.cpp), which finds
// the line, the column and the reason. What the fast path gained is
// measured in benchmarks/text/notes.md.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Internal.h"
#include "json/Json.h"
#include "json/JsonMapping.h"

namespace xemetadata {
namespace detail {

namespace {

class FastReader {
 public:
  enum class End {
    kDone,      // the whole text was read and handed on
    kBadInput,  // the text is not JSON
    kStopped,   // the mapping stopped the read
  };

  // Reads text[start...]: `start` skips what precedes the JSON value (a
  // byte-order mark); offsets count from text's beginning.
  FastReader(std::string_view text, std::size_t start, JsonMapping* mapping)
      : begin_(text.data()),
        at_(text.data() + start),
        end_(text.data() + text.size()),
        mapping_(mapping) {}

  End Run() {
    SkipBlanks();
    for (;;) {
      // A value starts here.
      if (at_ == end_) return End::kBadInput;
      const std::size_t offset = Offset(at_);
      switch (*at_) {
        case '{':
          ++at_;
          if (!mapping_->OpenObject(offset)) return End::kStopped;
          SkipIndent(open_.size() + 1);
          if (at_ != end_ && *at_ == '}') {
            ++at_;
            mapping_->Close();
            break;
          }
          open_.push_back(kObject);
          if (End end = Member(); end != End::kDone) return end;
          continue;
        case '[':
          ++at_;
          if (!mapping_->OpenArray(offset)) return End::kStopped;
          SkipIndent(open_.size() + 1);
          if (at_ != end_ && *at_ == ']') {
            ++at_;
            mapping_->Close();
            break;
          }
          open_.push_back(kArray);
          continue;
        case '"': {
          std::string_view text;
          bool escaped = false;
          if (!String(&text, &escaped, &value_text_,
                      &value_guess_[GuessSlot(key_context_)])) {
            return End::kBadInput;
          }
          if (!mapping_->String(text, offset, escaped)) return End::kStopped;
          break;
        }
        case 't':
          if (!Word("true")) return End::kBadInput;
          if (!mapping_->Bool(true, offset)) return End::kStopped;
          break;
        case 'f':
          if (!Word("false")) return End::kBadInput;
          if (!mapping_->Bool(false, offset)) return End::kStopped;
          break;
        case 'n':
          if (!Word("null")) return End::kBadInput;
          if (!mapping_->Null(offset)) return End::kStopped;
          break;
        default: {
          const char* start = at_;
          if (!Number(&number_guess_[GuessSlot(key_context_)])) {
            return End::kBadInput;
          }
          if (!mapping_->Number(std::string_view(start, at_ - start), offset)) {
            return End::kStopped;
          }
        }
      }
      // After a value: the next member or element, or the ends of the
      // containers it closes.
      for (;;) {
        // Before a ',' (mostly nothing) or the end of the container, which
        // stands at the depth of the container's own key.
        SkipIndent(open_.empty() ? 0 : open_.size() - 1);
        if (open_.empty()) {
          return at_ == end_ ? End::kDone : End::kBadInput;
        }
        if (at_ == end_) return End::kBadInput;
        const char c = *at_++;
        const bool object = open_.back() == kObject;
        if (c == ',') {
          SkipIndent(open_.size());
          if (object) {
            if (End end = Member(); end != End::kDone) return end;
          }
          break;
        }
        if (c != (object ? '}' : ']')) return End::kBadInput;
        open_.pop_back();
        mapping_->Close();
      }
    }
  }

 private:
  static constexpr char kObject = 'o';
  static constexpr char kArray = 'a';

  std::size_t Offset(const char* at) const {
    return static_cast<std::size_t>(at - begin_);
  }

  // A member's key and the ':' after it, handed on; at_ then stands at the
  // member's value.
  End Member() {
    if (at_ == end_ || *at_ != '"') return End::kBadInput;
    const std::size_t offset = Offset(at_);
    std::string_view name;
    bool escaped = false;
    if (!String(&name, &escaped, &key_text_,
                &key_guess_[GuessSlot(key_context_ + open_.size())])) {
      return End::kBadInput;
    }
    // The next key's length is guessed from this one, and so is the
    // length of this member's value.
    key_context_ = static_cast<unsigned>(name.size()) * 263 +
                   (name.empty() ? 0 : static_cast<unsigned char>(name[0]));
    SkipBlanks();
    if (at_ == end_ || *at_ != ':') return End::kBadInput;
    ++at_;
    SkipBlanks();
    return mapping_->Key(name, offset, escaped) ? End::kDone : End::kStopped;
  }

  static bool IsBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
  }

  void SkipBlanks() {
    // Most runs are none or one space; a line break and its indentation
    // make the long ones. No byte above ' ' is blank.
    if (at_ == end_ || static_cast<unsigned char>(*at_) > ' ') return;
    if (!IsBlank(*at_)) return;
    ++at_;
    if (at_ != end_ && static_cast<unsigned char>(*at_) > ' ') return;
#if defined(XEMETADATA_JSON_SSE2)
    // 32 bytes a step: indentation of most lines ends within the first.
    while (end_ - at_ >= 32) {
      const unsigned other = NotBlank(at_) | NotBlank(at_ + 16) << 16;
      if (other != 0) {
        at_ += CountTrailingZeros(other);
        return;
      }
      at_ += 32;
    }
    if (end_ - at_ >= 16) {
      const unsigned other = NotBlank(at_);
      if (other != 0) {
        at_ += CountTrailingZeros(other);
        return;
      }
      at_ += 16;
    }
#endif
    while (at_ != end_ && IsBlank(*at_)) ++at_;
  }

  // SkipBlanks before a token at `depth` (1 in the outermost container):
  // where a line break and indentation stand before most tokens of a
  // depth, the run is as long as the one before a token of that depth was,
  // and checking that guess lets the reader go on before the run's end is
  // worked out.
  void SkipIndent([[maybe_unused]] std::size_t depth) {
    if (at_ == end_ || static_cast<unsigned char>(*at_) > ' ') return;
#if defined(XEMETADATA_JSON_SSE2)
    if (end_ - at_ >= 32) {
      const unsigned other = NotBlank(at_) | NotBlank(at_ + 16) << 16;
      unsigned char& guess = indent_[depth < kGuesses ? depth : 0];
      const unsigned want = 1u << guess;
      if ((other & (want | (want - 1))) == want) {
        at_ += guess;
        return;
      }
      if (other != 0) {
        guess = static_cast<unsigned char>(CountTrailingZeros(other));
        at_ += guess;
        return;
      }
      at_ += 32;
    }
#endif
    SkipBlanks();
  }

#if defined(XEMETADATA_JSON_SSE2)
  // The bytes of the 16 at `at` that are not blank, as a bit mask.
  static unsigned NotBlank(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // '\t' (0x09) and '\r' (0x0D) are the bytes that bit 0x04 makes 0x0D.
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                     _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x04)),
                                    _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(blank)) ^ 0xFFFFu;
  }
#endif

  // The string whose opening quote is at at_: its text (a view of the input
  // when it held no escape, else of *unescaped) and whether it held one.
  // at_ moves past the closing quote. Most strings hold neither an escape
  // nor a byte from 0x80 up: they are read here, inline, and the others on
  // the longer way. `*guess` is the length a string read here had when it
  // last stood where this one does (a member's value after the same key,
  // say): when the guess holds, the reader goes on from it before the
  // string's end is worked out.
  bool String(std::string_view* text, bool* escaped, std::string* unescaped,
              [[maybe_unused]] unsigned char* guess) {
    const char* start = at_ + 1;
#if defined(XEMETADATA_JSON_SSE2)
    if (end_ - start >= 32) {
      // '"', '\\', control bytes and those from 0x80 up end a plain string.
      const unsigned other = PlainStops(start) | PlainStops(start + 16) << 16;
      const std::size_t size = *guess;
      if ((other & ((1u << size) - 1)) == 0 && start[size] == '"') {
        *text = std::string_view(start, size);
        *escaped = false;
        at_ = start + size + 1;
        return true;
      }
      if (other != 0) {
        const unsigned end = CountTrailingZeros(other);
        if (start[end] == '"') {
          *guess = static_cast<unsigned char>(end);
          *text = std::string_view(start, end);
          *escaped = false;
          at_ = start + end + 1;
          return true;
        }
      }
    }
#endif
    bool wide = false;
    const char* p = JsonStringRun(start, end_, &wide);
    if (p != end_ && *p == '"' && !wide) {
      *text = std::string_view(start, static_cast<std::size_t>(p - start));
      *escaped = false;
      at_ = p + 1;
      return true;
    }
    return LongString(start, p, wide, text, escaped, unescaped);
  }

#if defined(XEMETADATA_JSON_SSE2)
  // The bytes of the 16 at `at` that are '"', '\\', control bytes or from
  // 0x80 up, as a bit mask: the signed compare finds the last two at once.
  static unsigned PlainStops(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                     _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
  }
#endif

  static std::size_t GuessSlot(unsigned context) {
    return (context * 0x9E3779B1u) >> (32 - kGuessBits);
  }

  // String past its first run [start, p), which ended in an escape, a
  // control byte or the end of the input, or held a byte from 0x80 up.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((noinline))
#endif
  bool
  LongString(const char* start, const char* p, bool wide,
             std::string_view* text, bool* escaped, std::string* unescaped) {
    if (p == end_) return false;
    if (*p == '"') {
      if (wide && !IsUtf8(start, p)) return false;
      *text = std::string_view(start, static_cast<std::size_t>(p - start));
      *escaped = false;
      at_ = p + 1;
      return true;
    }
    // From the first escape on, the text is copied as it is unescaped.
    unescaped->clear();
    const char* run = start;
    for (;;) {
      if (wide && !IsUtf8(run, p)) return false;
      unescaped->append(run, static_cast<std::size_t>(p - run));
      if (*p == '"') break;
      if (*p != '\\' || !Escape(&p, unescaped)) return false;  // or control
      run = p;
      wide = false;
      p = JsonStringRun(p, end_, &wide);
      if (p == end_) return false;
    }
    *text = *unescaped;
    *escaped = true;
    at_ = p + 1;
    return true;
  }

  // Four hex digits at p, as a number; false when they are not.
  bool Hex4(const char* p, unsigned* out) const {
    if (end_ - p < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = p[i];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      value = value << 4 | digit;
    }
    *out = value;
    return true;
  }

  // The escape at *p (its backslash), appended unescaped; *p moves past it.
  // Half a surrogate pair is refused: no UTF-8 text holds one.
  bool Escape(const char** p, std::string* out) const {
    const char* at = *p + 1;
    if (at == end_) return false;
    char plain;
    switch (*at) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        unsigned code = 0;
        if (!Hex4(at + 1, &code)) return false;
        at += 5;
        if (code >= 0xD800 && code <= 0xDBFF) {
          unsigned low = 0;
          if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u' ||
              !Hex4(at + 2, &low) || low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          at += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          return false;
        }
        AppendUtf8(code, out);
        *p = at;
        return true;
      }
      default:
        return false;
    }
    out->push_back(plain);
    *p = at + 1;
    return true;
  }

  static void AppendUtf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | code >> 6));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | code >> 12));
      out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | code >> 18));
      out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // true, false or null at at_ (`word` is its text); at_ moves past it.
  bool Word(const char* word) {
    const std::size_t size = std::strlen(word);
    if (static_cast<std::size_t>(end_ - at_) < size ||
        std::memcmp(at_, word, size) != 0) {
      return false;
    }
    at_ += size;
    return true;
  }

  // A number at at_; at_ moves past it. What follows is checked as what
  // may follow any value.
  // `*guess` is the length of the last number read where this one stands,
  // as for String: when the bytes that may make up numbers run as long,
  // and they are digits with a '-' before them and a '.' among them at
  // most, the reader goes on from there. Other numbers (with an exponent,
  // say) take JsonNumberEnd.
  bool Number([[maybe_unused]] unsigned char* guess) {
#if defined(XEMETADATA_JSON_SSE2)
    if (end_ - at_ >= 32) {
      unsigned digits_low = 0;
      unsigned digits_up = 0;
      const unsigned other = NotInNumber(at_, &digits_low) |
                             NotInNumber(at_ + 16, &digits_up) << 16;
      const unsigned digits = digits_low | digits_up << 16;
      const std::size_t size = *guess;
      const unsigned want = 1u << size;
      if ((other & (want | (want - 1))) == want && Plain(digits, size)) {
        at_ += size;
        return true;
      }
      if (other != 0) {
        const unsigned run = CountTrailingZeros(other);
        if (Plain(digits, run)) {
          *guess = static_cast<unsigned char>(run);
          at_ += run;
          return true;
        }
      }
    }
#endif
    const char* end = JsonNumberEnd(at_, end_);
    if (end == nullptr) return false;
    at_ = end;
    return true;
  }

  // True when the `size` bytes at at_ (all of them bytes numbers hold;
  // `digits` has a bit set for each digit) are a number without exponent:
  // an optional '-', then digits that start with 0 only when it is the
  // only one, then optionally '.' and digits.
  bool Plain(unsigned digits, std::size_t size) const {
    if (size == 0) return false;
    const unsigned mask = (1u << size) - 1;  // size < 32
    const unsigned minus = at_[0] == '-' ? 1u : 0u;
    // Digits start after the '-'; what else is there must be one '.' with
    // digits after it.
    const unsigned rest = ~digits & mask & ~minus;
    if (((digits & mask) >> minus & 1u) == 0) return false;
    if (rest != 0 && ((rest & (rest - 1)) != 0 || rest >= 1u << (size - 1) ||
                      at_[CountTrailingZeros(rest)] != '.')) {
      return false;
    }
    // No digit after a leading 0.
    return at_[minus] != '0' || ((digits & mask) >> (minus + 1) & 1u) == 0;
  }

#if defined(XEMETADATA_JSON_SSE2)
  // The bytes of the 16 at `at` that no number holds (a number holds digits,
  // '-', '+', '.', 'e' and 'E'), as a bit mask; *digits: the digits.
  static unsigned NotInNumber(const char* at, unsigned* digits) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Digits move to -128..-119, below every other byte.
    const __m128i digit = _mm_cmplt_epi8(
        _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
        _mm_set1_epi8(static_cast<char>(-128 + 10)));
    const __m128i sign =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    // 'e' and 'E' differ in bit 0x20 alone.
    const __m128i other =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')),
                     _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)),
                                    _mm_set1_epi8('e')));
    const __m128i in = _mm_or_si128(_mm_or_si128(digit, sign), other);
    *digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
    return static_cast<unsigned>(_mm_movemask_epi8(in)) ^ 0xFFFFu;
  }
#endif

  const char* begin_;
  const char* at_;
  const char* end_;
  JsonMapping* mapping_;
  std::vector<char> open_;  // kObject or kArray of every open container
  std::string key_text_;    // the last key that held an escape, unescaped
  std::string value_text_;  // the last string value that held one
  // SkipIndent's guesses of the blanks before a token, by its depth (0 for
  // the depths beyond); each below 32.
  static constexpr std::size_t kGuesses = 64;
  unsigned char indent_[kGuesses] = {};
  // String's and Number's guesses of lengths (each below 32): of keys, by
  // the key before and the depth; of string values, by their key; of
  // numbers, by their key and depth. key_context_ tells the last key.
  static constexpr unsigned kGuessBits = 8;
  unsigned char key_guess_[1u << kGuessBits] = {};
  unsigned char value_guess_[1u << kGuessBits] = {};
  unsigned char number_guess_[1u << kGuessBits] = {};
  unsigned key_context_ = 0;
};

}  // namespace

FastLoad LoadJsonFast(std::string_view text, std::size_t skip,
                      const LoadOptions& options, LoadedTree* loaded) {
  JsonMapping mapping(text, options, loaded, kJsonMaxDepth, nullptr);
  FastReader reader(text, skip, &mapping);
  switch (reader.Run()) {
    case FastReader::End::kDone:
      mapping.Finish();
      return FastLoad::kLoaded;
    case FastReader::End::kBadInput:
      break;
    case FastReader::End::kStopped:
      if (mapping.stop() == JsonMapping::Stop::kOutOfMemory) {
        return FastLoad::kOutOfMemory;
      }
      break;
  }
  return FastLoad::kFailed;
}

}  // namespace detail
}  // namespace xemetadata
