// convert IN OUT: loads IN and saves it as OUT.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "Commands.h"
#include "Edit.h"
#include "Load.h"
#include "Report.h"
#include "Save.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct ConvertArguments {
  std::string in;
  std::string out;
  std::string to;
  bool indent = false;
  bool reformat = false;
  // Its --format concerns IN only and is never used for OUT.
  InputOptions input;
};

// Whether IN and OUT name one existing file (links followed).
bool SameFile(const std::string& in, const std::string& out) {
  if (in == "-" || out == "-") return false;
  std::error_code error;
  return std::filesystem::equivalent(in, out, error) && !error;
}

int RunConvert(const ConvertArguments& arguments) {
  // The output's format first: a usage error writes nothing and reads
  // nothing.
  std::optional<xemetadata::Format> format;
  if (!arguments.to.empty()) {
    format = xemetadata::FormatFromName(arguments.to);
  } else if (arguments.out != "-") {
    format = xemetadata::FormatFromPath(arguments.out);
  }
  if (!format) {
    return UsageError((arguments.out == "-"
                           ? std::string("standard output")
                           : "cannot tell the format of " + arguments.out) +
                      ": give --to json, ini or xem");
  }
  xemetadata::Format from = xemetadata::Format::kJson;
  if (int status = InputFormat(arguments.in, arguments.input, &from)) {
    return status;
  }
  const bool keep_layout =
      !arguments.reformat && !arguments.indent && from == *format;
  // A file converted onto itself in its own format is an edit: it is read
  // and written back under its lock, so that an edit made meanwhile is not
  // lost.
  if (from == *format && SameFile(arguments.in, arguments.out)) {
    return EditInPlace(
        arguments.in, arguments.input, false, keep_layout,
        [](Metadata*) { return kOk; }, arguments.indent);
  }
  xemetadata::Handle tree = NewTree();
  // A text saved in its own format keeps its layout unless asked to be
  // written afresh. For another format no record is kept: the save would
  // not use it, and it holds a copy of the text and an entry per item.
  xemetadata::Layout layout;
  if (int status = LoadInput(arguments.in, arguments.input, tree.get(), nullptr,
                             keep_layout ? &layout : nullptr)) {
    return status;
  }
  const int status =
      SaveOutput(tree.get(), arguments.out, *format, arguments.indent, &layout);
  LeaveToProcessExit(std::move(tree));
  return status;
}

}  // namespace

void AddConvertCommand(CLI::App& tool, int* status) {
  auto arguments = std::make_shared<ConvertArguments>();
  CLI::App* command =
      tool.add_subcommand("convert", "load IN and save it as OUT");
  command->add_option("IN", arguments->in, "file to read, - for stdin")
      ->required();
  command->add_option("OUT", arguments->out, "file to write, - for stdout")
      ->required();
  command->add_option("--to", arguments->to, "format of OUT")
      ->check(CLI::IsMember({"json", "ini", "xem"}, CLI::ignore_case));
  command->add_flag("--indent", arguments->indent,
                    "JSON output: two spaces a level, one member a line");
  command->add_flag("--reformat", arguments->reformat,
                    "write OUT afresh even in IN's own format");
  AddInputOptions(command, &arguments->input);
  command->footer(
      "Load IN and save it as OUT (atomically), in the format of OUT's\n"
      "extension or --to; - as OUT writes stdout. In IN's own format OUT\n"
      "is IN's text, comments and spacing kept; in another format, or with\n"
      "--indent or --reformat, it is written afresh.\n"
      "\n"
      "Example:\n"
      "  xemeta convert config.json config.xem\n"
      "  xemeta convert --indent --to json config.ini -");
  command->callback([arguments, status] { *status = RunConvert(*arguments); });
}

}  // namespace xemeta_tool
