// Store: the one owner of a tree behind a Python `xemetadata.Store`.
#ifndef XEMETADATA_PYTHON_STORE_H_
#define XEMETADATA_PYTHON_STORE_H_

#include <cstdint>
#include <string>
#include <utility>

#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"

namespace xemetadata {
namespace python {

// Holds one hold on a root (a new store's or a detached item's) in a Handle,
// which releases it exactly once, when the last Python reference (the Store
// object or an iterator over it) goes away.
//
// Every change made through the module goes through Change(), which bumps a
// counter: iterators remember it and refuse to go on once it moved, so no
// borrowed pointer into the tree is used after a change.
//
// Threads: every call runs under the GIL, which serialises the calls on one
// store. Loads and saves release the GIL while they run and mark the store
// busy meanwhile; any other call on it then raises RuntimeError instead of
// racing. The flag is read and written only with the GIL held.
class Store {
 public:
  // A new, empty store; throws std::bad_alloc when out of memory.
  Store();
  // Takes over the hold on `root` (never empty).
  explicit Store(Handle root) : root_(std::move(root)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The root for a call that only reads; RuntimeError when busy.
  const Metadata* Read() const;
  // The root for a call that changes the tree: bumps the change counter;
  // RuntimeError when busy.
  Metadata* Change();
  // The counter that Change() bumps.
  std::uint64_t version() const { return version_; }

  // The layout record of the file last loaded from a path, and that path
  // (as the operating system takes it; empty when there is none). A save
  // back to that file in its format writes only the tree's changes into
  // the recorded text.
  Layout& layout() { return layout_; }
  const std::string& layout_path() const { return layout_path_; }
  void set_layout_path(std::string path) { layout_path_ = std::move(path); }

  // Marks the store busy for a call that releases the GIL (RuntimeError when
  // it already is); the mark ends with the scope.
  class BusyScope {
   public:
    explicit BusyScope(Store& store);
    ~BusyScope() { store_.busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    Store& store_;
  };

 private:
  void CheckIdle() const;

  Handle root_;
  Layout layout_;
  std::string layout_path_;
  std::uint64_t version_ = 0;
  bool busy_ = false;
};

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_STORE_H_
