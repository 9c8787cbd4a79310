// JSON: the reader that reports errors, and saving.
//
// Loads try simdjson first (JsonFastPath.cpp, where the measurement that
// chose it is). When that fails, the load runs again here on RapidJSON's SAX
// reader, which gives what error reports need: iterative parsing (no
// recursion at any depth), numbers as written, UTF-8 validation and the
// offset where the input went wrong.
//
// The mapping: object members become children named by their keys, array
// elements children "0", "1", ...; strings and numbers (as written) become
// values, true/false "TRUE"/"FALSE", null an empty value.
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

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

constexpr char kHalfSurrogate[] = "a \\u escape holds half a surrogate pair";

// Containers may nest this deep; parsing and building are iterative, so the
// limit only bounds memory.
constexpr std::size_t kMaxDepth = 1000000;

// A RapidJSON input stream over a view, ending at its end.
class ViewStream {
 public:
  typedef char Ch;
  ViewStream(const char* begin, const char* end)
      : begin_(begin), at_(begin), end_(end) {}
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

class Builder {
 public:
  Builder(std::string_view text, const ViewStream& stream,
          const LoadOptions& options, LoadedTree* loaded)
      : text_(text),
        stream_(stream),
        options_(options),
        loaded_(loaded),
        progress_(options.progress, text.size()) {}

  // Set when a handler stopped the parse.
  bool failed() const { return failed_; }
  std::size_t next_token() const { return TokenStart(); }
  Error& error() { return error_; }

  bool Null() { return Scalar("", 0); }
  bool Bool(bool b) { return b ? Scalar("TRUE", 4) : Scalar("FALSE", 5); }
  // Numbers arrive as RawNumber only.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  // The number's text is taken from the input itself: a reread of a
  // sanitized copy (see LoadJson) hands the reader other digits.
  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    const std::size_t start = TokenStart();
    number_.assign(text_.data() + start, stream_.Tell() - start);
    return Scalar(number_.c_str(), number_.size());
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (std::memchr(text, '\0', length) != nullptr) {
      return Fail(TokenStart(), "a string holds U+0000 (texts end at NUL)");
    }
    if (HoldsSurrogate(std::string_view(text, length))) {
      return Fail(TokenStart(), kHalfSurrogate);
    }
    return Scalar(text, length);
  }
  bool StartObject() { return Open(false); }
  bool StartArray() { return Open(true); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::size_t start = TokenStart();
    if (std::memchr(text, '\0', length) != nullptr) {
      return Fail(start, "a key holds U+0000 (texts end at NUL)");
    }
    if (HoldsSurrogate(std::string_view(text, length))) {
      return Fail(start, kHalfSurrogate);
    }
    Frame& frame = frames_.back();
    const std::string_view name(text, length);
    bool created = false;
    Metadata* item =
        loaded_->FindOrAdd(frame.item, &frame.last, name, &created);
    if (item == nullptr) return OutOfMemoryFail();
    if (!created) {
      if (options_.on_duplicate == OnDuplicate::kError) {
        return Duplicate(item, name, start);
      }
      // The later member's content replaces the earlier one's.
      if (item->GetFirstChild() != nullptr) loaded_->ForgetOddNames();
      item->SetFirstChild(nullptr);
      if (!item->SetValue("")) return OutOfMemoryFail();
    }
    pending_ = item;
    Mark();
    return true;
  }

 private:
  struct Frame {
    Metadata* item;
    Metadata* last;  // its last child
    bool array;
    std::uint64_t count;  // elements so far, for arrays
    std::size_t open;     // offset of the '{' or '['
  };

  // The item the next value fills: the holder at the top, the pending
  // member's item in an object, a new element in an array.
  Metadata* Slot() {
    if (frames_.empty()) {
      loaded_->set_has_value();
      return loaded_->holder();
    }
    Frame& frame = frames_.back();
    if (!frame.array) return pending_;
    index_.assign(std::to_string(frame.count++));
    return loaded_->AddNew(frame.item, &frame.last, index_);
  }

  bool Scalar(const char* text, std::size_t length) {
    Metadata* item = Slot();
    if (item == nullptr) return OutOfMemoryFail();
    // Every text handed here ends in a NUL at `length`.
    if (length != 0 && !item->SetValue(text)) return OutOfMemoryFail();
    Mark();
    return true;
  }

