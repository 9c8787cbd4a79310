// The tool's commands. Each Add...Command adds one subcommand to the tool's
// parser; when that subcommand is chosen, its callback runs the command and
// stores the exit status in *status.
#ifndef XEMETADATA_TOOLS_XEMETA_COMMANDS_H_
#define XEMETADATA_TOOLS_XEMETA_COMMANDS_H_

namespace CLI {
class App;
}

namespace xemeta_tool {

void AddGetCommand(CLI::App& tool, int* status);
void AddSetCommand(CLI::App& tool, int* status);
void AddDeleteCommand(CLI::App& tool, int* status);
void AddListCommand(CLI::App& tool, int* status);
void AddWalkCommand(CLI::App& tool, int* status);
void AddConvertCommand(CLI::App& tool, int* status);
void AddMergeCommand(CLI::App& tool, int* status);
void AddDiffCommand(CLI::App& tool, int* status);
void AddCheckCommand(CLI::App& tool, int* status);

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_COMMANDS_H_
