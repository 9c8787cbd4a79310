/*
 * Turns a file name and the input options into a filled tree or a reported failure. LoadInput
 * settles the format first, then builds the load options, then loads either the text of standard
 * input or the named file, with a progress line alive around the load. Commands take their tree
 * from NewTree beforehand and may hand it to LeaveToProcessExit once they have finished reading
 * it. Functions that answer an int use kOk for success, so callers can test the result and pass it
 * on.
 */
#include "Load.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <new>

#include "Progress.h"
#include "Report.h"
#include "Status.h"
#include "XEMetadata/Metadata.h"

namespace xemeta_tool {

using xemetadata::Error;
using xemetadata::Format;

void AddInputOptions(CLI::App* command, InputOptions* options) {
  command
      ->add_option("--format", options->format,
                   "format of the inputs, over their extensions (needed for -)")
      ->check(CLI::IsMember({"json", "ini", "xem"}, CLI::ignore_case));
  // This check heeds letter case, unlike the one for --format, because InputLoadOptions compares
  // the exact lower-case words.
  command
      ->add_option("--on-duplicate", options->on_duplicate,
                   "two keys naming the same item: all kept as siblings of "
                   "one name, an error, or the last wins")
      ->check(CLI::IsMember({"all", "error", "last"}))
      ->capture_default_str();
}

xemetadata::Handle NewTree() {
  xemetadata::Handle tree = xemetadata::Handle::NewStore();
  // An empty handle becomes an exception, so callers use the tree without a test and main reports
  // the failure.
  if (!tree) throw std::bad_alloc();
  return tree;
}

// Defined by the build to measure what freeing costs
// (benchmarks/xemeta/free_at_exit.sh), and here under a leak checker.
#ifndef XEMETA_TOOL_FREE_AT_EXIT
#if defined(__SANITIZE_ADDRESS__)
#define XEMETA_TOOL_FREE_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define XEMETA_TOOL_FREE_AT_EXIT 1
#endif
#endif
#endif

void LeaveToProcessExit(xemetadata::Handle tree) {
#ifdef XEMETA_TOOL_FREE_AT_EXIT
  tree.reset();
#else
  // release() gives up ownership, so the handle's destructor finds nothing to free.
  static_cast<void>(tree.release());
#endif
}

int InputFormat(const std::string& file, const InputOptions& options,
                Format* format) {
  // The option comes before the extension: `--format ini data.json` is read as INI.
  if (!options.format.empty()) {
    if (auto named = xemetadata::FormatFromName(options.format)) {
      *format = *named;
      return kOk;
    }
  }
  if (file != "-") {
    if (auto found = xemetadata::FormatFromPath(file)) {
      *format = *found;
      return kOk;
    }
  }
  return UsageError((file == "-" ? std::string("standard input")
                                 : "cannot tell the format of " + file) +
                    ": give --format json, ini or xem");
}

xemetadata::LoadOptions InputLoadOptions(Format format,
                                         const InputOptions& options) {
  xemetadata::LoadOptions load;
  load.format = format;
  // Whatever is neither "last" nor "error" keeps all duplicates, which covers the default "all".
  load.on_duplicate =
      options.on_duplicate == "last"    ? xemetadata::OnDuplicate::kKeepLast
      : options.on_duplicate == "error" ? xemetadata::OnDuplicate::kError
                                        : xemetadata::OnDuplicate::kKeepAll;
  return load;
}

namespace {

// Reads all of standard input; false (errno set) when reading fails.
bool ReadStandardInput(std::string* text) {
  char buffer[1 << 16];
  for (;;) {
    // fread comes back short only at the end of input or on an error, and ferror tells the two
    // apart. Input of exactly 131072 bytes takes two full reads and a third that gets 0.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    text->append(buffer, got);
    if (got < sizeof buffer) return !std::ferror(stdin);
  }
}

}  // namespace

int LoadInput(const std::string& file, const InputOptions& options,
              Metadata* target, Format* format, xemetadata::Layout* layout,
              std::string_view only) {
  Format chosen = Format::kJson;
  if (int status = InputFormat(file, options, &chosen)) return status;
  // Set before the load, so the caller has the format even when the load then fails.
  if (format != nullptr) *format = chosen;
  xemetadata::LoadOptions load = InputLoadOptions(chosen, options);
  load.layout = layout;
  load.only = only;
  if (file == "-") {
    std::string text;
    if (!ReadStandardInput(&text)) {
      return SystemError("standard input", errno);
    }
    // Made after the input is read, so the time spent waiting for a pipe does not count in the
    // rate shown.
    ProgressLine progress("loading standard input", ProgressUnit::kBytes);
    load.progress = progress.callback();
    xemetadata::Result result = xemetadata::Load(target, text, load);
    if (result.ok()) return kOk;
    Error error = result.error();
    // The library saw only text in memory, so the name to report is filled in here.
    error.file = "<stdin>";
    return Report(error);
  }
  ProgressLine progress("loading " + file, ProgressUnit::kBytes);
  load.progress = progress.callback();
  xemetadata::Result result = xemetadata::LoadFile(target, file, load);
  if (result.ok()) return kOk;
  return Report(result.error());
}

}  // namespace xemeta_tool
