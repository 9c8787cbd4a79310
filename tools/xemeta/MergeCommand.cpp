// merge DEST SRC... [--at PATH]: loads each SRC below PATH of DEST and
// saves DEST.
#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Load.h"
#include "Paths.h"
#include "Report.h"
#include "Save.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct MergeArguments {
  std::string destination;
  std::vector<std::string> sources;
  std::string at = "\\";
  InputOptions input;
};

int RunMerge(const MergeArguments& arguments) {
  if (int status = CheckPath(arguments.at)) return status;
  int from_stdin = arguments.destination == "-" ? 1 : 0;
  for (const std::string& source : arguments.sources) {
    from_stdin += source == "-" ? 1 : 0;
  }
  if (from_stdin > 1) return UsageError("standard input can be read once");
  xemetadata::Handle tree = NewTree();
  xemetadata::Format format = xemetadata::Format::kJson;
  if (int status = LoadInput(arguments.destination, arguments.input, tree.get(),
                             &format)) {
    return status;
  }
  Metadata* target = tree->AddItem(arguments.at.c_str());
  if (target == nullptr) throw std::bad_alloc();
  // Each source merges into what the ones before it left; the first that
  // fails stops the merge before anything is written.
  for (const std::string& source : arguments.sources) {
    if (int status = LoadInput(source, arguments.input, target)) return status;
  }
  const int status = SaveOutput(tree.get(), arguments.destination, format);
  LeaveToProcessExit(std::move(tree));
  return status;
}

}  // namespace

void AddMergeCommand(CLI::App& tool, int* status) {
  auto arguments = std::make_shared<MergeArguments>();
  CLI::App* command = tool.add_subcommand(
      "merge", "load each SRC below PATH of DEST and save DEST");
  command->add_option("DEST", arguments->destination, "file to change")
      ->required();
  command->add_option("SRC", arguments->sources, "files to merge in")
      ->required();
  command->add_option("--at", arguments->at, "where below DEST, e.g. \\A\\B");
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Load each SRC, in order, below PATH of DEST (default: the top) and\n"
      "save DEST in its own format (atomically). Items that meet by name\n"
      "(ignoring case) take SRC's value; others stay. Formats may differ.\n"
      "\n"
      "Example:\n"
      "  xemeta merge config.json defaults.ini local.xem\n"
      "  xemeta merge --at '\\Servers\\Backup' config.json backup.json");
  command->callback([arguments, status] { *status = RunMerge(*arguments); });
}

}  // namespace xemeta_tool
