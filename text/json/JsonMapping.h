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
//
// A member's item is made by its value's event, in the store's cheapest
// way: a string, number or boolean makes its item with the value in one
// call (FindOrAppendValue), where no earlier sibling could take the value
// instead; null, objects and arrays make theirs with AddItem.
//
// Two keys of one object that name the same item (equal ignoring ASCII
// case) meet where the member's item is made: by default
// (OnDuplicate::kKeepAll) each key is appended as an item of its own and no
// earlier key is looked for; kKeepLast lets the later member's content
// replace the earlier one's, and kError stops the parse naming both. Both
// find the earlier key in the same call that makes the item.
//
// A load that builds toward a path (LoadedTree::only) builds in each
// container on the way only the first child whose name meets the path's
// name at that depth, as the store's lookup takes the first; the named
// item's content is built whole, and everything else is read, checked and
// left out. So the tree is the full load's with those items alone, and the
// lookup of the path answers as there. The caller asks for this only with
// OnDuplicate::kKeepAll and no layout record, where no later key changes an
// earlier item.
//
// When the load keeps a layout record, each member and element (and the
// top-level value, in entry 0) gets one entry (JsonEntry in json/Json.h):
// the spans of its key and of its value's token, and its JSON type. The
// entries are in document order and each names the entry of the object or
// array it stands in; an object's or array's value span runs from its
// opening bracket to past its closing one, noted when it closes. With kKeepLast
// a repeated key gets an entry of its own like any other, so the entries
// describe the text and a save works out which of them the tree holds.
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
#include "Layout.h"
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
        key_lines_(key_lines),
        record_(loaded->layout()),
        only_(loaded->only()),
        keep_all_(options.on_duplicate == OnDuplicate::kKeepAll) {}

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
  void Close() {
    if (record_ != nullptr) Span(frames_.back());
    frames_.pop_back();
  }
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
    std::uint32_t entry;       // its layout entry (with a record)
    std::uint32_t last_entry;  // the entry of its last member (kNoEntry: none)
    NameFilter seen;           // the object's keys so far
    PathReach reach;           // how much of its content is built
  };

  bool Open(bool array, std::size_t offset);
  // The item the next value fills when that value is null, an object or an
  // array: the holder at the top, the pending member's item in an object,
  // a new element in an array. Null: stop() says why.
  Metadata* Slot(std::size_t offset);
  // Makes the item the next value fills (as Slot), holding `text`.
  bool Valued(std::string_view text, std::size_t offset);
  // The same in a container whose reach is not kAll. *item: the item the
  // next value fills, or null when it is left out; *reach: how much of the
  // value's own content is built. False: out of memory.
  bool PrunedSlot(std::size_t offset, Metadata** item, PathReach* reach);
  bool PrunedValue(std::string_view text);
  // True when the next child of `frame` (a container whose reach is not
  // kAll) is built, whose name it sets in *name and its reach in *reach.
  bool Reaches(Frame& frame, ChildName* name, PathReach* reach);
  // The item a member named `name` fills.
  Metadata* Member(Frame& frame, const ChildName& name, std::size_t offset);
  // The item a member fills whose name meets the earlier member's, as
  // options_.on_duplicate says. `valued`: the member's value was given to
  // the earlier item already.
  Metadata* Repeated(Metadata* earlier, std::string_view name,
                     std::size_t offset, bool valued);
  // The name of the next element of the array in `frame`.
  ChildName NextIndex(Frame& frame) {
    char* end =
        std::to_chars(index_ + 1, index_ + sizeof index_ - 1, frame.count++)
            .ptr;
    *end = '\0';
    return {std::string_view(index_ + 1,
                             static_cast<std::size_t>(end - index_ - 1)),
            index_};
  }
  bool SetText(Metadata* item, std::string_view text);
  // Notes the value just given to the slot's item in the layout record:
  // its kind, where its token starts and how long it is (0 for an object or
  // array until it closes). The entry's index.
  std::uint32_t Note(std::uint8_t kind, std::size_t offset, std::size_t size);
  // Notes the span of the object or array of `frame`, now closed: from its
  // opening bracket to past its closing one.
  void Span(const Frame& frame);
  // The length of the string token whose opening quote is at `offset` and
  // whose unescaped text is `text`.
  std::size_t TokenSize(std::string_view text, std::size_t offset,
                        bool escaped) const {
    return escaped ? QuotedSize(offset) : text.size() + 2;
  }
  std::size_t QuotedSize(std::size_t offset) const;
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
  LayoutRecord* record_;
  const std::vector<std::string_view>& only_;
  bool keep_all_;
  std::vector<Frame> frames_;
  // The pending member's key, whose value makes its item.
  StoreText key_text_;
  ChildName key_;
  std::size_t key_offset_ = 0;
  char index_[26] = {'\\'};  // the path of an element: "\\" and its index
  StoreText value_text_;
  // The pending member's key, for the record.
  std::uint32_t key_at_ = 0;
  std::uint32_t key_size_ = 0;
  std::uint8_t key_escaped_ = 0;
  Stop stop_ = Stop::kNone;
  Error error_;
};

