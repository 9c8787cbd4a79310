/// @file
/// HelperAllocator: a standard allocator backed by the helper library.
///
/// Every object and text of a store lives in the helper library's memory.
/// Hosts that hold MetaString objects (keys, values) use the same allocator,
/// so a text can move between host and store without changing heaps.
#ifndef XEMETADATA_HELPER_ALLOCATOR_H_
#define XEMETADATA_HELPER_ALLOCATOR_H_

#include <climits>
#include <cstddef>
#include <new>

#include "XEMetadata/Export.h"

extern "C" {

/// Stores in *out a block of at least `size` bytes and answers true. On
/// failure *out is left null and the answer is false; a replacement helper
/// library may instead throw std::bad_alloc. The store passes both flags true.
SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill,
                        bool reserved);

/// Releases the block held in *p (null is allowed) and sets *p to null.
SORVEX_API void ffree(void** p);

}  // extern "C"

/// A stateless standard allocator of T whose blocks come from falloc_ and go
/// back through ffree; all instances are interchangeable.
template <class T>
class HelperAllocator {
 public:
  typedef T value_type;                    ///< The allocated type.
  typedef std::size_t size_type;           ///< Counts of objects.
  typedef std::ptrdiff_t difference_type;  ///< Pointer differences.
  /// The same allocator for another type.
  template <class U>
  struct rebind {
    typedef HelperAllocator<U> other;  ///< HelperAllocator of U.
  };

  /// Stateless: nothing to set up.
  HelperAllocator() noexcept {}
  /// Converts from the allocator of another type (stateless).
  template <class U>
  HelperAllocator(const HelperAllocator<U>&) noexcept {}

  /// Answers a block for n objects; throws std::bad_alloc when the helper
  /// library has none or when the size does not fit the helper's `unsigned`.
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(UINT_MAX) / sizeof(T)) {
      throw std::bad_alloc();
    }
    void* block = 0;
    falloc_(static_cast<unsigned>(n * sizeof(T)), &block, true, true);
    if (block == 0) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  /// Gives the block back to the helper library.
  void deallocate(T* p, std::size_t) noexcept {
    void* block = p;
    ffree(&block);
  }

  /// The most objects one block can hold.
  std::size_t max_size() const noexcept {
    return static_cast<std::size_t>(UINT_MAX) / sizeof(T);
  }
};

/// True: any instance frees what another allocated.
template <class T, class U>
inline bool operator==(const HelperAllocator<T>&, const HelperAllocator<U>&) {
  return true;
}
/// False: any instance frees what another allocated.
template <class T, class U>
inline bool operator!=(const HelperAllocator<T>&, const HelperAllocator<U>&) {
  return false;
}

#endif  // XEMETADATA_HELPER_ALLOCATOR_H_