  bool Open(bool array) {
    // The reader calls here just before or just after taking the bracket.
    std::size_t open = stream_.Tell();
    if (open >= text_.size() || (text_[open] != '{' && text_[open] != '[')) {
      --open;
    }
    if (frames_.size() >= kMaxDepth) {
      return Fail(open, "objects and arrays nest deeper than " +
                            std::to_string(kMaxDepth) + " levels");
    }
    Metadata* item = frames_.empty() ? loaded_->holder() : Slot();
    if (item == nullptr) return OutOfMemoryFail();
    frames_.push_back({item, nullptr, array, 0, open});
    Mark();
    return true;
  }

  bool Close() {
    frames_.pop_back();
    Mark();
    return true;
  }

  // Notes where the last token ended: the next one starts after white
  // space and punctuation from here.
  void Mark() {
    last_end_ = stream_.Tell();
    progress_.Tick(last_end_);
  }

  // Where the token after the last one handled starts.
  std::size_t TokenStart() const {
    std::size_t at = last_end_;
    while (at < text_.size() && std::strchr(" \t\r\n,:[]{}", text_[at]) &&
           text_[at] != '\0') {
      ++at;
    }
    return at;
  }

  bool Duplicate(Metadata* earlier, std::string_view key, std::size_t start) {
    const std::uint64_t earlier_line = EarlierKeyLine(earlier->GetName());
    std::string message = "keys \"" + EscapeText(earlier->GetName()) +
                          "\" (line " + std::to_string(earlier_line) +
                          ") and \"" + EscapeText(key) + "\" (line " +
                          std::to_string(LocationOf(text_, start).line) +
                          ") name the same item (names ignore letter case)";
    return Fail(start, std::move(message));
  }

  // The line of the earlier key: the current object is read again up to
  // here with a reader that only looks at its own members' keys.
  std::uint64_t EarlierKeyLine(std::string_view name) const;

  bool Fail(std::size_t offset, std::string message) {
    failed_ = true;
    error_ = SyntaxError(Format::kJson, text_, offset, std::move(message));
    return false;
  }
  bool OutOfMemoryFail() {
    failed_ = true;
    error_ = OutOfMemory(Format::kJson);
    return false;
  }

  std::string_view text_;
  const ViewStream& stream_;
  const LoadOptions& options_;
  LoadedTree* loaded_;
  Progress progress_;
  std::vector<Frame> frames_;
  Metadata* pending_ = nullptr;
  std::string number_;
  std::string index_;
  std::size_t last_end_ = 0;
  bool failed_ = false;
  Error error_;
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

std::uint64_t Builder::EarlierKeyLine(std::string_view name) const {
  const std::size_t open = frames_.back().open;
  ViewStream stream(text_.data() + open, text_.data() + text_.size());
  // Offsets of the nested stream count from `open`.
  KeyFinder finder(text_.substr(open), stream, name);
  Reader reader;
  reader.Parse<rapidjson::kParseIterativeFlag |
               rapidjson::kParseNumbersAsStringsFlag |
               rapidjson::kParseStopWhenDoneFlag>(stream, finder);
  return finder.line() == 0 ? 0
                            : finder.line() + LocationOf(text_, open).line - 1;
}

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

// True when the number at text[at] is valid JSON that the reader would
// refuse as too big (an exponent or an integer part of hundreds of digits);
// *end is set past the number.
bool IsHugeNumber(std::string_view text, std::size_t at, std::size_t* end) {
  auto digit = [&](std::size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  std::size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  if (!digit(i)) return *end = i, false;
  const std::size_t integer = i;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  bool huge = i - integer > 250;
  if (i < text.size() && text[i] == '.') {
    if (!digit(i + 1)) return *end = i, false;
    ++i;
    while (digit(i)) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t k = i + 1;
    const bool negative = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (!digit(k)) return *end = i, false;
    const std::size_t exponent = k;
    while (digit(k) && k - exponent < 4) ++k;
    const bool big =
        k - exponent >= 3 &&
        std::stoi(std::string(text.substr(exponent, k - exponent))) > 250;
    while (digit(k)) ++k;
    huge = huge || (!negative && (big || k - exponent > 3));
    i = k;
  }
  *end = i;
  return huge;
}

// A copy of `text` whose numbers the reader refuses as too big are written
// as harmless ones of the same length ("1.000..."); strings are left alone.
std::string Sanitized(std::string_view text) {
  std::string copy(text);
  bool in_string = false;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const char c = copy[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      if (IsHugeNumber(text, i, &end)) {
        copy[i] = '1';
        copy[i + 1] = '.';
        for (std::size_t k = i + 2; k < end; ++k) copy[k] = '0';
      }
      i = end - 1;
    }
  }
  return copy;
}

// One pass of the reader over text[0, stop) (or the same bytes of `input`).
Result Parse(std::string_view text, std::string_view input, std::size_t stop,
             const LoadOptions& options, LoadedTree* loaded, bool* too_big) {
  ViewStream stream(input.data(), input.data() + stop);
  Builder builder(text, stream, options, loaded);
  Reader reader;
  const rapidjson::ParseResult parsed =
      reader.Parse<rapidjson::kParseIterativeFlag |
                   rapidjson::kParseNumbersAsStringsFlag |
                   rapidjson::kParseValidateEncodingFlag>(stream, builder);
  if (builder.failed()) return std::move(builder.error());
  if (!parsed.IsError()) return Result();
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
    offset = std::min(offset, builder.next_token());
  }
  const unsigned char at =
      offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0;
  return SyntaxError(Format::kJson, text, offset,
                     Message(parsed.Code(), at, offset >= text.size()));
}

}  // namespace

