/*
 * Checks the form of store paths and resolves them one name at a time, reporting the names as the
 * tree spells them.
 */
#include "Paths.h"

#include "Report.h"
#include "Status.h"

namespace xemeta_tool {

int CheckPath(const std::string& path) {
  if (!path.empty() && path[0] == '\\') return kOk;
  return UsageError("a path starts with a backslash, as in \\Servers\\Main: " +
                    path);
}

const Metadata* FindItem(const Metadata* top, const std::string& path,
                         std::string* shown) {
  if (shown != nullptr) shown->clear();
  const Metadata* item = top;
  std::string step = "\\";
  std::size_t at = 0;
  // One name at a time, so that the names found can be shown as they are.
  while (item != nullptr && at < path.size()) {
    // Runs of backslashes count as one and a trailing one is ignored: `\A\\B\` looks up `\A`, then
    // `\B` below it, and stops.
    at = path.find_first_not_of('\\', at);
    if (at == std::string::npos) break;
    std::size_t end = path.find('\\', at);
    if (end == std::string::npos) end = path.size();
    step.assign("\\").append(path, at, end - at);
    item = item->GetItem(step.c_str());
    if (item != nullptr && shown != nullptr) AppendName(shown, item->GetName());
    at = end;
  }
  return item;
}

}  // namespace xemeta_tool
