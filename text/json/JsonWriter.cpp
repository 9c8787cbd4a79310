// JSON saves: the tree written as JSON text.
//
//   children named exactly "0" to "n-1", in that order   an array
//   other children                                       an object, keys in
//                                                        tree order
//   a value that is a JSON number                        that number
//   "TRUE", "FALSE" (exactly)                            true, false
//   any other value                                      a string
//   the saved item without children                      its value, as above
//
// An item with both a value and children, or a name or value that is not
// UTF-8, cannot be written. The text ends with a line break, compact or
// indented, as every line of a text file does.
#include "json/JsonWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"
#include "json/Json.h"

namespace xemetadata {
namespace detail {

// True when `s` is a number as JSON writes them: saves write such values
// bare. Values under 32 bytes, which are most, are told from a mask of
// their digits: the grammar then only looks at the bytes that are none.
bool IsJsonNumber(std::string_view s) {
  const std::size_t n = s.size();
#if defined(XEMETADATA_JSON_SSE2)
  if (n != 0 && n < 32) {
    alignas(16) char b[32] = {};
    CopyUpTo32(b, s.data(), n);
    const auto digits = [](const char* at) {
      const __m128i bytes =
          _mm_load_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)))));
    };
    // A bit for each byte that is no digit, and one for the end.
    const unsigned others =
        (~(digits(b) | digits(b + 16) << 16) & ((1u << n) - 1)) | 1u << n;
    const auto digit = [others](std::size_t i) {
      return ((others >> i) & 1) == 0;
    };
    // Past the digits from i on.
    const auto run = [others](std::size_t i) {
      return i + CountTrailingZeros(others >> i);
    };
    std::size_t i = b[0] == '-' ? 1 : 0;
    if (!digit(i)) return false;
    i = b[i] == '0' ? i + 1 : run(i);
    if (i < n && b[i] == '.') {
      if (!digit(++i)) return false;
      i = run(i);
    }
    if (i < n && (b[i] == 'e' || b[i] == 'E')) {
      ++i;
      if (i < n && (b[i] == '+' || b[i] == '-')) ++i;
      if (!digit(i)) return false;
      i = run(i);
    }
    return i == n;
  }
#endif
  const char* end = s.data() + n;
  const char* number_end = JsonNumberEnd(s.data(), end);
  return number_end != nullptr && number_end == end;
}

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Writes the \u escape of a UTF-16 code unit.
inline char* PutEscape(unsigned unit, const char* hex, char* to) {
  to[0] = '\\';
  to[1] = 'u';
  to[2] = hex[(unit >> 12) & 15];
  to[3] = hex[(unit >> 8) & 15];
  to[4] = hex[(unit >> 4) & 15];
  to[5] = hex[unit & 15];
  return to + 6;
}

// Writes the \u escapes of the n-byte UTF-8 sequence at p (well-formed).
char* PutUtf16Escapes(const unsigned char* p, std::size_t n, const char* hex,
                      char* to) {
  unsigned code = p[0] & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (p[k] & 0x3F);
  if (code >= 0x10000) {
    code -= 0x10000;
    to = PutEscape(0xD800 + (code >> 10), hex, to);
    return PutEscape(0xDC00 + (code & 0x3FF), hex, to);
  }
  return PutEscape(code, hex, to);
}

// The room PutJsonString and PutJsonScalar need for `size` bytes: an
// escape takes at most six bytes a byte of text, the quotes two more.
inline std::size_t JsonRoom(std::size_t size) { return 6 * size + 2; }

// Writes `s` as a JSON string at `to`, which has JsonRoom(s.size()) bytes
// of room: past what it wrote, or null when `s` is not well-formed UTF-8.
// The bytes are checked as they are copied, in one pass.
char* PutJsonString(std::string_view s, const JsonStyle& style, char* to) {
  const char* p = s.data();
  const char* const end = p + s.size();
  *to++ = '"';
  for (;;) {
    // A run of bytes written as they are, up to one to escape.
    bool wide = false;
    const char* run = p;
    p = ScanJsonString<true>(p, end, to, &wide);
    if (!wide) {
      to += p - run;
    } else if (!style.ascii) {
      if (!IsUtf8(run, p)) return nullptr;
      to += p - run;
    } else {
      // Non-ASCII characters as \u escapes, over the copy.
      const char* hex = style.upper_hex ? kUpperHex : kLowerHex;
      for (const char* at = run; at != p;) {
        if (static_cast<unsigned char>(*at) < 0x80) {
          *to++ = *at++;
          continue;
        }
        const std::size_t n = Utf8SequenceLength(at, p);
        if (n == 0) return nullptr;
        to = PutUtf16Escapes(reinterpret_cast<const unsigned char*>(at), n, hex,
                             to);
        at += n;
      }
    }
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    char short_form = 0;
    switch (c) {
      case '"':
        short_form = '"';
        break;
      case '\\':
        short_form = '\\';
        break;
      case '\n':
        short_form = 'n';
        break;
      case '\t':
        short_form = 't';
        break;
      case '\r':
        short_form = 'r';
        break;
      case '\b':
        short_form = 'b';
        break;
      case '\f':
        short_form = 'f';
        break;
      default:
        break;
    }
    if (short_form != 0) {
      to[0] = '\\';
      to[1] = short_form;
      to += 2;
    } else {
      to = PutEscape(c, style.upper_hex ? kUpperHex : kLowerHex, to);
    }
  }
  *to++ = '"';
  return to;
}

