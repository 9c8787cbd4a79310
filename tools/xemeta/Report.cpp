/*
 * Prints failures on standard error and answers the exit status for each, so a caller can report
 * and return in one statement.
 */
#include "Report.h"

#include <cstdio>
#include <cstring>

#include "Status.h"

namespace xemeta_tool {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "xemeta: %s\n", message.c_str());
  return kBadInput;
}

int Report(const xemetadata::Error& error) {
  std::fprintf(stderr, "%s\n", error.ToString().c_str());
  switch (error.kind) {
    case xemetadata::ErrorKind::kIo:
    case xemetadata::ErrorKind::kOutOfMemory:
      return kSystem;
    // These kinds concern the input or the request, not the system, so they share kBadInput.
    case xemetadata::ErrorKind::kSyntax:
    case xemetadata::ErrorKind::kUnsupported:
    case xemetadata::ErrorKind::kUsage:
      break;
  }
  return kBadInput;
}

int SystemError(const std::string& what, int number) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(number));
  return kSystem;
}

}  // namespace xemeta_tool
