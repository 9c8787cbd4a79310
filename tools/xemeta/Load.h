// Reading the tool's inputs: the options that choose a format, standard
// input for "-", and the trees the inputs load into.
#ifndef XEMETADATA_TOOLS_XEMETA_LOAD_H_
#define XEMETADATA_TOOLS_XEMETA_LOAD_H_

#include <string>
#include <string_view>

#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"

class Metadata;

namespace CLI {
class App;
}

namespace xemeta_tool {

// The options every command that reads files takes.
struct InputOptions {
  // --format: the format of every input, whatever its extension; needed for
  // "-" and for files whose extension names none.
  std::string format;
  // --on-duplicate: "error" or "last".
  std::string on_duplicate = "all";
};

// Adds --format and --on-duplicate to `command`, stored in *options.
void AddInputOptions(CLI::App* command, InputOptions* options);

// The root of a new, empty store, owned by the handle. Throws std::bad_alloc
// when the store cannot be made.
xemetadata::Handle NewTree();

// Ends the command's hold on `tree` without freeing it, for a command whose
// work is done: the process exits right after, and the operating system
// takes a tree's memory back at once, where freeing it item by item costs
// 50-75 ns an item, 12-18% of a command on a 110 MB file (measured in
// docs/benchmarks.md). Memory checkers such as valgrind report the tree as
// lost; builds with AddressSanitizer free it, so that their leak reports
// hold.
void LeaveToProcessExit(xemetadata::Handle tree);

// The format of `file`: --format's when given; else its extension's; else a
// usage error (reported, and its status answered).
int InputFormat(const std::string& file, const InputOptions& options,
                xemetadata::Format* format);

// The options of a load of `format` as `options` ask for.
xemetadata::LoadOptions InputLoadOptions(xemetadata::Format format,
                                         const InputOptions& options);

// Loads `file` ("-": standard input) into `target`, merging with what is
// there; on failure `target` is as it was. When `format` is not null it
// receives the format read; when `layout` is not null it receives the
// record of the text's layout. `only`, when not empty, is a path: the load
// may build no more than the items a lookup of it reaches (see
// LoadOptions::only). Reports failures; answers the status.
int LoadInput(const std::string& file, const InputOptions& options,
              Metadata* target, xemetadata::Format* format = nullptr,
              xemetadata::Layout* layout = nullptr, std::string_view only = {});

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_LOAD_H_
