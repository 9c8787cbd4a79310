// Building store objects in helper-library memory.
#ifndef XEMETADATA_SRC_HELPER_HELPER_OBJECTS_H_
#define XEMETADATA_SRC_HELPER_HELPER_OBJECTS_H_

#include <new>
#include <utility>

#include "XEMetadata/HelperAllocator.h"

namespace xemeta {

// Builds a T in a block from falloc_. Answers null when the helper answers no
// block; a std::bad_alloc thrown by the helper or by T's constructor passes to
// the caller with the block released. The object goes back with `delete`
// (the interfaces route their operator delete to ffree).
template <class T, class... Args>
T* NewHelperObject(Args&&... args) {
  void* block = nullptr;
  falloc_(sizeof(T), &block, true, true);
  if (block == nullptr) return nullptr;
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    ffree(&block);
    throw;
  }
}

// As NewHelperObject, with a thrown std::bad_alloc answered by null too.
template <class T, class... Args>
T* TryNewHelperObject(Args&&... args) noexcept {
  try {
    return NewHelperObject<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace xemeta

#endif  // XEMETADATA_SRC_HELPER_HELPER_OBJECTS_H_
