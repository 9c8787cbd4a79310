/*
 * Hands out the tree's root only while no load or save has marked the store busy.
 */
#include "Store.h"

#include <new>
#include <stdexcept>

#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace python {

Store::Store() : root_(Handle::NewStore()) {
  if (!root_) throw std::bad_alloc();
}

void Store::CheckIdle() const {
  if (busy_) {
    throw std::runtime_error(
        "the store is busy: another thread is loading or saving it");
  }
}

const Metadata* Store::Read() const {
  CheckIdle();
  return root_.get();
}

Metadata* Store::Change() {
  CheckIdle();
  // Comes after the idle check, so a refused call does not invalidate iterators.
  ++version_;
  return root_.get();
}

Store::BusyScope::BusyScope(Store& store) : store_(store) {
  // A throw here means the destructor never runs, so the earlier scope's mark stays set.
  store.CheckIdle();
  store.busy_ = true;
}

}  // namespace python
}  // namespace xemetadata
