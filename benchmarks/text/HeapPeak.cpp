// The counting heap: the helper library's allocator and operator new are
// replaced here, so the store's blocks (allocated by the shared library
// through falloc_, which this executable interposes) and every C++ object
// are counted alike.
#include "HeapPeak.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "XEMetadata/HelperAllocator.h"

namespace {

// Both counters start from constants and so are ready before any constructor of a global object
// runs, which matters because such constructors may already call operator new.
long long heapBytes = 0;
long long peakBytes = 0;

// Counts what the heap really set aside, which can exceed the request. This is the only place
// where the peak rises.
void Add(void* block) {
  heapBytes += static_cast<long long>(malloc_usable_size(block));
  if (heapBytes > peakBytes) peakBytes = heapBytes;
}

// Must run before the block is freed, since its size can be asked only while it is live.
void Remove(void* block) {
  heapBytes -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

namespace textbench {

long long HeapBytes() { return heapBytes; }
long long PeakBytes() { return peakBytes; }
void ResetPeak() { peakBytes = heapBytes; }

// A request for 0 bytes becomes 1, so that a null result always means failure; operator new and
// falloc_ both rely on that.
void* CountedMalloc(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) Add(block);
  return block;
}

void* CountedRealloc(void* block, std::size_t size) {
  if (block == nullptr) return CountedMalloc(size);
  if (size == 0) {
    CountedFree(block);
    return nullptr;
  }
  // Taken now because realloc may free the old block. If realloc fails, the old block stays live
  // and its count stays untouched.
  const long long before = static_cast<long long>(malloc_usable_size(block));
  void* moved = std::realloc(block, size);
  if (moved == nullptr) return nullptr;
  // The old size goes off before the new one is added, so the peak never sees both: with 1000
  // bytes held, growing a block from 100 to 200 passes through 900 to 1100, not 1200.
  heapBytes -= before;
  Add(moved);
  return moved;
}

void CountedFree(void* block) {
  if (block == nullptr) return;
  Remove(block);
  std::free(block);
}

}  // namespace textbench

extern "C" {

// On failure *out is set to null as well. Zero filling covers the requested size, not the spare
// usable bytes.
SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill, bool) {
  if (out == nullptr) return false;
  void* block = textbench::CountedMalloc(size);
  if (block != nullptr && zeroFill) std::memset(block, 0, size);
  *out = block;
  return block != nullptr;
}

// A null *p is fine, as CountedFree ignores it. Clearing *p makes a second call with the same
// pointer variable harmless.
SORVEX_API void ffree(void** p) {
  if (p == nullptr) return;
  textbench::CountedFree(*p);
  *p = nullptr;
}

}  // extern "C"

void* operator new(std::size_t size) {
  void* block = textbench::CountedMalloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return textbench::CountedMalloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return textbench::CountedMalloc(size);
}
// Every form of delete ends in CountedFree. The size passed to some of them is ignored, because
// the count needs the usable size that was added.
void operator delete(void* block) noexcept { textbench::CountedFree(block); }
void operator delete[](void* block) noexcept { textbench::CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept {
  textbench::CountedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  textbench::CountedFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  textbench::CountedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  textbench::CountedFree(block);
}

// Over-aligned objects too, so that no block escapes the count.
void* operator new(std::size_t size, std::align_val_t align) {
  const std::size_t alignment = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
  // requires: 100 bytes at alignment 64 become 128.
  void* block = std::aligned_alloc(
      alignment, (size + alignment - 1) / alignment * alignment);
  if (block == nullptr) throw std::bad_alloc();
  Add(block);
  return block;
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
// Blocks from aligned_alloc go back through plain free, so the alignment is not needed here.
void operator delete(void* block, std::align_val_t) noexcept {
  textbench::CountedFree(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  textbench::CountedFree(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  textbench::CountedFree(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  textbench::CountedFree(block);
}
