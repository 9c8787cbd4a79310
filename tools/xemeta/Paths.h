// Store paths as the tool takes and shows them, and walks below an item.
#ifndef XEMETADATA_TOOLS_XEMETA_PATHS_H_
#define XEMETADATA_TOOLS_XEMETA_PATHS_H_

#include <string>
#include <vector>

#include "XEMetadata/Metadata.h"
#include "XEMetadata/TextFormats.h"

namespace xemeta_tool {

// kOk when `path` is a store path (it starts with a backslash); otherwise a
// usage error, reported.
int CheckPath(const std::string& path);

// The item at `path` below `top` (names ignoring case, as the store
// resolves them), or null. `shown` (when not null) receives the path with
// the names as they are in the tree, escaped, and "" for `top` itself.
const Metadata* FindItem(const Metadata* top, const std::string& path,
                         std::string* shown = nullptr);

// Appends `\NAME` to `path`, the name escaped as the native form does.
void AppendName(std::string* path, const char* name);

// `path` as shown for an item: "\" for the top, whose path is "".
inline const char* ShownPath(const std::string& path) {
  return path.empty() ? "\\" : path.c_str();
}

// Calls visit(path, item) for every item below `top` at every depth, in
// document order (an item before its children, children in order). `*path`
// holds top's shown path on entry and each item's during its visit; it is
// restored at the end. Iterative: any depth is safe.
template <typename Visit>
void ForEachBelow(const Metadata* top, std::string* path, Visit&& visit) {
  std::vector<std::size_t> lengths;  // path length above each open level
  std::vector<const Metadata*> open;
  const Metadata* item = top->GetFirstChild();
  lengths.push_back(path->size());
  while (item != nullptr) {
    path->resize(lengths.back());
    AppendName(path, item->GetName());
    visit(*path, item);
    if (const Metadata* child = item->GetFirstChild()) {
      open.push_back(item);
      lengths.push_back(path->size());
      item = child;
      continue;
    }
    // Up to the nearest level that has a next sibling.
    while (item->GetNext() == nullptr && !open.empty()) {
      item = open.back();
      open.pop_back();
      lengths.pop_back();
    }
    item = item->GetNext();
  }
  path->resize(lengths.front());
}

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_PATHS_H_
