// The rare paths of the JSON load mapping (JsonMapping.h): two keys that
// name one item, the inputs the mapping refuses, and the containers a load
// toward a path prunes.
#include "json/JsonMapping.h"

#include <cstring>
#include <string>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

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

std::size_t JsonMapping::QuotedSize(std::size_t offset) const {
  // The closing quote is the first one after the opening quote that no
  // odd run of backslashes escapes.
  std::size_t at = offset + 1;
  for (;;) {
    const void* quote = std::memchr(text_.data() + at, '"', text_.size() - at);
    if (quote == nullptr) return text_.size() - offset;
    at = static_cast<std::size_t>(static_cast<const char*>(quote) -
                                  text_.data());
    std::size_t backslashes = 0;
    while (text_[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at + 1 - offset;
    ++at;
  }
}

bool JsonMapping::Reaches(Frame& frame, ChildName* name, PathReach* reach) {
  if (!frame.reach.Waiting()) return false;
  // An element's index is counted until the one on the path has come.
  *name = frame.array ? NextIndex(frame) : key_;
  *reach = frame.reach.Child(name->name, only_);
  return reach->kind != PathReach::kNone;
}

bool JsonMapping::PrunedSlot(std::size_t offset, Metadata** item,
                             PathReach* reach) {
  progress_.Tick(offset);
  Frame& frame = frames_.back();
  *item = nullptr;
  *reach = {PathReach::kNone, false, 0};
  ChildName name;
  if (!Reaches(frame, &name, reach)) return true;
  // The only child the container gets.
  *item = loaded_->AddNew(frame.item, &frame.last, name);
  if (*item == nullptr) return NoMemory();
  return true;
}

bool JsonMapping::PrunedValue(std::string_view text) {
  Frame& frame = frames_.back();
  ChildName name;
  PathReach reach;
  if (!Reaches(frame, &name, &reach)) return true;
  return loaded_->AddNewValue(frame.item, &frame.last, name,
                              value_text_.Set(text), true) != nullptr ||
         NoMemory();
}

Metadata* JsonMapping::Repeated(Metadata* earlier, std::string_view name,
                                std::size_t offset, bool valued) {
  switch (options_.on_duplicate) {
    case OnDuplicate::kKeepLast:
      // The later member's content replaces the earlier one's; the item
      // keeps its place and its first spelling.
      if (earlier->GetFirstChild() != nullptr) loaded_->ForgetOddNames();
      earlier->SetFirstChild(nullptr);
      if (!valued && !earlier->SetValue("")) {
        NoMemory();
        return nullptr;
      }
      return earlier;
    case OnDuplicate::kError:
    case OnDuplicate::kKeepAll:  // Member appends without looking
      break;
  }
  if (key_lines_ == nullptr) {
    stop_ = Stop::kBadInput;
    return nullptr;
  }
  const std::string_view earlier_name = earlier->GetName();
  const std::uint64_t earlier_line =
      key_lines_->Find(frames_.back().open, earlier_name);
  BadInput(offset, "keys \"" + EscapeText(earlier_name) + "\" (line " +
                       std::to_string(earlier_line) + ") and \"" +
                       EscapeText(name) + "\" (line " +
                       std::to_string(LocationOf(text_, offset).line) +
                       ") name the same item (names ignore letter case)");
  return nullptr;
}

bool JsonMapping::NotHoldable(std::string_view text, std::size_t offset,
                              const char* what) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    return BadInput(offset,
                    std::string(what) + " holds U+0000 (texts end at NUL)");
  }
  return BadInput(offset, kHalfSurrogate);
}

bool JsonMapping::TooDeep(std::size_t offset) {
  return BadInput(offset, "objects and arrays nest deeper than " +
                              std::to_string(max_depth_) + " levels");
}

bool JsonMapping::BadInput(std::size_t offset, std::string message) {
  stop_ = Stop::kBadInput;
  if (key_lines_ != nullptr) {
    error_ = SyntaxError(Format::kJson, text_, offset, std::move(message));
  }
  return false;
}

}  // namespace detail
}  // namespace xemetadata
