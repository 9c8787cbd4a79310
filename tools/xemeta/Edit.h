// Edits of a file in place (set, delete, merge): read, changed and written
// back under the file's lock.
#ifndef XEMETADATA_TOOLS_XEMETA_EDIT_H_
#define XEMETADATA_TOOLS_XEMETA_EDIT_H_

#include <functional>
#include <string>

#include "Load.h"

class Metadata;

namespace CLI {
class App;
}

namespace xemeta_tool {

// How long an edit waits for another edit of the same file to end before it
// gives up.
constexpr unsigned kLockWaitMs = 2000;

// What an edit command does to the tree it loaded: answers kOk to have it
// saved, or another status (the failure reported) to leave the file as it
// was.
using TreeChange = std::function<int(Metadata* root)>;

// Loads `file`, lets `change` change the tree and saves it back in the
// format it was read in, atomically. A file is held under its lock
// (`FILE.lock`, beside the file its links end at) from before the load to
// after the save, so edits of one file at once are serialised and none is
// lost: an edit that finds the lock taken waits up to kLockWaitMs, then
// fails with kSystem and the library's message naming the lock and how to
// clear it. "-" reads standard input and writes standard output, with no
// lock. With `create`, a missing file starts as an empty tree. With
// `keep_layout` the file keeps its layout: only what the change changed is
// written into its text (comments, spacing and order elsewhere stay);
// without, it is written afresh from the tree (as JSON with `indent`, two
// spaces a level). The tree is left to the process exit. Reports failures;
// answers the status.
int EditInPlace(const std::string& file, const InputOptions& options,
                bool create, bool keep_layout, const TreeChange& change,
                bool indent = false);

// Adds --reformat to an edit command, storing it in *reformat.
void AddReformatOption(CLI::App* command, bool* reformat);

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_EDIT_H_
