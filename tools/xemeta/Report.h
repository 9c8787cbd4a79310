// Failures reported on standard error, one line each, and the exit status
// each kind of failure maps to.
#ifndef XEMETADATA_TOOLS_XEMETA_REPORT_H_
#define XEMETADATA_TOOLS_XEMETA_REPORT_H_

#include <string>

#include "XEMetadata/TextFormats.h"

namespace xemeta_tool {

// Prints `message` as one line on standard error, prefixed by the tool's
// name, and answers kBadInput.
int UsageError(const std::string& message);
// Prints the library's error as one line on standard error and answers the
// status its kind maps to.
int Report(const xemetadata::Error& error);
// Prints `what: reason` for the system error `number` and answers kSystem.
int SystemError(const std::string& what, int number);

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_REPORT_H_
