// Loading the tool's inputs and saving its outputs: format choice, standard
// input and output for "-", and error reports on standard error.
#ifndef XEMETA_FILES_H_
#define XEMETA_FILES_H_

#include <string>

#include "XEMetadata/TextFormats.h"

class Metadata;

namespace CLI {
class App;
}

namespace xemeta {

// The options every command that reads files takes.
struct InputOptions {
  // --format: the format of "-" and of files whose extension names none.
  std::string format;
  // --on-duplicate: "error" or "last".
  std::string on_duplicate = "error";
};

// Adds --format and --on-duplicate to `command`, stored in *options.
void AddInputOptions(CLI::App* command, InputOptions* options);

// The root of a new store. Throws std::bad_alloc when the store cannot be
// made. When this goes, the tree is kept until the process exits: a command
// ends right after its work, and freeing millions of items one by one would
// only delay that (the tree stays reachable, so leak checkers are quiet).
// Release frees it at once, for commands that go on.
class Store {
 public:
  Store();
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Metadata* root() const { return root_; }
  void Release();

 private:
  Metadata* root_;
};

// Prints `message` as one line on standard error, prefixed by the tool's
// name, and answers kBadInput.
int UsageError(const std::string& message);
// Prints the library's error as one line on standard error and answers the
// status its kind maps to.
int Report(const xemetadata::Error& error);
// Prints `what: reason` for the system error `number` and answers kSystem.
int SystemError(const std::string& what, int number);

// The format of `file`: its extension's; else --format's; else a usage
// error (reported, and its status answered).
int InputFormat(const std::string& file, const InputOptions& options,
                xemetadata::Format* format);

// Loads `file` ("-": standard input) into `target`, merging with what is
// there. When `missing` is not null, a file that does not exist loads
// nothing and sets *missing instead of failing. Reports failures; answers
// the status.
int LoadInput(const std::string& file, const InputOptions& options,
              Metadata* target, xemetadata::Format* format = nullptr,
              bool* missing = nullptr);

// Saves `item`'s subtree to `file` ("-": standard output) in `format`,
// atomically for files. Reports failures; answers the status.
int SaveOutput(const Metadata* item, const std::string& file,
               xemetadata::Format format, bool indent = false);

}  // namespace xemeta

#endif  // XEMETA_FILES_H_
