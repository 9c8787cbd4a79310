// Writing the tool's outputs: files atomically, "-" to standard output.
#ifndef XEMETADATA_TOOLS_XEMETA_SAVE_H_
#define XEMETADATA_TOOLS_XEMETA_SAVE_H_

#include <string>

#include "XEMetadata/TextFormats.h"

class Metadata;

namespace xemeta_tool {

// Saves `item`'s subtree to `file` ("-": standard output) in `format`,
// atomically for files; with the text's `layout` (when not null and
// recorded by a load of `item` in `format`) only the tree's changes are
// written into the recorded text. Reports failures; answers the status.
int SaveOutput(const Metadata* item, const std::string& file,
               xemetadata::Format format, bool indent = false,
               const xemetadata::Layout* layout = nullptr);

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_SAVE_H_
