// WalkIterator: the items below a start item, at every depth, as Python
// iterates them.
#ifndef XEMETADATA_PYTHON_WALK_ITERATOR_H_
#define XEMETADATA_PYTHON_WALK_ITERATOR_H_

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Store.h"
#include "XEMetadata/TreeOps.h"

class Metadata;

namespace xemetadata {
namespace python {

// Yields every item below the start item, each before its children and
// children in order, as (path, value) pairs or paths alone. Paths are the
// start path as given (without trailing backslashes) followed by one `\name`
// per level. The walk is iterative: any depth is safe.
//
// It holds pointers into the tree between calls, so it keeps its store alive
// and checks the store's change counter on every step: after any change of
// the store it raises RuntimeError, as a dict iterator does.
class WalkIterator {
 public:
  enum class Yield { kPairs, kPaths };

  WalkIterator(std::shared_ptr<Store> store, const Metadata* start,
               std::string start_path, Yield yield);

  // The next item; throws pybind11::stop_iteration at the end.
  pybind11::object Next();

 private:
  std::shared_ptr<Store> store_;
  std::uint64_t version_;
  Yield yield_;
  std::string path_;
  // lengths_[d - 1]: the length of the path of the parent of the items at
  // depth d; the first is the start path's.
  std::vector<std::size_t> lengths_;
  ItemWalk walk_;
  const Metadata* next_;  // The next item to yield; null at the end.
};

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_WALK_ITERATOR_H_
