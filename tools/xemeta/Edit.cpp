/*
 * Runs load, change and save over one tree, stopping at the first step that answers a nonzero
 * status. EditInPlace makes the tree and picks the route: standard input to standard output, or a
 * named file through the library's FileEdit. On both routes the change sees only the tree, and
 * nothing is saved unless it answers kOk.
 */
#include "Edit.h"

#include <CLI/CLI.hpp>
#include <utility>

#include "Progress.h"
#include "Report.h"
#include "Save.h"
#include "Status.h"
#include "XEMetadata/TextFormats.h"

namespace xemeta_tool {

namespace {

int EditStandardInput(const InputOptions& options, bool keep_layout,
                      bool indent, Metadata* root, const TreeChange& change) {
  xemetadata::Format format = xemetadata::Format::kJson;
  xemetadata::Layout layout;
  // Null when the layout is not kept; the load and the save must be given the same choice.
  xemetadata::Layout* recorded = keep_layout ? &layout : nullptr;
  if (int status = LoadInput("-", options, root, &format, recorded)) {
    return status;
  }
  if (int status = change(root)) return status;
  return SaveOutput(root, "-", format, indent, recorded);
}

int EditFile(const std::string& file, const InputOptions& options, bool create,
             bool keep_layout, bool indent, Metadata* root,
             const TreeChange& change) {
  xemetadata::Format format = xemetadata::Format::kJson;
  // The format comes first because the load options are built from it; a failure here returns
  // before the edit begins.
  if (int status = InputFormat(file, options, &format)) return status;
  xemetadata::EditOptions edit_options;
  edit_options.load = InputLoadOptions(format, options);
  edit_options.create = create;
  edit_options.keep_layout = keep_layout;
  edit_options.save.indent = indent;
  edit_options.lock_wait_ms = kLockWaitMs;
  // Both lines are declared ahead of the edit, so they are destroyed after it. Commit takes no
  // options of its own: the saving callback goes in through Begin and has to stay usable until
  // then.
  ProgressLine loading("loading " + file, ProgressUnit::kBytes);
  ProgressLine saving("saving " + file, ProgressUnit::kItems);
  edit_options.load.progress = loading.callback();
  edit_options.save.progress = saving.callback();
  // The edit's end removes the lock when the change fails or throws.
  xemetadata::FileEdit edit;
  if (xemetadata::Result begun = edit.Begin(file, edit_options, root);
      !begun.ok()) {
    return Report(begun.error());
  }
  if (int status = change(root)) return status;
  // This line was made before the load, so it is restarted just as the saving begins.
  saving.Restart();
  if (xemetadata::Result saved = edit.Commit(root); !saved.ok()) {
    return Report(saved.error());
  }
  return kOk;
}

}  // namespace

int EditInPlace(const std::string& file, const InputOptions& options,
                bool create, bool keep_layout, const TreeChange& change,
                bool indent) {
  xemetadata::Handle tree = NewTree();
  // `create` has no part in the standard input route.
  const int status = file == "-" ? EditStandardInput(options, keep_layout,
                                                     indent, tree.get(), change)
                                 : EditFile(file, options, create, keep_layout,
                                            indent, tree.get(), change);
  LeaveToProcessExit(std::move(tree));
  return status;
}

void AddReformatOption(CLI::App* command, bool* reformat) {
  // The flag is bound by reference, so *reformat must outlive the parse.
  command->add_flag("--reformat", *reformat,
                    "write the file afresh from the tree, not keeping its "
                    "comments and spacing");
}

}  // namespace xemeta_tool
