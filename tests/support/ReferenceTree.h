// A plain reference model of a store, written from the documented rules, to
// check walks over trees of many shapes.
#ifndef XEMETADATA_TESTS_SUPPORT_REFERENCE_TREE_H_
#define XEMETADATA_TESTS_SUPPORT_REFERENCE_TREE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "TreeFixture.h"

namespace xetest {

struct ModelItem {
  std::string name;
  std::string value;
  std::vector<ModelItem> children;  // in list order
};

// Names match ignoring ASCII case; the first match in list order wins.
ModelItem* FindChild(ModelItem& parent, const std::string& name);

// Applies "path=value" as AddValue does (missing items appended).
void ModelAdd(ModelItem& root, const std::string& line);

// The item at `path` (components as a path splits them), or null.
ModelItem* ModelFind(ModelItem& root, const std::string& path);

// Takes the item at `path` out of its list into *out, as DetachItem does;
// false when there is none (or the path has no component).
bool ModelDetach(ModelItem& root, const std::string& path, ModelItem* out);

// SetFirstChild on the item at `target` (a path of `top`, `\` for `top`
// itself) handed the item at `handed` of the same tree, as the store answers
// it. Accepted when `handed` lies below `target`: it and the siblings after
// it become the children of `target`, every other former child and what it
// holds goes. Refused, changing nothing, when `handed` is `target`, holds it
// (`top` always does) or lies anywhere else. False also when either path
// names nothing.
bool ModelRelink(ModelItem& top, const std::string& target,
                 const std::string& handed);

// Appends the path of every item below `top`, in pre-order, each `base`
// then "\" and one name per level.
void CollectPaths(const ModelItem& top, const std::string& base,
                  std::vector<std::string>* out);

// The tree as Dump writes a store.
std::string ModelDump(const ModelItem& top);

// Valued items of the subtree of `start`, each after its children, at most
// `maxDepth` levels below it; keys are `base` then "\name" per level.
KeyValues ModelTreeWalk(const ModelItem& start, const std::string& base,
                        int maxDepth);

// Valued children of `start`, keyed `base` + "\" + name.
KeyValues ModelChildWalk(const ModelItem& start, const std::string& base);

// Random "path=value" lines over a small alphabet of names in mixed case, so
// that paths collide, with some empty values. Deterministic in `seed`.
std::vector<std::string> RandomLines(std::uint32_t seed, int count,
                                     int maxDepth);

}  // namespace xetest

#endif  // XEMETADATA_TESTS_SUPPORT_REFERENCE_TREE_H_
