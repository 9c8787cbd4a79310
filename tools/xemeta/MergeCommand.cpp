// merge DEST SRC... [--at PATH]: loads each SRC below PATH of DEST and
// saves DEST.
#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "Edit.h"
#include "Load.h"
#include "Paths.h"
#include "Report.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct MergeArguments {
  std::string destination;
  std::vector<std::string> sources;
  std::string at = "\\";
  // Passed on negated: unless it is set, EditInPlace is asked to keep DEST's layout.
  bool reformat = false;
  InputOptions input;
};

int RunMerge(const MergeArguments& arguments) {
  if (int status = CheckPath(arguments.at)) return status;
  // Counts each "-" among DEST and the sources, since a second reader would find the stream
  // already at its end. `merge a.json - -` counts 2 and is refused before any file is opened;
  // `merge a.json -` counts 1 and goes on.
  int from_stdin = arguments.destination == "-" ? 1 : 0;
  for (const std::string& source : arguments.sources) {
    from_stdin += source == "-" ? 1 : 0;
  }
  if (from_stdin > 1) return UsageError("standard input can be read once");
  return EditInPlace(
      arguments.destination, arguments.input, false, !arguments.reformat,
      [&](Metadata* root) {
        // The item is made when DEST lacks it, so --at may name a new place. All sources load into
        // this one item.
        Metadata* target = root->AddItem(arguments.at.c_str());
        if (target == nullptr) throw std::bad_alloc();
        // Each source merges into what the ones before it left; the first
        // that fails stops the merge before anything is written.
        for (const std::string& source : arguments.sources) {
          // The same options serve every source, so --format overrides the extension of each one.
          // To mix formats, leave it out and let the extensions decide.
          if (int status = LoadInput(source, arguments.input, target)) {
            return status;
          }
        }
        // The lambda's return statements must all deduce one type, so kOk is turned into the int
        // that `status` is.
        return int{kOk};
      });
}

}  // namespace

void AddMergeCommand(CLI::App& tool, int* status) {
  auto arguments = std::make_shared<MergeArguments>();
  CLI::App* command = tool.add_subcommand(
      "merge", "load each SRC below PATH of DEST and save DEST");
  command->add_option("DEST", arguments->destination, "file to change")
      ->required();
  // Positionals fill in the order they are added: in `merge a.json b.ini c.xem`, DEST takes a.json
  // and this list takes the other two. Adding SRC first would change which file is written.
  command->add_option("SRC", arguments->sources, "files to merge in")
      ->required();
  command->add_option("--at", arguments->at, "where below DEST, e.g. \\A\\B");
  AddReformatOption(command, &arguments->reformat);
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Load each SRC, in order, below PATH of DEST (default: the top) and\n"
      "save DEST in its own format (atomically, under the lock DEST.lock).\n"
      "Items that meet by name (ignoring case) take SRC's value; others\n"
      "stay. Formats may differ. DEST keeps its layout: changed values\n"
      "are replaced in place and new items added after their last sibling\n"
      "(INI: at the end of their section), unless --reformat writes DEST\n"
      "afresh.\n"
      "\n"
      "Example:\n"
      "  xemeta merge config.json defaults.ini local.xem\n"
      "  xemeta merge --at '\\Servers\\Backup' config.json backup.json");
  command->callback([arguments, status] { *status = RunMerge(*arguments); });
}

}  // namespace xemeta_tool
