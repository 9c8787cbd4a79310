/*
 * Guards one tree root behind two gates, Read for calls that only look and Change for calls that
 * modify. Both throw while a BusyScope marks the store.
 */
#include "Store.h"

#include <new>
#include <stdexcept>

#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace python {

Store::Store() : root_(Metadata::Create(nullptr)) {
  if (root_ == nullptr) throw std::bad_alloc();
}

Store::Store(Metadata* root) : root_(root) {}

Store::~Store() { root_->Release(); }

void Store::CheckIdle() const {
  if (busy_) {
    throw std::runtime_error(
        "the store is busy: another thread is loading or saving it");
  }
}

const Metadata* Store::Read() const {
  CheckIdle();
  return root_;
}

Metadata* Store::Change() {
  CheckIdle();
  ++version_;
  return root_;
}

Store::BusyScope::BusyScope(Store& store) : store_(store) {
  // Throws before the flag is touched, so a refused second scope leaves the first one's mark
  // standing.
  store.CheckIdle();
  store.busy_ = true;
}

}  // namespace python
}  // namespace xemetadata