Result LoadJson(std::string_view text, const LoadOptions& options,
                LoadedTree* loaded) {
#if defined(XEMETADATA_TEXT_SIMDJSON)
  const FastLoad fast = JsonFastPathEnabled()
                            ? LoadJsonFast(text, options, loaded)
                            : FastLoad::kFailed;
  if (fast == FastLoad::kLoaded) return Result();
  if (fast == FastLoad::kOutOfMemory) return OutOfMemory(Format::kJson);
  if (!loaded->Reset()) return OutOfMemory(Format::kJson);
#endif
  // The reader takes NUL for the end of its input: it reads up to the first
  // one, and a NUL before the real end is an error of its own.
  const char* nul =
      static_cast<const char*>(std::memchr(text.data(), '\0', text.size()));
  const std::size_t stop = nul == nullptr
                               ? text.size()
                               : static_cast<std::size_t>(nul - text.data());
  bool too_big = false;
  Result result = Parse(text, text, stop, options, loaded, &too_big);
  if (too_big) {
    // Rare: the reader refuses numbers beyond a double's range even when
    // asked for their text. Such inputs are read again from a copy with
    // those numbers tamed; the values still come from the input.
    const std::string copy = Sanitized(text.substr(0, stop));
    if (!loaded->Reset()) return OutOfMemory(Format::kJson);
    too_big = false;
    result = Parse(text, copy, stop, options, loaded, &too_big);
    if (too_big) {
      return SyntaxError(Format::kJson, text, stop, "a number is too big");
    }
  }
  if (!result.ok()) return result;
  if (nul != nullptr) {
    return SyntaxError(Format::kJson, text, stop, "a NUL byte in the input");
  }
  Progress(options.progress, text.size()).Done();
  return Result();
}

// ---------------------------------------------------------------------------
// Saving.

bool& JsonFastPathEnabled() {
  static bool enabled = true;
  return enabled;
}

bool HoldsSurrogate(std::string_view s) {
  // Surrogates encode as ED A0..BF xx; ED is rare, so memchr finds the
  // candidates.
  const char* at = s.data();
  const char* end = at + s.size();
  while ((at = static_cast<const char*>(std::memchr(
              at, '\xED', static_cast<std::size_t>(end - at)))) != nullptr) {
    if (end - at > 1 && static_cast<unsigned char>(at[1]) >= 0xA0) return true;
    ++at;
  }
  return false;
}

bool IsJsonNumber(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto digit = [&](std::size_t k) {
    return k < n && s[k] >= '0' && s[k] <= '9';
  };
  if (i < n && s[i] == '-') ++i;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

namespace {

// The length of the well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF) that starts at p[0] >= 0x80, or 0.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) <= need) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k <= need; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return need + 1;
}

// Appends `s` as a JSON string, checking in the same pass that it is
// well-formed UTF-8; false (with part of it appended) when it is not.
bool WriteString(std::string_view s, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  out->push_back('"');
  const unsigned char* plain = begin;
  const unsigned char* p = begin;
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = Utf8Length(p, end);
      if (n == 0) return false;
      p += n;
      continue;
    }
    out->append(reinterpret_cast<const char*>(plain),
                static_cast<std::size_t>(p - plain));
    plain = ++p;
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      default:
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
    }
  }
  out->append(reinterpret_cast<const char*>(plain),
              static_cast<std::size_t>(end - plain));
  out->push_back('"');
  return true;
}

