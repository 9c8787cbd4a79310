// list FILE [PATH]: the names of the item's children, one a line.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <utility>

#include "Commands.h"
#include "Load.h"
#include "Output.h"
#include "Paths.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct ListArguments {
  std::string file;
  // A lone backslash holds no name, so FindItem answers the top itself and `list FILE` prints the
  // top's children.
  std::string path = "\\";
  InputOptions input;
};

// The path is checked before the file is read, so a malformed one costs no load. LoadInput gets no
// `only` path here, as get gives it: a load cut down to one lookup may leave out the very children
// to be listed. An item without children prints nothing and still answers Finish's status.
int RunList(const ListArguments& arguments) {
  if (int status = CheckPath(arguments.path)) return status;
  xemetadata::Handle tree = NewTree();
  if (int status = LoadInput(arguments.file, arguments.input, tree.get())) {
    return status;
  }
  const Metadata* item = FindItem(tree.get(), arguments.path);
  if (item == nullptr) return kNo;
  Output out;
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    out.WriteEscaped(child->GetName(), xemetadata::EscapeMode::kName);
    out.Write('\n');
  }
  // The names are already copied into `out` or written, so Finish needs nothing from the tree.
  LeaveToProcessExit(std::move(tree));
  return out.Finish();
}

}  // namespace

void AddListCommand(CLI::App& tool, int* status) {
  // The callback's copy of this pointer keeps the arguments alive after this function returns,
  // while parsing fills them.
  auto arguments = std::make_shared<ListArguments>();
  CLI::App* command =
      tool.add_subcommand("list", "print the names of the children of PATH");
  command->add_option("FILE", arguments->file, "file to read, - for stdin")
      ->required();
  command->add_option("PATH", arguments->path, "the item, e.g. \\A\\B");
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Print the names of the children of the item at PATH (default: the\n"
      "top), one a line, in order, escaped as names are in walk. Exit\n"
      "status 1 when there is no such item.\n"
      "\n"
      "Example:\n  xemeta list config.json '\\Servers'");
  command->callback([arguments, status] { *status = RunList(*arguments); });
}

}  // namespace xemeta_tool
