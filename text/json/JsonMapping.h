// The JSON load mapping, once for both readers: parse events, in document
// order, become the items of the loaded tree.
//
//   object member "key": v     a child named exactly key (unescaped), in
//                              document order
//   array element              a child named "0", "1", ...
//   string                     its bytes as the value
//   number                     its text exactly as written
//   true, false                "TRUE", "FALSE"
//   null, {}, []               an empty value (and no children)
//   top-level object or array  the holder's children
//   top-level scalar           the holder's value
//
// A reader parses and calls the events below. Everything about what the
// tree holds is decided here: the texts a store cannot hold (U+0000, half a
// surrogate pair), two keys of one object that name the same item, how deep
// containers may nest. So both readers build the same tree from the same
// input and refuse the same inputs.
//
// Each event but Close takes `offset`: where its token starts in the input
// (a key's or a string's opening quote, a number's first character, the
// bracket of an object or array). Errors are reported there, and progress is
// counted by it.
#ifndef XEMETADATA_TEXT_JSON_JSON_MAPPING_H_
#define XEMETADATA_TEXT_JSON_JSON_MAPPING_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"
#include "json/Json.h"

namespace xemetadata {
namespace detail {

// The message for a \u escape of half a surrogate pair, which RapidJSON's
// reader finds in some places and the mapping in the others.
inline constexpr char kHalfSurrogate[] =
    "a \\u escape holds half a surrogate pair";

class JsonMapping {
 public:
  // Says where a key the parse has passed stood, for the error that names
  // two keys meeting in one item: the line of the first key whose name
  // meets `name` among the members of the object whose '{' is at
  // `object_open`; 0 when there is none.
  class KeyLines {
   public:
    virtual std::uint64_t Find(std::size_t object_open,
                               std::string_view name) const = 0;

   protected:
    ~KeyLines() = default;
  };

  // Builds below loaded->holder(). `text` is the whole input (for the line
  // and column of errors, and the total of progress). Containers may nest
  // `max_depth` deep. `key_lines` null: errors are not described (stop()
  // still says kBadInput), for a reader that hands bad input on to one
  // that reports it.
  JsonMapping(std::string_view text, const LoadOptions& options,
              LoadedTree* loaded, std::size_t max_depth,
              const KeyLines* key_lines)
      : text_(text),
        options_(options),
        loaded_(loaded),
        progress_(options.progress, text.size()),
        max_depth_(max_depth),
        key_lines_(key_lines) {}

  // The events. Each answers false to stop the parse, stop() says why, and
  // no further events may come.
  //
  // `escaped`: the text may have held an escape. Only an escape can put
  // U+0000 or half a surrogate pair into a JSON text (raw control bytes
  // and bytes that are not UTF-8 are the reader's errors), so a reader that
  // knows a text held none passes false and the text is not scanned.
  bool Key(std::string_view name, std::size_t offset, bool escaped);
  bool String(std::string_view text, std::size_t offset, bool escaped);
  // `text` is a valid JSON number.
  bool Number(std::string_view text, std::size_t offset);
  bool Bool(bool value, std::size_t offset);
  bool Null(std::size_t offset);
  bool OpenObject(std::size_t offset) { return Open(false, offset); }
  bool OpenArray(std::size_t offset) { return Open(true, offset); }
  // The end of the innermost open object or array.
  void Close() { frames_.pop_back(); }
  // After the whole document: reports progress complete.
  void Finish() { progress_.Done(); }

  enum class Stop { kNone, kBadInput, kOutOfMemory };
  Stop stop() const { return stop_; }
  // For kBadInput when errors are described: where and why.
  Error& error() { return error_; }

 private:
  struct Frame {
    Metadata* item;
    Metadata* last;       // its last child
    std::uint64_t count;  // elements so far, in an array
    std::size_t open;     // offset of the '{' or '['
    bool array;
  };

