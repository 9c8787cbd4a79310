// Whole trees between a store and Python objects. Every walk here is
// iterative: a tree of any depth is safe. (Copies and comparisons between
// stores are in XEMetadata/TreeOps.h.)
#ifndef XEMETADATA_PYTHON_TREE_CONVERSION_H_
#define XEMETADATA_PYTHON_TREE_CONVERSION_H_

#include <pybind11/pybind11.h>

class Metadata;

namespace xemetadata {
namespace python {

// Fills `root`, an empty item, from nested dicts (or other mappings) and
// lists, as the JSON mapping reads them: a mapping's keys become children
// named exactly so, a list's elements children "0", "1", ...; scalars become
// values (see WriteValue); a top-level scalar sets root's own value. Keys
// must be str; two keys that name the same item (equal ignoring ASCII case)
// and containers that hold themselves are ValueErrors. On an error `root`
// is left part-filled: fill a fresh store.
void FillFromObject(Metadata* root, pybind11::handle object);

// The subtree of `item` as the JSON mapping shapes it: an item with children
// becomes a dict (a list when they are named exactly "0" to "n-1" in order),
// a childless item its value as str. `item` itself without children gives
// its value, or {} when that is empty. An item with both a value and
// children, and two siblings with the same name, are ValueErrors naming the
// item by its path below `item`.
pybind11::object ToObject(const Metadata* item);

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_TREE_CONVERSION_H_
