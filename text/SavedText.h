// The text a save made, as the library hands it to a string or a file: the
// save's own bytes and, between them, spans of a text that outlives the
// save (a layout record's). A save that writes most of a recorded text
// again so neither copies those bytes nor holds them twice: a file gets
// them straight from the record. With a sink, the text made so far goes
// out in parts while the save goes on (Drain), so that a save to a file
// holds a bounded part of its text rather than all of it.
#ifndef XEMETADATA_TEXT_SAVED_TEXT_H_
#define XEMETADATA_TEXT_SAVED_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xemetadata {
namespace detail {

class SavedText {
 public:
  // A span shorter than this costs more as a piece of its own than as a
  // copy: one that stays alone between own bytes is copied in.
  static constexpr std::size_t kShortSpan = 64;
  // Drain sends the text out once its own bytes reach this, or its pieces
  // kDrainPieces.
  static constexpr std::size_t kDrainAt = 1 << 20;
  static constexpr std::size_t kDrainPieces = 1 << 14;
  // The own bytes a drain holds back: a save may look at or cut the last
  // bytes it appended (a line end), never more than these.
  static constexpr std::size_t kKeep = 4096;

  // Takes each part a drain sends out; answers 0 or an error number.
  using Sink = std::function<int(const SavedText& part)>;

  SavedText() = default;
  explicit SavedText(Sink sink) : sink_(std::move(sink)) {}

  // Where the save's own bytes go, in order, between the spans.
  std::string* own() { return &own_; }
  // Adds the bytes of `span` after those so far. They stay where they are
  // (and must stay valid) until the text is written; a span that goes on
  // where the one before it ended joins it. May throw std::bad_alloc.
  void Span(std::string_view span) {
    if (span.empty()) return;
    if (own_.size() == own_end_ && !pieces_.empty() &&
        pieces_.back().span != nullptr &&
        pieces_.back().span + pieces_.back().size == span.data()) {
      pieces_.back().size += span.size();
      return;
    }
    CopyShort();
    EndOwn();
    pieces_.push_back(Piece{span.data(), 0, span.size()});
  }

  // True when Drain would send a part out now.
  bool DrainDue() const { return DrainDue(own_.size()); }
  // The same for a saver whose own bytes end at `own_size` (room it made
  // ahead in own() not counted).
  bool DrainDue(std::size_t own_size) const {
    return sink_ && (own_size >= kDrainAt || pieces_.size() >= kDrainPieces);
  }
  // Sends the text so far, but for its last kKeep own bytes, to the sink
  // when it has grown by kDrainAt bytes or kDrainPieces pieces; nothing
  // without a sink. Savers call it between items (Progress::Tick), where
  // no position in own() is held. After a sink's error the parts are
  // dropped: the save is failing, and the sink tells why. May throw
  // std::bad_alloc.
  void Drain() {
    if (!DrainDue()) return;
    SavedText part;
    part.pieces_.swap(pieces_);
    part.own_.swap(own_);
    part.own_end_ = own_end_;
    const std::size_t keep = std::min(kKeep, part.own_.size() - part.own_end_);
    own_.assign(part.own_, part.own_.size() - keep, keep);
    part.own_.resize(part.own_.size() - keep);
    own_end_ = 0;
    if (sink_error_ == 0) sink_error_ = sink_(part);
    // The part's room serves again, so that a text drained part by part
    // grows no buffer afresh each time: the bytes kept move into it (within
    // its capacity, so without a block), and the pieces' list is reused.
    part.own_.assign(own_);
    own_.swap(part.own_);
    part.pieces_.clear();
    pieces_.swap(part.pieces_);
  }
  // The length of the whole text (after what drains sent out).
  std::size_t size() const {
    std::size_t size = own_.size() - own_end_;
    for (const Piece& piece : pieces_) size += piece.size;
    return size;
  }
  // Calls write(part) for each part of the text in order, until one
  // answers nonzero; that answer, or 0.
  template <class Write>
  int ForEach(Write write) const {
    for (const Piece& piece : pieces_) {
      const std::string_view part =
          piece.span != nullptr
              ? std::string_view(piece.span, piece.size)
              : std::string_view(own_).substr(piece.at, piece.size);
      if (int answer = write(part)) return answer;
    }
    if (own_.size() > own_end_) {
      return write(std::string_view(own_).substr(own_end_));
    }
    return 0;
  }
  // The whole text into *out, replacing what it held. May throw
  // std::bad_alloc (and then leaves *out).
  void MoveInto(std::string* out) {
    std::string text;
    if (pieces_.empty()) {
      text.swap(own_);
    } else {
      text.reserve(size());
      ForEach([&text](std::string_view part) {
        text.append(part);
        return 0;
      });
    }
    out->swap(text);
  }

 private:
  // Bytes of the text outside own_ (span) or own_[at, at + size).
  struct Piece {
    const char* span;
    std::size_t at;
    std::size_t size;
  };

  // The own bytes not yet in a piece become one.
  void EndOwn() {
    if (own_.size() == own_end_) return;
    pieces_.push_back(Piece{nullptr, own_end_, own_.size() - own_end_});
    own_end_ = own_.size();
  }
  // When the last piece is a short span, now followed by own bytes or by a
  // span that does not join it: its bytes go in before the own bytes after
  // it, which join those before it.
  void CopyShort() {
    if (pieces_.empty()) return;
    const Piece last = pieces_.back();
    if (last.span == nullptr || last.size >= kShortSpan) return;
    own_.insert(own_end_, last.span, last.size);
    pieces_.pop_back();
    if (!pieces_.empty() && pieces_.back().span == nullptr) {
      own_end_ = pieces_.back().at;
      pieces_.pop_back();
    }
  }

  std::string own_;
  std::size_t own_end_ = 0;  // own bytes before this are in pieces_
  std::vector<Piece> pieces_;
  Sink sink_;
  int sink_error_ = 0;  // the sink's first error; no part goes out after it
};

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_SAVED_TEXT_H_
