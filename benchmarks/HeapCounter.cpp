// The benchmark's helper allocator and a counting operator new.
#include "HeapCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "helper/HelperLibrary.h"

namespace {

// Keeps one running total of usable heap bytes. The exported falloc_ and ffree, and the replaced
// operators new and delete, all go through CountedMalloc and CountedFree, which add and subtract
// what malloc_usable_size reports, so a block must be released through the same family.
long long heapBytes = 0;

}  // namespace

namespace bench {

long long HeapBytes() { return heapBytes; }

void* CountedMalloc(std::size_t size) {
  // Asking for at least 1 byte leaves null to mean failure alone, which operator new turns into
  // bad_alloc.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) heapBytes += malloc_usable_size(block);
  return block;
}

void CountedFree(void* block) {
  if (block == nullptr) return;
  // Must come before free: the block's size can't be queried once it is released.
  heapBytes -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace bench

extern "C" {

SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill, bool) {
  if (out == nullptr) return false;
  void* block = bench::CountedMalloc(size);
  // Only the requested bytes are cleared, not any extra usable ones.
  if (block != nullptr && zeroFill) std::memset(block, 0, size);
  *out = block;
  return block != nullptr;
}

SORVEX_API void ffree(void** p) {
  if (p == nullptr) return;
  bench::CountedFree(*p);
  *p = nullptr;
}

}  // extern "C"

void* operator new(std::size_t size) {
  void* block = bench::CountedMalloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept { bench::CountedFree(block); }
void operator delete[](void* block) noexcept { bench::CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept {
  bench::CountedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  bench::CountedFree(block);
}
