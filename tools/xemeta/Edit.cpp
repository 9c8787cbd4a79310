#include "Edit.h"

#include <utility>

#include "Progress.h"
#include "Report.h"
#include "Save.h"
#include "Status.h"
#include "XEMetadata/TextFormats.h"

namespace xemeta_tool {

namespace {

int EditStandardInput(const InputOptions& options, Metadata* root,
                      const TreeChange& change) {
  xemetadata::Format format = xemetadata::Format::kJson;
  if (int status = LoadInput("-", options, root, &format)) return status;
  if (int status = change(root)) return status;
  return SaveOutput(root, "-", format);
}

int EditFile(const std::string& file, const InputOptions& options, bool create,
             Metadata* root, const TreeChange& change) {
  xemetadata::Format format = xemetadata::Format::kJson;
  if (int status = InputFormat(file, options, &format)) return status;
  xemetadata::EditOptions edit_options;
  edit_options.load = InputLoadOptions(format, options);
  edit_options.create = create;
  edit_options.lock_wait_ms = kLockWaitMs;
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
  saving.Restart();
  if (xemetadata::Result saved = edit.Commit(root); !saved.ok()) {
    return Report(saved.error());
  }
  return kOk;
}

}  // namespace

int EditInPlace(const std::string& file, const InputOptions& options,
                bool create, const TreeChange& change) {
  xemetadata::Handle tree = NewTree();
  const int status = file == "-"
                         ? EditStandardInput(options, tree.get(), change)
                         : EditFile(file, options, create, tree.get(), change);
  LeaveToProcessExit(std::move(tree));
  return status;
}

}  // namespace xemeta_tool
