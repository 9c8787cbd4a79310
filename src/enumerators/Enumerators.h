// Factories of the three enumerators; the classes stay in their own files.
//
// Each answers a new enumerator over `store` and `path`, owned by the caller
// and destroyed with `delete`, or null when memory runs out in either form
// (null block or std::bad_alloc), with nothing leaked.
#ifndef XEMETADATA_SRC_ENUMERATORS_ENUMERATORS_H_
#define XEMETADATA_SRC_ENUMERATORS_ENUMERATORS_H_

class ItemEnumerator;
class Metadata;
class PathEnumerator;

namespace xemeta {

// Every child of the item at `path`, in list order (null path: none).
ItemEnumerator* NewChildEnumerator(const Metadata* store,
                                   const char* path) noexcept;
// The valued children of the item at `path` (null path: "\").
PathEnumerator* NewChildValueEnumerator(const Metadata* store,
                                        const char* path) noexcept;
// The valued items of the subtree at `path` (null path: "\"), post-order, at
// most nine levels below the start.
PathEnumerator* NewTreeValueEnumerator(const Metadata* store,
                                       const char* path) noexcept;

}  // namespace xemeta

#endif  // XEMETADATA_SRC_ENUMERATORS_ENUMERATORS_H_
