// A helper library for measurements only: falloc_/ffree from an arena in
// place of the C heap, to see what the store's blocks would cost if a host
// put such a helper library in place of Sorvex. benchmarks/allocators.py
// builds it with Sorvex's conversions into a libSorvex.so.1 of its own and
// puts that first on the library path. Single-threaded, as the measured
// programs are; not a product.
//
// XEMETADATA_ARENA chooses the kind:
//   bump     blocks of up to kLargest bytes are cut from the arena in turn,
//            8-byte aligned, and never reused (ffree ignores them);
//   classes  (default) the arena is cut into runs of kRun bytes, each run
//            holding blocks of one size (a multiple of 8); freed blocks go
//            on their size's list and are handed out again first.
// Larger blocks come from malloc in both. XEMETADATA_ARENA_HUGE=1 asks for
// transparent huge pages on the arena.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "XEMetadata/HelperAllocator.h"

namespace {

constexpr std::size_t kReserve = std::size_t{16} << 30;  // address space only
constexpr std::size_t kRun = std::size_t{64} << 10;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / 8 + 1;

struct Arena {
  char* begin = nullptr;
  char* top = nullptr;
  char* end = nullptr;
  bool bump = false;
  // classes: the run being cut for each size, and each size's free blocks.
  char* run_at[kClasses] = {};
  char* run_end[kClasses] = {};
  void* free_list[kClasses] = {};
};

Arena arena;

bool Ready() {
  if (arena.begin != nullptr) return true;
  void* region = ::mmap(nullptr, kReserve, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) return false;
  const char* huge = std::getenv("XEMETADATA_ARENA_HUGE");
  if (huge != nullptr && huge[0] == '1') {
    ::madvise(region, kReserve, MADV_HUGEPAGE);
  }
  const char* kind = std::getenv("XEMETADATA_ARENA");
  arena.bump = kind != nullptr && std::strcmp(kind, "bump") == 0;
  arena.begin = static_cast<char*>(region);
  // Runs start on kRun boundaries, so a block's run is its address rounded.
  arena.top = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(arena.begin) + kRun - 1) &
      ~std::uintptr_t{kRun - 1});
  arena.end = arena.begin + kReserve;
  return true;
}

bool InArena(const void* block) {
  const char* at = static_cast<const char*>(block);
  return at >= arena.begin && at < arena.end;
}

// Fresh arena memory is zero: only reused blocks need clearing.
void* Bump(std::size_t bytes) {
  if (static_cast<std::size_t>(arena.end - arena.top) < bytes) return nullptr;
  void* block = arena.top;
  arena.top += bytes;
  return block;
}

void* FromClass(std::size_t bytes, bool zero) {
  const std::size_t size_class = bytes / 8;
  if (void* block = arena.free_list[size_class]) {
    std::memcpy(&arena.free_list[size_class], block, sizeof(void*));
    if (zero) std::memset(block, 0, bytes);
    return block;
  }
  if (static_cast<std::size_t>(arena.run_end[size_class] -
                               arena.run_at[size_class]) < bytes) {
    char* run = static_cast<char*>(Bump(kRun));
    if (run == nullptr) return nullptr;
    // The run's first 8 bytes say the size of its blocks.
    const std::uint64_t size = bytes;
    std::memcpy(run, &size, sizeof size);
    arena.run_at[size_class] = run + 8;
    arena.run_end[size_class] = run + kRun;
  }
  void* block = arena.run_at[size_class];
  arena.run_at[size_class] += bytes;
  return block;
}

}  // namespace

extern "C" {

SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill, bool) {
  if (out == nullptr) return false;
  const std::size_t bytes = size == 0 ? 8 : (std::size_t{size} + 7) & ~7u;
  if (bytes > kLargest || !Ready()) {
    *out = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
  } else {
    *out = arena.bump ? Bump(bytes) : FromClass(bytes, zeroFill);
  }
  return *out != nullptr;
}

SORVEX_API void ffree(void** p) {
  if (p == nullptr || *p == nullptr) return;
  void* block = *p;
  *p = nullptr;
  if (!InArena(block)) {
    std::free(block);
    return;
  }
  if (arena.bump) return;
  const std::uintptr_t run =
      reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t{kRun - 1};
  std::uint64_t size;
  std::memcpy(&size, reinterpret_cast<const void*>(run), sizeof size);
  const std::size_t size_class = size / 8;
  std::memcpy(block, &arena.free_list[size_class], sizeof(void*));
  arena.free_list[size_class] = block;
}

}  // extern "C"
