// get FILE PATH: prints the item's value and a newline.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Commands.h"
#include "Load.h"
#include "Output.h"
#include "Paths.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct GetArguments {
  std::string file;
  std::string path;
  InputOptions input;
};

int RunGet(const GetArguments& arguments) {
  if (int status = CheckPath(arguments.path)) return status;
  xemetadata::Handle tree = NewTree();
  // Only the items the lookup passes are built: the rest of the text is
  // read and checked, and errors are reported as by a full load.
  if (int status = LoadInput(arguments.file, arguments.input, tree.get(),
                             nullptr, nullptr, arguments.path)) {
    return status;
  }
  const Metadata* item = FindItem(tree.get(), arguments.path);
  if (item == nullptr) return kNo;
  Output out;
  out.Write(std::string_view(item->GetValue(), item->GetValueLength()));
  out.Write('\n');
  LeaveToProcessExit(std::move(tree));
  return out.Finish();
}

}  // namespace

void AddGetCommand(CLI::App& tool, int* status) {
  // Parsing fills these fields later, through pointers the options keep, so the callback shares
  // ownership of them.
  auto arguments = std::make_shared<GetArguments>();
  CLI::App* command =
      tool.add_subcommand("get", "print the value of the item at PATH");
  command->add_option("FILE", arguments->file, "file to read, - for stdin")
      ->required();
  command->add_option("PATH", arguments->path, "the item, e.g. \\A\\B")
      ->required();
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Print the value of the item at PATH and a newline (the value's bytes\n"
      "as they are). Exit status 1, printing nothing, when there is no such\n"
      "item.\n"
      "\n"
      "Example:\n"
      "  xemeta get config.json '\\Servers\\Main\\Port'\n"
      "  cat config.json | xemeta get --format json - '\\Name'");
  command->callback([arguments, status] { *status = RunGet(*arguments); });
}

}  // namespace xemeta_tool
