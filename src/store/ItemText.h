// ItemText: the name or the value of an item, in 16 bytes.
//
// Every item holds two texts, so their size decides how many items share a
// cache line on every walk and lookup. Texts of up to kInline bytes (most
// names and values) live in the object itself; longer ones in one block from
// the helper library that also records its capacity, or in room its owner
// set aside in its own block (PlaceIn), which holds the text alone (its
// capacity is kept in the object) and is never freed by the text. The text is
// always NUL-terminated. assign and append either succeed or throw
// std::bad_alloc and leave the text exactly as it was.
#ifndef XEMETADATA_SRC_STORE_ITEM_TEXT_H_
#define XEMETADATA_SRC_STORE_ITEM_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xemeta {

class ItemText {
 public:
  static constexpr std::size_t kInline = 15;

  // Bytes of room (see PlaceIn) a text of `size` bytes takes outside the
  // object: 0 for a text that fits inline.
  static constexpr std::size_t RoomFor(std::size_t size) {
    return size <= kInline ? 0 : size + 1;
  }

  ItemText() noexcept { SetInline(0); }
  // Throws std::bad_alloc when a long text cannot be copied.
  explicit ItemText(const char* text) : ItemText() { assign(text); }
  ItemText(const char* text, std::size_t size) : ItemText() {
    assign(text, size);
  }
  ~ItemText() { Release(); }
  ItemText(const ItemText&) = delete;
  ItemText& operator=(const ItemText&) = delete;

  const char* c_str() const noexcept {
    return OnHeap() ? HeapText() : reinterpret_cast<const char*>(bytes_);
  }
  std::size_t size() const noexcept {
    return OnHeap() ? HeapSize() : kInline - bytes_[kMark];
  }
  // Read from the object alone, without following a block.
  bool empty() const noexcept {
    return bytes_[kMark] == kInline || (OnHeap() && HeapSize() == 0);
  }

  // Replaces the text with `text` (not null); with its first `size` bytes,
  // none of them NUL.
  void assign(const char* text) { assign(text, std::strlen(text)); }
  void assign(const char* text, std::size_t size);
  // Adds `text` (not null) at the end; long texts grow geometrically, so
  // repeated appends cost amortized constant time per byte.
  void append(const char* text);
  // Makes this (empty, inline) text use `room`, RoomFor(capacity) bytes that
  // outlive it, for texts of up to `capacity` bytes: assigning one then
  // takes no block. A longer text later moves to a block of its own.
  void PlaceIn(char* room, std::size_t capacity) noexcept;
  // For a text just constructed (empty, inline): takes the `size` bytes at
  // `text` (none of them NUL), inline when they fit, else in `room`, which
  // holds RoomFor(size) bytes that outlive the text. Never takes a block:
  // an item made with its texts writes them once, where they stay.
  void Init(const char* text, std::size_t size, char* room) noexcept {
    if (size > kInline) {
      std::memcpy(room, text, size);
      room[size] = '\0';
      std::memcpy(bytes_, &room, sizeof room);
      SetHeapSize(size);
      SetRoomCapacity(size);
      bytes_[kMark] = kInRoom;
      return;
    }
    CopyShort(bytes_, text, size);
    SetInline(size);
  }

 private:
  // bytes_[kMark] is kInline - size for an inline text (so a full inline
  // text ends in the 0 there), kOnHeap for a text in a block of its own and
  // kInRoom for one in its owner's room. A text outside keeps its pointer
  // at bytes_[0] and its size at bytes_[kSizeAt]; the capacity of a block
  // precedes its text, that of room is at bytes_[kRoomAt] (24 bits, so
  // room beyond 16 MiB is used only up to that much), which keeps the
  // blocks of loaded items, whose long texts all lie in room, 8 bytes a
  // text smaller.
  static constexpr std::size_t kMark = 15;
  static constexpr std::size_t kSizeAt = 8;
  static constexpr std::size_t kRoomAt = 12;
  static constexpr std::size_t kRoomMost = 0xFFFFFF;
  static constexpr unsigned char kOnHeap = 0xFF;
  static constexpr unsigned char kInRoom = 0xFE;
  // The capacity in front of a text in a block of its own takes a whole
  // pointer-sized word so that it needs no alignment thought.
  static constexpr std::size_t kHeader = sizeof(std::size_t);

  // Outside the object: in a block of its own or in room. Tested as one
  // value rather than as a range: so compilers lay out the inline text, the
  // common case on every walk and lookup, as the path that falls through
  // (with `>= kInRoom` the walks took a branch away for every inline name,
  // about a fifth of the time of a tree walk).
  bool OnHeap() const noexcept { return (bytes_[kMark] | 1) == kOnHeap; }
  static_assert((kInRoom | 1) == kOnHeap && (kInline | 1) != kOnHeap,
                "the two marks of a text outside differ in the low bit only");
  char* HeapText() const noexcept {
    char* text;
    std::memcpy(&text, bytes_, sizeof text);
    return text;
  }
  std::size_t HeapSize() const noexcept {
    std::uint32_t size;
    std::memcpy(&size, bytes_ + kSizeAt, sizeof size);
    return size;
  }
  // The capacity of the block or of the room the text lies in.
  std::size_t HeapCapacity() const noexcept;

  // Copies `size` <= kInline bytes in at most four moves, touching no byte
  // outside either text and reading all before writing any, so the two may
  // overlap: names and values are mostly short, and a call to memmove costs
  // more than the copy.
  static void CopyShort(unsigned char* to, const char* from,
                        std::size_t size) noexcept {
    if (size >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + size - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + size - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
      const char first = from[0], middle = from[size / 2],
                 last = from[size - 1];
      to[0] = static_cast<unsigned char>(first);
      to[size / 2] = static_cast<unsigned char>(middle);
      to[size - 1] = static_cast<unsigned char>(last);
    }
  }
  void SetInline(std::size_t size) noexcept {
    bytes_[size] = '\0';
    bytes_[kMark] = static_cast<unsigned char>(kInline - size);
  }
  void SetHeap(char* text, std::size_t size) noexcept;
  void SetRoomCapacity(std::size_t capacity) noexcept {
    if (capacity > kRoomMost) capacity = kRoomMost;
    bytes_[kRoomAt] = static_cast<unsigned char>(capacity);
    bytes_[kRoomAt + 1] = static_cast<unsigned char>(capacity >> 8);
    bytes_[kRoomAt + 2] = static_cast<unsigned char>(capacity >> 16);
  }
  void SetHeapSize(std::size_t size) noexcept {
    const std::uint32_t stored = static_cast<std::uint32_t>(size);
    std::memcpy(bytes_ + kSizeAt, &stored, sizeof stored);
  }
  // A block with room for `capacity` bytes and a terminator; throws
  // std::bad_alloc. Answers the text's place in it.
  static char* NewBlock(std::size_t capacity);
  void Release() noexcept;

  static_assert(sizeof(char*) <= kSizeAt, "a pointer fits before the size");
  alignas(sizeof(char*)) unsigned char bytes_[16];
};

}  // namespace xemeta

#endif  // XEMETADATA_SRC_STORE_ITEM_TEXT_H_
