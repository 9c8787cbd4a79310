// delete FILE PATH: deletes the item and its subtree and saves FILE.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <utility>

#include "Commands.h"
#include "Load.h"
#include "Paths.h"
#include "Report.h"
#include "Save.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct DeleteArguments {
  std::string file;
  std::string path;
  InputOptions input;
};

int RunDelete(const DeleteArguments& arguments) {
  if (int status = CheckPath(arguments.path)) return status;
  if (arguments.path.find_first_not_of('\\') == std::string::npos) {
    return UsageError("the top item cannot be deleted: " + arguments.path);
  }
  xemetadata::Handle tree = NewTree();
  xemetadata::Format format = xemetadata::Format::kJson;
  if (int status =
          LoadInput(arguments.file, arguments.input, tree.get(), &format)) {
    return status;
  }
  if (FindItem(tree.get(), arguments.path) == nullptr) return kNo;
  tree->DeleteItem(arguments.path.c_str());
  const int status = SaveOutput(tree.get(), arguments.file, format);
  LeaveToProcessExit(std::move(tree));
  return status;
}

}  // namespace

void AddDeleteCommand(CLI::App& tool, int* status) {
  auto arguments = std::make_shared<DeleteArguments>();
  CLI::App* command =
      tool.add_subcommand("delete", "delete the item at PATH and save FILE");
  command->add_option("FILE", arguments->file, "file to change, - for stdin")
      ->required();
  command->add_option("PATH", arguments->path, "the item, e.g. \\A\\B")
      ->required();
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Delete the item at PATH with everything below it and save FILE in\n"
      "its own format. Exit status 1, FILE untouched, when there is no such\n"
      "item.\n"
      "\n"
      "Example:\n  xemeta delete config.json '\\Servers\\Backup'");
  command->callback([arguments, status] { *status = RunDelete(*arguments); });
}

}  // namespace xemeta_tool
