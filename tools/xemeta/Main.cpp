// xemeta: reads, edits, converts and compares metadata files.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

#include "Commands.h"
#include "Report.h"
#include "Status.h"

namespace {

constexpr const char* kFooter =
    "FILE is a path, or - for standard input (with --format). Its format\n"
    "is --format's when given, else its extension's (.json, .ini, .xem).\n"
    "PATH is a store path such as \\Servers\\Main\\Port; names ignore\n"
    "letter case. Names and values in list, walk and diff are escaped as in\n"
    "the native form (see walk --help), so that each line parses one way.\n"
    "\n"
    "Exit status: 0 success; 1 no such item (get, delete, list, walk) or the\n"
    "files differ (diff); 2 a usage error or input that does not load;\n"
    "3 an input/output failure or memory running out.\n"
    "\n"
    "Examples:\n"
    "  xemeta get config.json '\\Servers\\Main\\Port'\n"
    "  xemeta set config.ini '\\Servers\\Main\\Port' 8081\n"
    "  xemeta convert config.json config.xem\n"
    "  xemeta diff old.json new.ini\n"
    "\n"
    "Run xemeta COMMAND --help for each command's options and an example.";

// Registers the commands, parses the arguments and answers the exit status. Each command gets the
// address of `status`, and its callback stores its result there, so the variable must outlive the
// parse.
int Run(int argc, char** argv) {
  CLI::App tool(
      "Reads, edits, converts and compares metadata files (JSON, "
      "INI and the native .xem form).",
      "xemeta");
  tool.set_version_flag("--version", "xemeta " XEMETA_VERSION);
  // Exactly one command is needed; a bare `xemeta` therefore ends in the ParseError handler below.
  tool.require_subcommand(1);
  tool.footer(kFooter);
  int status = xemeta_tool::kOk;
  xemeta_tool::AddGetCommand(tool, &status);
  xemeta_tool::AddSetCommand(tool, &status);
  xemeta_tool::AddDeleteCommand(tool, &status);
  xemeta_tool::AddListCommand(tool, &status);
  xemeta_tool::AddWalkCommand(tool, &status);
  xemeta_tool::AddConvertCommand(tool, &status);
  xemeta_tool::AddMergeCommand(tool, &status);
  xemeta_tool::AddDiffCommand(tool, &status);
  xemeta_tool::AddCheckCommand(tool, &status);
  try {
    // The chosen command's callback runs inside parse, so all its work is done, and `status` set,
    // when this returns.
    tool.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // CLI::Success derives from CLI::ParseError, so its handler must stay first, or --help would
    // be reported as a usage error.
    return tool.exit(done);  // --help, --version: printed on stdout
  } catch (const CLI::ParseError& error) {
    // Answers the tool's own usage status in place of the parser library's exit code, to keep to
    // the statuses the footer lists.
    return xemeta_tool::UsageError(std::string(error.what()) +
                                   " (see xemeta --help)");
  }
  return status;
}

}  // namespace

// Exceptions that leave a command end here, such as the bad_alloc thrown by NewTree. The bad_alloc
// handler comes before the one for its base class, and prints a fixed text that needs no memory
// for formatting.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("xemeta: out of memory\n", stderr);
    return xemeta_tool::kSystem;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "xemeta: %s\n", error.what());
    return xemeta_tool::kSystem;
  }
}
