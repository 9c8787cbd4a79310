/*
 * Serializes an item's subtree and answers an exit status. For "-" the text is built whole in
 * memory and then written to standard output; any other name goes straight to the library's file
 * save.
 */
#include "Save.h"

#include "Output.h"
#include "Progress.h"
#include "Report.h"
#include "Status.h"

namespace xemeta_tool {

int SaveOutput(const Metadata* item, const std::string& file,
               xemetadata::Format format, bool indent,
               const xemetadata::Layout* layout) {
  xemetadata::SaveOptions save;
  save.format = format;
  save.indent = indent;
  save.layout = layout;
  if (file == "-") {
    std::string text;
    {
      // The inner block ends the progress line before output starts. A failed save returns from
      // here, so no partial text is printed.
      ProgressLine progress("saving", ProgressUnit::kItems);
      save.progress = progress.callback();
      xemetadata::Result result = xemetadata::Save(item, &text, save);
      if (!result.ok()) {
        xemetadata::Error error = result.error();
        error.file = "<stdout>";
        return Report(error);
      }
    }
    Output out;
    out.Write(text);
    return out.Finish();
  }
  ProgressLine progress("saving " + file, ProgressUnit::kItems);
  save.progress = progress.callback();
  xemetadata::Result result = xemetadata::SaveFile(item, file, save);
  if (result.ok()) return kOk;
  return Report(result.error());
}

}  // namespace xemeta_tool
