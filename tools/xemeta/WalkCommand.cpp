// walk FILE [PATH]: every item below PATH at every depth, `PATH = VALUE`.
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

struct WalkArguments {
  std::string file;
  // PATH is not a required option, so this single backslash, the top of the tree, stays when it is
  // left out.
  std::string path = "\\";
  InputOptions input;
};

int RunWalk(const WalkArguments& arguments) {
  if (int status = CheckPath(arguments.path)) return status;
  xemetadata::Handle tree = NewTree();
  if (int status = LoadInput(arguments.file, arguments.input, tree.get())) {
    return status;
  }
  // FindItem fills this with the path of the item found, and the walk then starts from it to form
  // the full path of each item below.
  std::string path;
  const Metadata* item = FindItem(tree.get(), arguments.path, &path);
  // Leaves before any output is set up, so a missing item prints nothing and exits with 1.
  if (item == nullptr) return kNo;
  Output out;
  ForEachPathBelow(
      item, &path, [&out](const std::string& shown, const Metadata* below) {
        // The path arrives with its names already escaped and is written as it is; escaping it
        // again would double its backslashes. Only the value still needs escaping.
        out.Write(shown);
        out.Write(" = ");
        // The explicit length keeps a value whole even when it holds a zero byte, where a plain C
        // string would stop.
        out.WriteEscaped(
            std::string_view(below->GetValue(), below->GetValueLength()),
            xemetadata::EscapeMode::kValue);
        out.Write('\n');
      });
  // The item points into the tree, so the tree is given up only once the walk is done; neither may
  // be used after this.
  LeaveToProcessExit(std::move(tree));
  // No write in the loop is checked, so the status of the whole output comes from here.
  return out.Finish();
}

}  // namespace

void AddWalkCommand(CLI::App& tool, int* status) {
  // Shared with the callback below, because the options store into it after this function has
  // returned.
  auto arguments = std::make_shared<WalkArguments>();
  CLI::App* command =
      tool.add_subcommand("walk", "print every item below PATH with its value");
  command->add_option("FILE", arguments->file, "file to read, - for stdin")
      ->required();
  command->add_option("PATH", arguments->path, "the item, e.g. \\A\\B");
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Print every item below PATH (default: the top) at every depth, one a\n"
      "line: its full path, \" = \", its value; an item comes before its\n"
      "children, children in order. Names and values are escaped as in the\n"
      "native form: \\\\ for a backslash, \\t \\n \\r, \\xHH for any other\n"
      "byte outside printable ASCII, and in names \\= for '='. So a path\n"
      "holds no \" = \": a line splits at its first \" = \" into path and\n"
      "value. Exit status 1 when there is no such item.\n"
      "\n"
      "Example:\n"
      "  xemeta walk config.json '\\Servers'\n"
      "  \\Servers\\Main = \n"
      "  \\Servers\\Main\\Port = 8080");
  command->callback([arguments, status] { *status = RunWalk(*arguments); });
}

}  // namespace xemeta_tool
