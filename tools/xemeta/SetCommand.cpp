// set FILE PATH VALUE: sets the value, creating the items on the way, and
// saves FILE in its own format.
#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <string>

#include "Commands.h"
#include "Edit.h"
#include "Load.h"
#include "Paths.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

// The parser writes straight into these fields through the references that AddSetCommand gives it,
// so the struct must stay at one address until RunSet has read it.
struct SetArguments {
  std::string file;
  std::string path;
  std::string value;
  bool create = false;
  bool reformat = false;
  InputOptions input;
};

int RunSet(const SetArguments& arguments) {
  // A nonzero status ends the command here, before FILE is opened. The lambda below also relies on
  // this check when it takes every refusal for a lack of memory.
  if (int status = CheckPath(arguments.path)) return status;
  // The last flag is inverted: without --reformat, reformat is false and true is passed, which
  // asks for the existing text to be kept.
  return EditInPlace(
      arguments.file, arguments.input, arguments.create, !arguments.reformat,
      [&](Metadata* root) {
        // The path is valid, so a null item or a refused value means that
        // memory ran out.
        Metadata* item = root->AddItem(arguments.path.c_str());
        if (item == nullptr || !item->SetValue(arguments.value.c_str())) {
          throw std::bad_alloc();
        }
        // The braces make the lambda return int; a bare kOk would make its deduced return type the
        // enum Status.
        return int{kOk};
      });
}

}  // namespace

void AddSetCommand(CLI::App& tool, int* status) {
  // Parsing happens after this function has returned, when a local struct would be gone. The
  // callback's copy of the pointer keeps the arguments alive for the options that refer to them.
  auto arguments = std::make_shared<SetArguments>();
  CLI::App* command =
      tool.add_subcommand("set", "set the value at PATH and save FILE");
  command->add_option("FILE", arguments->file, "file to change, - for stdin")
      ->required();
  command->add_option("PATH", arguments->path, "the item, e.g. \\A\\B")
      ->required();
  command->add_option("VALUE", arguments->value, "the new value")->required();
  command->add_flag("--create", arguments->create,
                    "start FILE empty when it does not exist");
  AddReformatOption(command, &arguments->reformat);
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Set the value of the item at PATH, creating it and any missing item\n"
      "above it, and save FILE in its own format (atomically, under the\n"
      "lock FILE.lock; - reads stdin and writes stdout). A VALUE that starts\n"
      "with - goes after --. Only the value's text changes (a new item is\n"
      "added after its last sibling); comments and spacing elsewhere stay,\n"
      "unless --reformat writes the whole file afresh.\n"
      "\n"
      "Example:\n"
      "  xemeta set config.ini '\\Servers\\Main\\Port' 8081\n"
      "  xemeta set --create new.json '\\Owner\\Name' 'Ada'\n"
      "  xemeta set config.json '\\Offset' -- -5");
  // Runs only when set is the chosen subcommand. The caller's status must therefore outlive the
  // parse.
  command->callback([arguments, status] { *status = RunSet(*arguments); });
}

}  // namespace xemeta_tool