// The events run for every item of every load: they are here, inline, so
// that they compile into each reader's loop. The rare paths (errors,
// duplicate keys) are in JsonMapping.cpp.

inline bool JsonMapping::Key(std::string_view name, std::size_t offset,
                             bool escaped) {
  if (escaped && !Holdable(name)) return NotHoldable(name, offset, "a key");
  if (record_ != nullptr) {
    key_at_ = static_cast<std::uint32_t>(offset);
    key_size_ = static_cast<std::uint32_t>(TokenSize(name, offset, escaped));
    key_escaped_ = key_size_ != name.size() + 2 ? kJsonNameEscaped : 0;
  }
  // A key without escapes holds no backslash (nor NUL).
  key_ = escaped ? key_text_.Name(name) : key_text_.PlainName(name);
  key_offset_ = offset;
  return true;
}

inline bool JsonMapping::String(std::string_view text, std::size_t offset,
                                bool escaped) {
  if (escaped && !Holdable(text)) return NotHoldable(text, offset, "a string");
  if (!Valued(text, offset)) return false;
  if (record_ != nullptr) {
    const std::size_t size = TokenSize(text, offset, escaped);
    Note(
        size != text.size() + 2 ? kJsonString | kJsonValueEscaped : kJsonString,
        offset, size);
  }
  return true;
}

inline bool JsonMapping::Number(std::string_view text, std::size_t offset) {
  if (!Valued(text, offset)) return false;
  if (record_ != nullptr) Note(kJsonNumber, offset, text.size());
  return true;
}

inline bool JsonMapping::Bool(bool value, std::size_t offset) {
  if (!Valued(value ? "TRUE" : "FALSE", offset)) return false;
  if (record_ != nullptr) {
    Note(value ? kJsonTrue : kJsonFalse, offset, value ? 4 : 5);
  }
  return true;
}

inline bool JsonMapping::Null(std::size_t offset) {
  if (!frames_.empty() && frames_.back().reach.kind != PathReach::kAll) {
    Metadata* item;
    PathReach reach;
    return PrunedSlot(offset, &item, &reach);
  }
  // Slot says why when it answers null.
  if (Slot(offset) == nullptr) return false;
  if (record_ != nullptr) Note(kJsonNull, offset, 4);
  return true;
}

inline bool JsonMapping::Open(bool array, std::size_t offset) {
  if (frames_.size() >= max_depth_) return TooDeep(offset);
  Metadata* item;
  PathReach reach;
  if (frames_.empty()) {
    item = loaded_->holder();
    reach = PathReach::Top(only_);
  } else if (frames_.back().reach.kind == PathReach::kAll) {
    item = Slot(offset);
    if (item == nullptr) return false;
  } else if (!PrunedSlot(offset, &item, &reach)) {
    return false;
  }
  const std::uint32_t entry =
      record_ != nullptr ? Note(array ? kJsonArray : kJsonObject, offset, 0)
                         : 0;
  frames_.push_back(
      {item, nullptr, 0, offset, array, entry, kNoEntry, {}, reach});
  return true;
}

