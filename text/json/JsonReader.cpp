// JSON loads, and the reader that reports errors.
//
// A load tries the fast path first (JsonFastReader.cpp). When that fails,
// the load runs again here on RapidJSON's SAX reader, which gives what error
// reports need: iterative parsing (no recursion at any depth), numbers as
// written, UTF-8 validation and the offset where the input went wrong. Both
// drive the same mapping (JsonMapping.h), so they build the same tree.
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Internal.h"
#include "Layout.h"
#include "json/Json.h"
#include "json/JsonMapping.h"

namespace xemetadata {
namespace detail {

namespace {

// RapidJSON's own allocator hands a null block on to the reader's stack,
// which then writes through it; this one throws instead, so that memory
// running out inside the reader is an error result like everywhere else.
class ThrowingAllocator {
 public:
  [[maybe_unused]] static const bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void* Realloc(void* original, std::size_t, std::size_t size) {
    if (size == 0) {
      std::free(original);
      return nullptr;
    }
    // On failure the original block stays with its owner, who frees it.
    void* block = std::realloc(original, size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  static void Free(void* block) { std::free(block); }
};

using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>,
                                        ThrowingAllocator>;

// A RapidJSON input stream over a view, ending at its end; `skip` bytes
// at its start (a byte-order mark) are passed over but counted.
class ViewStream {
 public:
  typedef char Ch;
  ViewStream(const char* begin, const char* end, std::size_t skip = 0)
      : begin_(begin), at_(begin + skip), end_(end) {}
  Ch Peek() const { return at_ != end_ ? *at_ : '\0'; }
  Ch Take() { return at_ != end_ ? *at_++ : '\0'; }
  std::size_t Tell() const { return static_cast<std::size_t>(at_ - begin_); }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  const char* begin_;
  const char* at_;
  const char* end_;
};

// True for what stands between two tokens: white space and punctuation.
bool Between(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case ',':
    case ':':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// RapidJSON's events, with the offset of each token, handed to the mapping.
class Handler {
 public:
  Handler(std::string_view text, const ViewStream& stream, JsonMapping* mapping)
      : text_(text),
        stream_(stream),
        mapping_(mapping),
        last_end_(stream.Tell()) {}

  bool Null() { return Next(mapping_->Null(TokenStart())); }
  bool Bool(bool b) { return Next(mapping_->Bool(b, TokenStart())); }
  // Numbers arrive as RawNumber only.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  // The number's text is taken from the input itself: a reread of a copy
  // with huge numbers tamed (see LoadJson) hands the reader other digits.
  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    const std::size_t start = TokenStart();
    return Next(
        mapping_->Number(text_.substr(start, stream_.Tell() - start), start));
  }
  // RapidJSON does not say whether a string held an escape, but every
  // escape is longer than what it stands for: the token, which ends where
  // the reader is, is longer than the text and its quotes exactly then.
  bool String(const char* text, rapidjson::SizeType length, bool) {
    const std::size_t start = TokenStart();
    return Next(mapping_->String(std::string_view(text, length), start,
                                 Escaped(start, length)));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::size_t start = TokenStart();
    return Next(mapping_->Key(std::string_view(text, length), start,
                              Escaped(start, length)));
  }
  bool StartObject() { return Next(mapping_->OpenObject(Bracket())); }
  bool StartArray() { return Next(mapping_->OpenArray(Bracket())); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // Where the token after the last one handled starts.
  std::size_t TokenStart() const {
    std::size_t at = last_end_;
    while (at < text_.size() && Between(text_[at])) ++at;
    return at;
  }

 private:
  // Notes where the token just handled ended: the next one starts after
  // white space and punctuation from here.
  bool Next(bool go_on) {
    last_end_ = stream_.Tell();
    return go_on;
  }
  bool Close() {
    mapping_->Close();
    return Next(true);
  }
  bool Escaped(std::size_t start, std::size_t length) const {
    return stream_.Tell() - start != length + 2;
  }
  // The offset of the bracket of an object or array: the reader calls
  // StartObject and StartArray just before or just after taking it.
  std::size_t Bracket() const {
    std::size_t open = stream_.Tell();
    if (open >= text_.size() || (text_[open] != '{' && text_[open] != '[')) {
      --open;
    }
    return open;
  }

  std::string_view text_;
  const ViewStream& stream_;
  JsonMapping* mapping_;
  std::size_t last_end_;
};

// Finds the line of the first key of one object that meets a name: reads
// from the object's '{' and watches the keys at its own level.
class KeyFinder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, KeyFinder> {
 public:
  KeyFinder(std::string_view text, const ViewStream& stream,
            std::string_view name)
      : text_(text), stream_(stream), name_(name) {}
  bool Default() { return true; }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
  bool StartObject() { return ++depth_, true; }
  bool StartArray() { return ++depth_, true; }
  bool EndObject(rapidjson::SizeType) { return --depth_ > 0; }
  bool EndArray(rapidjson::SizeType) { return --depth_ > 0; }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1 && SameName(std::string_view(text, length), name_)) {
      // A key holds no line break: its end is on its line.
      line_ = LocationOf(text_, stream_.Tell()).line;
      return false;
    }
    return true;
  }
  std::uint64_t line() const { return line_; }

 private:
  std::string_view text_;
  const ViewStream& stream_;
  std::string_view name_;
  int depth_ = 0;
  std::uint64_t line_ = 0;
};

// The lines of earlier keys, read again from the bytes the reader parsed
// (the input or its copy with huge numbers tamed, which has the same lines).
class EarlierKeys final : public JsonMapping::KeyLines {
 public:
  explicit EarlierKeys(std::string_view input) : input_(input) {}
  std::uint64_t Find(std::size_t open, std::string_view name) const override {
    ViewStream stream(input_.data() + open, input_.data() + input_.size());
    // Offsets of the nested stream count from `open`.
    KeyFinder finder(input_.substr(open), stream, name);
    Reader reader;
    reader.Parse<rapidjson::kParseIterativeFlag |
                 rapidjson::kParseNumbersAsStringsFlag |
                 rapidjson::kParseStopWhenDoneFlag>(stream, finder);
    return finder.line() == 0
               ? 0
               : finder.line() + LocationOf(input_, open).line - 1;
  }

