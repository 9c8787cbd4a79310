// Store paths as the tool takes and shows them, and walks below an item with
// each item's shown path.
#ifndef XEMETADATA_TOOLS_XEMETA_PATHS_H_
#define XEMETADATA_TOOLS_XEMETA_PATHS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "XEMetadata/Metadata.h"
#include "XEMetadata/TreeOps.h"

namespace xemeta_tool {

// kOk when `path` is a store path (it starts with a backslash); otherwise a
// usage error, reported.
int CheckPath(const std::string& path);

// The item at `path` below `top` (names ignoring case, as the store
// resolves them), or null. `shown` (when not null) receives the path with
// the names as they are in the tree, escaped, and "" for `top` itself.
const Metadata* FindItem(const Metadata* top, const std::string& path,
                         std::string* shown = nullptr);

// Appends `\NAME` to `path`, the name escaped as the native form escapes
// names: in a shown path '=' comes only as `\=`, and no line break nor any
// byte outside printable ASCII comes at all.
inline void AppendName(std::string* path, std::string_view name) {
  path->push_back('\\');
  xemetadata::AppendEscaped(name, xemetadata::EscapeMode::kName, path);
}

// `path` as shown for an item: "\" for the top, whose path is "".
inline const char* ShownPath(const std::string& path) {
  return path.empty() ? "\\" : path.c_str();
}

// Calls visit(shown_path, item) for every item below `top` at every depth,
// in document order (an item before its children, children in order).
// `*path` holds top's shown path on entry and each item's during its visit;
// it is restored at the end. Iterative: any depth is safe.
template <typename Visit>
void ForEachPathBelow(const Metadata* top, std::string* path, Visit&& visit) {
  const std::size_t top_length = path->size();
  // lengths[d]: the length of the shown path of the open item at depth d
  // (0: top). A walk goes down one depth at a time.
  std::vector<std::size_t> lengths{top_length};
  xemetadata::ItemWalk walk(*top);
  while (const Metadata* item = walk.Next()) {
    const std::size_t depth = walk.depth();
    path->resize(lengths[depth - 1]);
    AppendName(path, item->GetName());
    lengths.resize(depth);
    lengths.push_back(path->size());
    visit(*path, item);
  }
  path->resize(top_length);
}

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_PATHS_H_