inline Metadata* JsonMapping::Slot(std::size_t offset) {
  progress_.Tick(offset);
  if (frames_.empty()) {
    loaded_->set_has_value();
    return loaded_->holder();
  }
  Frame& frame = frames_.back();
  if (!frame.array) return Member(frame, key_, key_offset_);
  Metadata* item = loaded_->AddNew(frame.item, &frame.last, NextIndex(frame));
  if (item == nullptr) NoMemory();
  return item;
}

inline bool JsonMapping::Valued(std::string_view text, std::size_t offset) {
  progress_.Tick(offset);
  if (frames_.empty()) {
    loaded_->set_has_value();
    return SetText(loaded_->holder(), text);
  }
  Frame& frame = frames_.back();
  if (frame.reach.kind != PathReach::kAll) return PrunedValue(text);
  // The store takes texts that end in a NUL; the readers' do not.
  const char* value = value_text_.Set(text);
  Metadata* item;
  if (frame.array) {
    // Elements have names of their own.
    item = loaded_->AddNewValue(frame.item, &frame.last, NextIndex(frame),
                                value, true);
  } else if (keep_all_) {
    item = loaded_->AddNewValue(frame.item, &frame.last, key_, value,
                                frame.seen.Unseen(key_.name));
  } else {
    bool created = false;
    item =
        loaded_->FindOrAddValue(frame.item, &frame.last, key_, value, &created);
    if (item != nullptr && !created) {
      return Repeated(item, key_.name, key_offset_, true) != nullptr;
    }
  }
  return item != nullptr || NoMemory();
}

inline Metadata* JsonMapping::Member(Frame& frame, const ChildName& name,
                                     std::size_t offset) {
  if (keep_all_) {
    // Every key an item of its own: no earlier key is looked for.
    frame.seen.Unseen(name.name);
    Metadata* item = loaded_->AddNew(frame.item, &frame.last, name);
    if (item == nullptr) NoMemory();
    return item;
  }
  bool created = false;
  Metadata* item = loaded_->FindOrAdd(frame.item, &frame.last, name, &created);
  if (item == nullptr) {
    NoMemory();
    return nullptr;
  }
  return created ? item : Repeated(item, name.name, offset, false);
}

inline std::uint32_t JsonMapping::Note(std::uint8_t kind, std::size_t offset,
                                       std::size_t size) {
  LayoutEntry entry{0,
                    0,
                    0,
                    static_cast<std::uint32_t>(offset),
                    static_cast<std::uint32_t>(size),
                    kind,
                    kMakesItem | kHasValue,
                    0};
  if (frames_.empty()) {
    // The top-level value stands in entry 0, the target's.
    entry.flags = record_->entries[0].flags;
    record_->entries[0] = entry;
    return 0;
  }
  Frame& frame = frames_.back();
  entry.link = frame.entry;
  if (!frame.array) {
    entry.name_at = key_at_;
    entry.name_size = key_size_;
    entry.kind |= key_escaped_;
  }
  frame.last_entry = record_->Add(entry);
  return frame.last_entry;
}

inline void JsonMapping::Span(const Frame& frame) {
  // The closing bracket is the first byte after the last member (or the
  // opening bracket) that is not white space.
  std::vector<LayoutEntry>& entries = record_->entries;
  std::size_t at = frame.open + 1;
  if (frame.last_entry != kNoEntry) {
    const LayoutEntry& last = entries[frame.last_entry];
    at = std::size_t{last.value_at} + last.value_size;
  }
  while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' ||
                               text_[at] == '\n' || text_[at] == '\r')) {
    ++at;
  }
  entries[frame.entry].value_size =
      static_cast<std::uint32_t>(at + 1 - frame.open);
}

inline bool JsonMapping::SetText(Metadata* item, std::string_view text) {
  if (text.empty()) return true;
  return item->SetValue(value_text_.Set(text)) || NoMemory();
}

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_JSON_JSON_MAPPING_H_
