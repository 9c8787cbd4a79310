/*
 * Turns a file name and the input options into a loaded tree, and a tree back into a file or
 * standard output. LoadInput settles the format before it reads anything, then parses a buffer for
 * - or hands the name to the library; SaveOutput splits the same way. Failures are printed where
 * they are found and come back as a status, so a caller need only pass a nonzero one on. Trees
 * belong to a Store, which frees its tree on Release or else keeps it until exit.
 */
#include "Files.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Output.h"
#include "Progress.h"
#include "Status.h"
#include "XEMetadata/Metadata.h"

namespace xemeta {

using xemetadata::Error;
using xemetadata::ErrorKind;
using xemetadata::Format;

void AddInputOptions(CLI::App* command, InputOptions* options) {
  command
      ->add_option("--format", options->format,
                   "format of - and of files whose extension names none")
      ->check(CLI::IsMember({"json", "ini", "xem"}, CLI::ignore_case));
  command
      ->add_option("--on-duplicate", options->on_duplicate,
                   "two keys naming the same item: an error, or the last wins")
      ->check(CLI::IsMember({"error", "last"}))
      ->capture_default_str();
}

Store::Store() : root_(Metadata::Create(nullptr)) {
  if (root_ == nullptr) throw std::bad_alloc();
}

Store::~Store() {
  // Null after Release, when there is no tree left to keep.
  if (root_ == nullptr) return;
  // Never destroyed, so that the trees stay reachable until the very end.
  static auto* kept = new std::vector<Metadata*>();
  // An exception must not leave a destructor, so when the list cannot grow the tree is freed
  // instead.
  try {
    kept->push_back(root_);
  } catch (const std::bad_alloc&) {
    root_->Release();
  }
}

void Store::Release() {
  if (root_ != nullptr) root_->Release();
  // Makes a second Release do nothing and tells the destructor the same; root() is null from here
  // on.
  root_ = nullptr;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "xemeta: %s\n", message.c_str());
  return kBadInput;
}

// Trouble with the system answers kSystem, trouble with the input's content or the request
// kBadInput.
int Report(const Error& error) {
  std::fprintf(stderr, "%s\n", error.ToString().c_str());
  switch (error.kind) {
    case ErrorKind::kIo:
    case ErrorKind::kOutOfMemory:
      return kSystem;
    case ErrorKind::kSyntax:
    case ErrorKind::kUnsupported:
    case ErrorKind::kUsage:
      break;
  }
  return kBadInput;
}

int SystemError(const std::string& what, int number) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(number));
  return kSystem;
}

int InputFormat(const std::string& file, const InputOptions& options,
                Format* format) {
  // The extension wins over --format: config.json given with --format ini is still read as JSON.
  if (file != "-") {
    if (auto found = xemetadata::FormatFromPath(file)) {
      *format = *found;
      return kOk;
    }
  }
  if (!options.format.empty()) {
    if (auto named = xemetadata::FormatFromName(options.format)) {
      *format = *named;
      return kOk;
    }
  }
  return UsageError((file == "-" ? std::string("standard input")
                                 : "cannot tell the format of " + file) +
                    ": give --format json, ini or xem");
}

namespace {

// Reads all of standard input; false (errno set) when reading fails.
bool ReadStandardInput(std::string* text) {
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    text->append(buffer, got);
    // A short read means end of input or an error, and ferror tells which. Input of exactly 65536
    // bytes fills the buffer once, then a second read of 0 bytes ends the loop.
    if (got < sizeof buffer) return !std::ferror(stdin);
  }
}

}  // namespace

int LoadInput(const std::string& file, const InputOptions& options,
              Metadata* target, Format* format, bool* missing) {
  xemetadata::LoadOptions load;
  Format chosen = Format::kJson;
  if (int status = InputFormat(file, options, &chosen)) return status;
  // Stored before loading, so the caller has the format even when the file turns out to be
  // missing.
  if (format != nullptr) *format = chosen;
  load.format = chosen;
  load.on_duplicate = options.on_duplicate == "last"
                          ? xemetadata::OnDuplicate::kKeepLast
                          : xemetadata::OnDuplicate::kError;
  if (file == "-") {
    std::string text;
    if (!ReadStandardInput(&text)) {
      return SystemError("standard input", errno);
    }
    ProgressLine progress("loading standard input");
    load.progress = progress.callback();
    xemetadata::Result result = xemetadata::Load(target, text, load);
    if (result.ok()) return kOk;
    Error error = result.error();
    // The text came from memory, so the report needs a name for its source.
    error.file = "<stdin>";
    return Report(error);
  }
  ProgressLine progress("loading " + file);
  load.progress = progress.callback();
  xemetadata::Result result = xemetadata::LoadFile(target, file, load);
  if (result.ok()) return kOk;
  const Error& error = result.error();
  // Only ENOENT counts as missing; other I/O errors are still reported. *missing is never cleared
  // here, so the caller must set it to false first.
  if (missing != nullptr && error.kind == ErrorKind::kIo &&
      error.system_error == ENOENT) {
    *missing = true;
    return kOk;
  }
  return Report(error);
}

int SaveOutput(const Metadata* item, const std::string& file, Format format,
               bool indent) {
  xemetadata::SaveOptions save;
  save.format = format;
  save.indent = indent;
  if (file == "-") {
    std::string text;
    {
      // The inner block ends the progress line's life before the text is written to standard
      // output.
      ProgressLine progress("saving");
      save.progress = progress.callback();
      xemetadata::Result result = xemetadata::Save(item, &text, save);
      if (!result.ok()) {
        Error error = result.error();
        error.file = "<stdout>";
        return Report(error);
      }
    }
    Output out;
    out.Write(text);
    return out.Finish();
  }
  ProgressLine progress("saving " + file);
  save.progress = progress.callback();
  xemetadata::Result result = xemetadata::SaveFile(item, file, save);
  if (result.ok()) return kOk;
  return Report(result.error());
}

}  // namespace xemeta