// True when the children are named exactly "0" to "n-1" in order.
bool IsArray(const Metadata* item) {
  char digits[24];
  std::uint64_t index = 0;
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext(), ++index) {
    const char* name = child->GetName();
    // Cheap first test before formatting the index.
    if (name[0] < '0' || name[0] > '9') return false;
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    const std::size_t n = static_cast<std::size_t>(end - digits);
    if (std::strncmp(name, digits, n) != 0 || name[n] != '\0') return false;
  }
  return true;
}

class JsonWriter {
 public:
  JsonWriter(const SaveOptions& options, std::string* out)
      : indent_(options.indent), out_(out) {}

  Result Write(const Metadata* root, const SaveOptions& options) {
    Progress progress(options.progress,
                      options.progress ? CountItems(*root) : 0);
    std::uint64_t done = 1;
    if (root->GetFirstChild() == nullptr) {
      if (!Scalar(root->GetValue())) return NotUtf8(nullptr, "value");
      if (indent_) out_->push_back('\n');
      progress.Done();
      return Result();
    }
    if (root->GetValueLength() != 0) return BothError({});
    path_.clear();
    Open(root);
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == nullptr) {
        const bool array = frame.array;
        frames_.pop_back();
        if (!path_.empty()) path_.pop_back();
        Newline(frames_.size());
        out_->push_back(array ? ']' : '}');
        continue;
      }
      const Metadata* item = frame.next;
      frame.next = item->GetNext();
      if (!frame.first) out_->push_back(',');
      frame.first = false;
      Newline(frames_.size());
      progress.Tick(++done);
      if (!frame.array) {
        const std::string_view name = item->GetName();
        if (!WriteString(name, out_)) return NotUtf8(item, "name");
        out_->push_back(':');
        if (indent_) out_->push_back(' ');
      }
      if (item->GetFirstChild() == nullptr) {
        if (!Scalar(item->GetValue())) return NotUtf8(item, "value");
        continue;
      }
      if (item->GetValueLength() != 0) return BothError(item);
      path_.push_back(item);
      Open(item);
    }
    if (indent_) out_->push_back('\n');
    progress.Done();
    return Result();
  }

 private:
  struct Frame {
    const Metadata* next;
    bool array;
    bool first;
  };

  void Open(const Metadata* item) {
    const bool array = IsArray(item);
    out_->push_back(array ? '[' : '{');
    frames_.push_back({item->GetFirstChild(), array, true});
  }

  void Newline(std::size_t depth) {
    if (!indent_) return;
    out_->push_back('\n');
    out_->append(2 * depth, ' ');
  }

  bool Scalar(std::string_view value) {
    if (value == "TRUE") {
      out_->append("true");
    } else if (value == "FALSE") {
      out_->append("false");
    } else if (IsJsonNumber(value)) {
      out_->append(value);
    } else {
      if (!WriteString(value, out_)) return false;
    }
    return true;
  }

  std::vector<const Metadata*> PathTo(const Metadata* item) const {
    std::vector<const Metadata*> items = path_;
    if (item != nullptr) items.push_back(item);
    return items;
  }
  Result NotUtf8(const Metadata* item, const char* what) {
    return UnsupportedError(Format::kJson, ItemPath(PathTo(item)),
                            std::string("the item's ") + what +
                                " is not valid UTF-8, which JSON needs");
  }
  Result BothError(const Metadata* item) {
    return UnsupportedError(
        Format::kJson, ItemPath(PathTo(item)),
        "the item has both a value and children, which JSON cannot hold");
  }

  bool indent_;
  std::string* out_;
  std::vector<Frame> frames_;
  std::vector<const Metadata*> path_;
};

}  // namespace

Result SaveJson(const Metadata* item, const SaveOptions& options,
                std::string* out) {
  JsonWriter writer(options, out);
  return writer.Write(item, options);
}

}  // namespace detail
}  // namespace xemetadata