// PutJsonString, with a text under 16 bytes that needs no escape and is
// ASCII (as most names and many values are) checked as one block and
// written in place.
inline char* PutString(std::string_view s, const JsonStyle& style, char* to) {
#if defined(XEMETADATA_JSON_SSE2)
  const std::size_t n = s.size();
  if (n < 16) {
    alignas(16) char block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_set1_epi8('a'));
    CopyUnder16(block, s.data(), n);
    unsigned high;
    const unsigned found = JsonSpecialBytes(
        _mm_load_si128(reinterpret_cast<const __m128i*>(block)), &high);
    if ((found | high) == 0) {
      *to = '"';
      to = CopyUnder16(to + 1, s.data(), n);
      *to = '"';
      return to + 1;
    }
  }
#endif
  return PutJsonString(s, style, to);
}

// Writes a childless item's value as AppendJsonScalar does, at `to` with
// JsonRoom(value.size()) bytes of room: past what it wrote, or null when
// the value is not UTF-8.
inline char* PutJsonScalar(std::string_view value, const JsonStyle& style,
                           char* to) {
  const std::size_t n = value.size();
  if (n != 0) {
    const char c = value[0];
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (IsJsonNumber(value)) return CopyBytes(to, value.data(), n);
    } else if (n == 4 && std::memcmp(value.data(), "TRUE", 4) == 0) {
      return CopyBytes(to, "true", 4);
    } else if (n == 5 && std::memcmp(value.data(), "FALSE", 5) == 0) {
      return CopyBytes(to, "false", 5);
    }
  }
  return PutString(value, style, to);
}

// Bytes put at the end of a string through a pointer: room is made ahead
// as spare length, which the destructor cuts off. A sink `ahead` makes more
// room than asked (as much as it wrote so far, up to 64 KiB), so that a
// long text grows in few steps; else just what is asked, for a few bytes
// at the end of a long text.
class Sink {
 public:
  Sink(std::string* text, bool ahead)
      : text_(text),
        start_(text->size()),
        at_(text->data() + start_),
        end_(at_),
        ahead_(ahead) {}
  ~Sink() { text_->resize(static_cast<std::size_t>(at_ - text_->data())); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // At least n bytes of room at the cursor, which it answers.
  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) Grow(n);
    return at_;
  }
  // Moves the cursor to `at`, past bytes written from Room's answer.
  void Set(char* at) { at_ = at; }
  // Where the cursor is in the whole text (what drains sent out included),
  // and a move back to such a place, which no drain has sent out.
  std::size_t Offset() const {
    return drained_ + static_cast<std::size_t>(at_ - text_->data());
  }
  // The bytes of the string written so far (without the room ahead).
  std::size_t Used() const {
    return static_cast<std::size_t>(at_ - text_->data());
  }
  void Rewind(std::size_t offset) { at_ = text_->data() + (offset - drained_); }
  // Sends the text written so far out through `saved` (SavedText::Drain,
  // which keeps its last bytes): no place answered before stays valid.
  void Drain(SavedText* saved) {
    text_->resize(static_cast<std::size_t>(at_ - text_->data()));
    const std::size_t before = text_->size();
    saved->Drain();
    drained_ += before - text_->size();
    at_ = end_ = text_->data() + text_->size();
  }

 private:
  void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(at_ - text_->data());
    std::size_t size = used + n;
    // As much again as was written, up to 64 KiB: the string's own
    // doubling keeps the copies few, and pages are touched little ahead
    // of their use.
    if (ahead_) {
      size += std::min<std::size_t>(
          std::max<std::size_t>(Offset() - start_, 256), 64 * 1024);
    }
    text_->resize(size);
    at_ = text_->data() + used;
    end_ = text_->data() + size;
  }

  std::string* text_;
  std::size_t start_;  // an Offset
  char* at_;
  char* end_;
  bool ahead_;
  std::size_t drained_ = 0;  // bytes of the text that drains sent out
};