 private:
  std::string_view input_;
};

// Plain words for RapidJSON's error codes; `at` is the byte where it
// stopped.
std::string Message(rapidjson::ParseErrorCode code, unsigned char at,
                    bool at_end) {
  using namespace rapidjson;
  switch (code) {
    case kParseErrorDocumentEmpty:
      return "the input holds no JSON value";
    case kParseErrorDocumentRootNotSingular:
      return "unexpected text after the JSON value";
    case kParseErrorValueInvalid:
      return at_end ? "expected a value before the end of the input"
                    : "expected a value (an object, array, string, number, "
                      "true, false or null)";
    case kParseErrorObjectMissName:
      return "expected an object key in double quotes";
    case kParseErrorObjectMissColon:
      return "expected ':' after an object key";
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return "expected ',' or '}' after an object member";
    case kParseErrorArrayMissCommaOrSquareBracket:
      return "expected ',' or ']' after an array element";
    case kParseErrorStringUnicodeEscapeInvalidHex:
      return "expected four hex digits after \\u";
    case kParseErrorStringUnicodeSurrogateInvalid:
      return kHalfSurrogate;
    case kParseErrorStringEscapeInvalid:
      if (at < 0x20) {
        return "a control character in a string (write it as an escape such "
               "as \\n or \\u0001)";
      }
      return "unknown escape in a string";
    case kParseErrorStringMissQuotationMark:
      return "a string is not closed before the end of the input";
    case kParseErrorStringInvalidEncoding:
      return "the input is not valid UTF-8";
    case kParseErrorNumberTooBig:
      return "a number is too big";
    case kParseErrorNumberMissFraction:
      return "expected a digit after '.' in a number";
    case kParseErrorNumberMissExponent:
      return "expected a digit in a number's exponent";
    default:
      return "not valid JSON";
  }
}

// One pass of the reader over input[skip, stop), where `input` is `text` or
// its copy with huge numbers tamed. *too_big: the reader refused a number
// as too big (the answer is then empty).
Result Parse(std::string_view text, std::string_view input, std::size_t skip,
             std::size_t stop, const LoadOptions& options, LoadedTree* loaded,
             bool* too_big) {
  ViewStream stream(input.data(), input.data() + stop, skip);
  const EarlierKeys earlier_keys(input.substr(0, stop));
  JsonMapping mapping(text, options, loaded, kJsonMaxDepth, &earlier_keys);
  Handler handler(text, stream, &mapping);
  Reader reader;
  const rapidjson::ParseResult parsed =
      reader.Parse<rapidjson::kParseIterativeFlag |
                   rapidjson::kParseNumbersAsStringsFlag |
                   rapidjson::kParseValidateEncodingFlag>(stream, handler);
  switch (mapping.stop()) {
    case JsonMapping::Stop::kOutOfMemory:
      return OutOfMemory(Format::kJson);
    case JsonMapping::Stop::kBadInput:
      return std::move(mapping.error());
    case JsonMapping::Stop::kNone:
      break;
  }
  if (!parsed.IsError()) {
    // The reader takes NUL for the end of its input.
    if (stop < text.size()) {
      return SyntaxError(Format::kJson, text, stop, "a NUL byte in the input");
    }
    mapping.Finish();
    return Result();
  }
  std::size_t offset = parsed.Offset();
  if (parsed.Code() == rapidjson::kParseErrorNumberTooBig) {
    *too_big = true;
    return Result();
  }
  if (offset >= stop && stop < text.size()) {
    return SyntaxError(Format::kJson, text, stop, "a NUL byte in the input");
  }
  // A bad literal is shown where it starts, not where it went wrong.
  if (parsed.Code() == rapidjson::kParseErrorValueInvalid) {
    offset = std::min(offset, handler.TokenStart());
  }
  const unsigned char at =
      offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0;
  return SyntaxError(Format::kJson, text, offset,
                     Message(parsed.Code(), at, offset >= text.size()));
}

// How many layout entries a text can need at most: one for the top-level
// value and one for each member or element, each of which follows an
// opening bracket or a comma (commas and brackets in strings make it more).
std::size_t EntriesAtMost(std::string_view text) {
  std::size_t marks = 1;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen byte counters, each taking at most 255 matches before they are
  // summed.
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i bracket = _mm_set1_epi8('[');
  const __m128i brace = _mm_set1_epi8('{');
  while (at + 16 <= text.size()) {
    __m128i counts = _mm_setzero_si128();
    for (int round = 0; round < 255 && at + 16 <= text.size();
         ++round, at += 16) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      const __m128i hits =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, comma),
                       _mm_or_si128(_mm_cmpeq_epi8(bytes, bracket),
                                    _mm_cmpeq_epi8(bytes, brace)));
      // A hit is -1: subtracting it counts one.
      counts = _mm_sub_epi8(counts, hits);
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    marks +=
        static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
        static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; at < text.size(); ++at) {
    const char c = text[at];
    marks += c == ',' || c == '[' || c == '{';
  }
  return marks;
}

// Starts a load again: a fresh store, and a layout record that holds only
// the target's entry.
bool StartAgain(LoadedTree* loaded) {
  if (LayoutRecord* record = loaded->layout()) {
    record->entries.resize(1);
    record->entries[0] = LayoutEntry{0, 0, 0, 0, 0, 0, kMakesItem, 0};
  }
  return loaded->Reset();
}

}  // namespace

bool& JsonFastPathEnabled() {
  static bool enabled = true;
  return enabled;
}

Result LoadJson(std::string_view text, const LoadOptions& options,
                LoadedTree* loaded) {
  // A UTF-8 byte-order mark may start the text; readers may pass over it
  // (RFC 8259), and offsets count it.
  const std::size_t skip = HasByteOrderMark(text) ? 3 : 0;
  if (LayoutRecord* record = loaded->layout()) {
    // Room for every entry at once: a vector that grew would write them
    // all again, into memory not yet touched.
    record->entries.reserve(EntriesAtMost(text));
  }
  const FastLoad fast = JsonFastPathEnabled()
                            ? LoadJsonFast(text, skip, options, loaded)
                            : FastLoad::kFailed;
  if (fast == FastLoad::kLoaded) return Result();
  if (fast == FastLoad::kOutOfMemory) return OutOfMemory(Format::kJson);
  if (!StartAgain(loaded)) return OutOfMemory(Format::kJson);
  // The reader takes NUL for the end of its input: it reads up to the first
  // one, and a NUL before the real end is an error of its own.
  const char* nul =
      static_cast<const char*>(std::memchr(text.data(), '\0', text.size()));
  const std::size_t stop = nul == nullptr
                               ? text.size()
                               : static_cast<std::size_t>(nul - text.data());
  bool too_big = false;
  Result result = Parse(text, text, skip, stop, options, loaded, &too_big);
  if (!too_big) return result;
  // Rare: RapidJSON refuses numbers beyond a double's range even when
  // asked for their text (see RapidJsonNumbers.cpp). Such inputs are read
  // again from a copy with those numbers tamed; values still come from the
  // input.
  const std::string copy = TameHugeNumbers(text.substr(0, stop));
  if (!StartAgain(loaded)) return OutOfMemory(Format::kJson);
  too_big = false;
  result = Parse(text, copy, skip, stop, options, loaded, &too_big);
  if (too_big) {
    return SyntaxError(Format::kJson, text, stop, "a number is too big");
  }
  return result;
}

}  // namespace detail
}  // namespace xemetadata
