/*
 * Stores, replaces and extends a text that lies in the object itself, in a block of its own or in
 * its owner's room. Both assign and append write into the current storage when the result fits;
 * otherwise they fill a new block, release the old storage and only then point the object at the
 * new one.
 */
#include "store/ItemText.h"

#include <climits>
#include <new>

#include "XEMetadata/HelperAllocator.h"

namespace xemeta {

namespace {

// Sizes are kept in 32 bits and blocks are sized in `unsigned`: anything
// longer is a block the helper cannot give.
constexpr std::size_t kLongest = UINT32_MAX < UINT_MAX ? UINT32_MAX : UINT_MAX;

}  // namespace

std::size_t ItemText::HeapCapacity() const noexcept {
  if (bytes_[kMark] == kInRoom) {
    // Low byte first: a capacity of 300 is kept as 44, 1, 0 and read back as 44 + 256.
    return static_cast<std::size_t>(bytes_[kRoomAt]) |
           static_cast<std::size_t>(bytes_[kRoomAt + 1]) << 8 |
           static_cast<std::size_t>(bytes_[kRoomAt + 2]) << 16;
  }
  std::size_t capacity;
  std::memcpy(&capacity, HeapText() - kHeader, sizeof capacity);
  return capacity;
}

void ItemText::SetHeap(char* text, std::size_t size) noexcept {
  std::memcpy(bytes_, &text, sizeof text);
  SetHeapSize(size);
  bytes_[kMark] = kOnHeap;
}

char* ItemText::NewBlock(std::size_t capacity) {
  // Header and terminator come off the limit, so the sum below cannot wrap.
  if (capacity > kLongest - kHeader - 1) throw std::bad_alloc();
  char* block = HelperAllocator<char>().allocate(kHeader + capacity + 1);
  std::memcpy(block, &capacity, sizeof capacity);
  return block + kHeader;
}

void ItemText::Release() noexcept {
  if (!OnHeap()) return;
  if (bytes_[kMark] == kOnHeap) {
    HelperAllocator<char>().deallocate(HeapText() - kHeader, 0);
  }
  SetInline(0);
}

void ItemText::PlaceIn(char* room, std::size_t capacity) noexcept {
  room[0] = '\0';
  SetHeap(room, 0);
  SetRoomCapacity(capacity);
  // SetHeap left the mark of an own block; with that mark Release would free the owner's room.
  bytes_[kMark] = kInRoom;
}

void ItemText::assign(const char* text, std::size_t length) {
  if (OnHeap() && length <= HeapCapacity()) {
    // Reuses the block, as the text may be about to grow again.
    char* place = HeapText();
    std::memmove(place, text, length);
    place[length] = '\0';
    SetHeapSize(length);
    return;
  }
  if (length <= kInline) {
    CopyShort(bytes_, text, length);
    SetInline(length);
    return;
  }
  char* place = NewBlock(length);
  std::memcpy(place, text, length);
  place[length] = '\0';
  // Released this late because NewBlock may throw and `text` may point into the old storage.
  Release();
  SetHeap(place, length);
}

void ItemText::append(const char* text) {
  const std::size_t added = std::strlen(text);
  if (added == 0) return;
  const std::size_t old = size();
  if (added > kLongest - old) throw std::bad_alloc();
  const std::size_t length = old + added;
  if (OnHeap() && length <= HeapCapacity()) {
    std::memmove(HeapText() + old, text, added);
    HeapText()[length] = '\0';
    SetHeapSize(length);
    return;
  }
  if (!OnHeap() && length <= kInline) {
    std::memmove(bytes_ + old, text, added);
    SetInline(length);
    return;
  }
  std::size_t capacity = OnHeap() ? HeapCapacity() : kInline;
  // Doubles unless that would pass the limit: 12 inline bytes plus 5 make 17, so the block gets 15
  // * 2 = 30 and appends up to 30 bytes stay in it.
  capacity = capacity > (kLongest - kHeader - 1) / 2 ? length : capacity * 2;
  if (capacity < length) capacity = length;
  char* place = NewBlock(capacity);
  std::memcpy(place, c_str(), old);
  // `text` may lie in this text's own storage: copy it before releasing.
  std::memcpy(place + old, text, added);
  place[length] = '\0';
  Release();
  SetHeap(place, length);
}

}  // namespace xemeta