  bool Open(bool array, std::size_t offset);
  // The item the next value fills: the holder at the top, the pending
  // member's item in an object, a new element in an array.
  Metadata* Slot(std::size_t offset);
  // The item a member named `name` fills.
  Metadata* Member(Frame& frame, std::string_view name, std::size_t offset);
  // The item a member fills whose name meets the earlier member's, as
  // options_.on_duplicate says.
  Metadata* Repeated(Metadata* earlier, std::string_view name,
                     std::size_t offset);
  bool SetText(Metadata* item, std::string_view text);
  // False for a text holding U+0000 (texts end at NUL in a store) or half
  // a surrogate pair (not UTF-8, so no save could write it).
  static bool Holdable(std::string_view text) {
    return std::memchr(text.data(), '\0', text.size()) == nullptr &&
           !HoldsSurrogate(text);
  }
  // `what` is "a key" or "a string".
  bool NotHoldable(std::string_view text, std::size_t offset, const char* what);
  bool TooDeep(std::size_t offset);
  bool BadInput(std::size_t offset, std::string message);
  bool NoMemory() {
    stop_ = Stop::kOutOfMemory;
    return false;
  }

  std::string_view text_;
  const LoadOptions& options_;
  LoadedTree* loaded_;
  Progress progress_;
  std::size_t max_depth_;
  const KeyLines* key_lines_;
  std::vector<Frame> frames_;
  Metadata* pending_ = nullptr;
  std::string value_;
  Stop stop_ = Stop::kNone;
  Error error_;
};

// The events run for every item of every load: they are here, inline, so
// that they compile into each reader's loop. The rare paths (errors,
// duplicate keys) are in JsonMapping.cpp.

inline bool JsonMapping::Key(std::string_view name, std::size_t offset,
                             bool escaped) {
  if (escaped && !Holdable(name)) return NotHoldable(name, offset, "a key");
  pending_ = Member(frames_.back(), name, offset);
  return pending_ != nullptr;
}

inline bool JsonMapping::String(std::string_view text, std::size_t offset,
                                bool escaped) {
  if (escaped && !Holdable(text)) return NotHoldable(text, offset, "a string");
  Metadata* item = Slot(offset);
  return item != nullptr ? SetText(item, text) : NoMemory();
}

inline bool JsonMapping::Number(std::string_view text, std::size_t offset) {
  Metadata* item = Slot(offset);
  return item != nullptr ? SetText(item, text) : NoMemory();
}

inline bool JsonMapping::Bool(bool value, std::size_t offset) {
  Metadata* item = Slot(offset);
  if (item == nullptr) return NoMemory();
  return item->SetValue(value ? "TRUE" : "FALSE") || NoMemory();
}

inline bool JsonMapping::Null(std::size_t offset) {
  return Slot(offset) != nullptr || NoMemory();
}

inline bool JsonMapping::Open(bool array, std::size_t offset) {
  if (frames_.size() >= max_depth_) return TooDeep(offset);
  Metadata* item = frames_.empty() ? loaded_->holder() : Slot(offset);
  if (item == nullptr) return NoMemory();
  frames_.push_back({item, nullptr, 0, offset, array});
  return true;
}

inline Metadata* JsonMapping::Slot(std::size_t offset) {
  progress_.Tick(offset);
  if (frames_.empty()) {
    loaded_->set_has_value();
    return loaded_->holder();
  }
  Frame& frame = frames_.back();
  if (!frame.array) return pending_;
  char index[24];
  const char* end =
      std::to_chars(index, index + sizeof index, frame.count++).ptr;
  return loaded_->AddNew(
      frame.item, &frame.last,
      std::string_view(index, static_cast<std::size_t>(end - index)));
}

inline Metadata* JsonMapping::Member(Frame& frame, std::string_view name,
                                     std::size_t offset) {
  bool created = false;
  Metadata* item = loaded_->FindOrAdd(frame.item, &frame.last, name, &created);
  if (item == nullptr) {
    NoMemory();
    return nullptr;
  }
  return created ? item : Repeated(item, name, offset);
}

inline bool JsonMapping::SetText(Metadata* item, std::string_view text) {
  if (text.empty()) return true;
  // The store takes texts that end in a NUL; the readers' do not.
  value_.assign(text);
  return item->SetValue(value_.c_str()) || NoMemory();
}

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_JSON_JSON_MAPPING_H_
