// The tool's exit statuses; scripts rely on them.
#ifndef XEMETADATA_TOOLS_XEMETA_STATUS_H_
#define XEMETADATA_TOOLS_XEMETA_STATUS_H_

namespace xemeta_tool {

enum Status : int {
  kOk = 0,
  // No such item (get, delete, list, walk) or the files differ (diff).
  kNo = 1,
  // A usage error, or input that does not load or cannot be written in the
  // format asked for.
  kBadInput = 2,
  // The operating system refused (open, read, write) or memory ran out.
  kSystem = 3,
};

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_STATUS_H_
