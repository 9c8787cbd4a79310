// check FILE...: loads each file and reports the first error of each.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Load.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

// The arguments as parsed; input applies to all the files alike.
struct CheckArguments {
  std::vector<std::string> files;
  InputOptions input;
};

int RunCheck(const CheckArguments& arguments) {
  int worst = kOk;
  for (std::size_t i = 0; i < arguments.files.size(); ++i) {
    xemetadata::Handle tree = NewTree();
    worst = std::max(
        worst, LoadInput(arguments.files[i], arguments.input, tree.get()));
    // Each file's tree goes before the next is loaded, so that checking
    // many files holds one tree at a time; the last one's goes with the
    // process.
    if (i + 1 == arguments.files.size()) LeaveToProcessExit(std::move(tree));
  }
  return worst;
}

}  // namespace

void AddCheckCommand(CLI::App& tool, int* status) {
  // Shared with the callback, because parsing writes into these fields after this function has
  // returned.
  auto arguments = std::make_shared<CheckArguments>();
  CLI::App* command =
      tool.add_subcommand("check", "load each FILE and report its first error");
  command->add_option("FILE", arguments->files, "files to check, - for stdin")
      ->required();
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Load each FILE and report the first error of each on stderr, one\n"
      "line a file. Exit status 0 when all load; else 3 when a file could\n"
      "not be read, 2 when one does not load.\n"
      "\n"
      "Example:\n  xemeta check config.json defaults.ini");
  command->callback([arguments, status] { *status = RunCheck(*arguments); });
}

}  // namespace xemeta_tool