// Writes `text` (a separator or indentation) at `to`.
inline char* PutText(std::string_view text, char* to) {
  if (text.size() == 1) {
    *to = text[0];
    return to + 1;
  }
  return CopyBytes(to, text.data(), text.size());
}

}  // namespace

bool AppendJsonString(std::string_view s, const JsonStyle& style,
                      std::string* out) {
  Sink sink(out, false);
  char* end = PutJsonString(s, style, sink.Room(JsonRoom(s.size())));
  if (end == nullptr) return false;
  sink.Set(end);
  return true;
}

bool IsJsonArray(const Metadata* item) {
  return item->GetFirstChild() == nullptr || NamedLikeArray(*item);
}

bool AppendJsonScalar(std::string_view value, const JsonStyle& style,
                      std::string* out) {
  Sink sink(out, false);
  char* end = PutJsonScalar(value, style, sink.Room(JsonRoom(value.size())));
  if (end == nullptr) return false;
  sink.Set(end);
  return true;
}

namespace {

// True when `name` is `index` in decimal without leading zeros: the name of
// the element at `index` of an array.
inline bool NamesIndex(const char* name, std::uint64_t index) {
  if (name[0] == '0') return index == 0 && name[1] == '\0';
  std::uint64_t value = 0;
  std::size_t i = 0;
  // Nineteen digits at most, which cannot overflow.
  for (; i < 19; ++i) {
    const unsigned digit = static_cast<unsigned char>(name[i]) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  return i != 0 && name[i] == '\0' && value == index;
}

}  // namespace

bool JsonWriter::SureOfEveryArray() {
  bool sure = true;
  for (Frame& frame : frames_) {
    if (frame.kind != kMaybeArray) continue;
    if (frame.unsure) return false;
    std::uint64_t index = frame.index;
    const Metadata* next = frame.next;
    while (next != nullptr && NamesIndex(next->GetName(), index)) {
      next = next->GetNext();
      ++index;
    }
    if (next == nullptr) {
      frame.kind = kArray;
    } else {
      frame.unsure = true;
      sure = false;
    }
  }
  return sure;
}

Result JsonWriter::WriteValue(const Metadata* item, std::string_view indent,
                              std::vector<const Metadata*>* path) {
  Sink sink(out_, true);
  indent_ = indent;
  const Metadata* first = item->GetFirstChild();
  if (first == nullptr) {
    const std::string_view value = item->GetValue();
    char* end = PutJsonScalar(value, style_, sink.Room(JsonRoom(value.size())));
    if (end == nullptr) return NotUtf8(*path, "value");
    sink.Set(end);
    return Result();
  }
  if (item->GetValueLength() != 0) return BothError(*path);
  const bool compact = style_.eol.empty();
  const std::string_view comma = style_.comma;  // on one line only
  const std::string_view colon = style_.colon;
  // Room for a member besides its name's and value's: the separators.
  const std::size_t fixed = comma.size() + colon.size();
  // Items are counted again when an array turns out to be an object and is
  // written over; progress is told of each count once.
  std::uint64_t told = *done_;
  // Bytes written over so far, and the most that may be: past it, the
  // names of children whose first is "0" are looked at before they are
  // written, so that no item is written many times over.
  std::size_t redone = 0;
  const std::size_t start = sink.Offset();
  const std::size_t base = path->size();
  frames_.clear();
  const auto open = [&](const Metadata* container, const Metadata* child) {
    // Most objects' first key is no "0": only then may they be arrays,
    // which each later child's name confirms as it is written.
    const char* name = child->GetName();
    Frame frame{child, child, sink.Offset(), *done_, 0, kObject};
    if (name[0] == '0' && name[1] == '\0') {
      if (redone <= frame.at - start + 4096) {
        frame.kind = kMaybeArray;
      } else if (NamedLikeArray(*container)) {
        frame.kind = kArray;
      }
    }
    char* to = sink.Room(1);
    *to = frame.kind == kObject ? '{' : '[';
    sink.Set(to + 1);
    frames_.push_back(frame);
  };
  const auto newline = [&](std::size_t depth) {
    if (compact) return;
    const std::size_t n =
        style_.eol.size() + indent_.size() + depth * style_.step.size();
    char* to = sink.Room(n);
    to = PutText(style_.eol, to);
    to = CopyBytes(to, indent_.data(), indent_.size());
    for (std::size_t i = 0; i < depth; ++i) to = PutText(style_.step, to);
    sink.Set(to);
  };
  // A child of the last frame is named as no element: it is an object,
  // written again from its opening bracket. So that no item is written over
  // and again, the arrays it is in are first made sure of: the outermost
  // that is none is the one written again.
  const auto redo = [&] {
    std::size_t which = frames_.size() - 1;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      Frame& outer = frames_[i];
      if (outer.kind != kMaybeArray) continue;
      std::uint64_t index = outer.index;
      const Metadata* next = outer.next;
      while (next != nullptr && NamesIndex(next->GetName(), index)) {
        next = next->GetNext();
        ++index;
      }
      if (next != nullptr) {
        which = i;
        break;
      }
      outer.kind = kArray;
    }
    frames_.resize(which + 1);
    path->resize(base + which);
    Frame& frame = frames_.back();
    redone += sink.Offset() - frame.at;
    sink.Rewind(frame.at);
    *done_ = frame.done;
    frame.kind = kObject;
    frame.unsure = false;
    frame.next = frame.first;
    frame.index = 0;
    char* to = sink.Room(1);
    *to = '{';
    sink.Set(to + 1);
  };
  open(item, first);
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    const Metadata* child = frame.next;
    if (child == nullptr) {
      const bool object = frame.kind == kObject;
      frames_.pop_back();
      if (!frames_.empty()) path->pop_back();
      newline(frames_.size());
      char* to = sink.Room(1);
      *to = object ? '}' : ']';
      sink.Set(to + 1);
      continue;
    }
    const char* name = nullptr;
    if (frame.kind != kArray) {
      name = child->GetName();
      if (frame.kind == kMaybeArray && !NamesIndex(name, frame.index)) {
        redo();
        continue;
      }
    }
    frame.next = child->GetNext();
    const bool later = frame.index++ != 0;
    if (!compact) {
      if (later) {
        char* to = sink.Room(1);
        *to = ',';
        sink.Set(to + 1);
      }
      newline(frames_.size());
    }
    if (++*done_ > told) {
      told = *done_;
      progress_->Count(told);
      if (progress_->drain() != nullptr &&
          progress_->drain()->DrainDue(sink.Used()) && SureOfEveryArray()) {
        sink.Drain(progress_->drain());
      }
    }
    const Metadata* grandchild = child->GetFirstChild();
    const bool keyed = frame.kind == kObject;
    const std::string_view key = keyed ? name : std::string_view();
    const std::string_view value =
        grandchild == nullptr ? child->GetValue() : std::string_view();
    char* to = sink.Room(JsonRoom(key.size()) + JsonRoom(value.size()) + fixed);
    if (compact && later) to = PutText(comma, to);
    if (keyed) {
      to = PutString(key, style_, to);
      if (to == nullptr) {
        path->push_back(child);
        return NotUtf8(*path, "name");
      }
      to = PutText(colon, to);
    }
    if (grandchild == nullptr) {
      to = PutJsonScalar(value, style_, to);
      if (to == nullptr) {
        path->push_back(child);
        return NotUtf8(*path, "value");
      }
      sink.Set(to);
      continue;
    }
    sink.Set(to);
    path->push_back(child);
    if (child->GetValueLength() != 0) return BothError(*path);
    open(child, grandchild);
  }
  return Result();
}

Result JsonWriter::NotUtf8(const std::vector<const Metadata*>& path,
                           const char* what) {
  return UnsupportedError(Format::kJson, ItemPath(path),
                          std::string("the item's ") + what +
                              " is not valid UTF-8, which JSON needs");
}

Result JsonWriter::BothError(const std::vector<const Metadata*>& path) {
  return UnsupportedError(
      Format::kJson, ItemPath(path),
      "the item has both a value and children, which JSON cannot hold");
}

Result SaveJson(const Metadata* item, const SaveOptions& options,
                SavedText* text) {
  std::string* out = text->own();
  Progress progress(options.progress, options.progress ? CountItems(*item) : 0,
                    text);
  std::uint64_t done = 1;
  JsonStyle style;
  if (options.indent) {
    style.eol = "\n";
    style.step = "  ";
    style.colon = ": ";
  }
  JsonWriter writer(style, out, &progress, &done);
  std::vector<const Metadata*> path;
  if (Result written = writer.WriteValue(item, "", &path); !written.ok()) {
    return written;
  }
  out->push_back('\n');
  progress.Done();
  return Result();
}

}  // namespace detail
}  // namespace xemetadata
