// delete FILE PATH: deletes the item and its subtree and saves FILE.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "Commands.h"
#include "Edit.h"
#include "Load.h"
#include "Paths.h"
#include "Report.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

// Removes one item and its subtree from a file, leaving the load, locking and save to EditInPlace.
// AddDeleteCommand binds the command line to a shared DeleteArguments, and its callback hands that
// to RunDelete once parsing is done. RunDelete settles everything the path alone can show before a
// file is opened, then passes the deletion on as the change to make.
struct DeleteArguments {
  std::string file;
  std::string path;
  bool reformat = false;
  InputOptions input;
};

int RunDelete(const DeleteArguments& arguments) {
  if (int status = CheckPath(arguments.path)) return status;
  // True when the path holds nothing but backslashes, or nothing at all: `\` and `\\` stop here,
  // `\A` goes on.
  if (arguments.path.find_first_not_of('\\') == std::string::npos) {
    return UsageError("the top item cannot be deleted: " + arguments.path);
  }
  return EditInPlace(arguments.file, arguments.input, false,
                     !arguments.reformat, [&](Metadata* root) {
                       // Answering kNo ends the edit ahead of its save, so nothing is written for
                       // a missing item.
                       if (FindItem(root, arguments.path) == nullptr) {
                         return int{kNo};
                       }
                       root->DeleteItem(arguments.path.c_str());
                       return int{kOk};
                     });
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
  AddReformatOption(command, &arguments->reformat);
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Delete the item at PATH with everything below it and save FILE in\n"
      "its own format (atomically, under the lock FILE.lock). Exit status 1,\n"
      "FILE untouched, when there is no such item. Only the item's own\n"
      "lines go; the rest of the file stays as it was, unless --reformat\n"
      "writes it afresh.\n"
      "\n"
      "Example:\n  xemeta delete config.json '\\Servers\\Backup'");
  // Capturing the shared pointer by value keeps the arguments alive after this function returns;
  // the parse writes into them later.
  command->callback([arguments, status] { *status = RunDelete(*arguments); });
}

}  // namespace xemeta_tool
