/*
 * Gathers output in a buffer, passes it to stdout in large pieces and keeps the first write error
 * for Finish to report.
 */
#include "Output.h"

#include <cerrno>
#include <cstdio>

#include "Report.h"
#include "Status.h"

namespace xemeta_tool {

Output::Output() { buffer_.reserve(kFlushSize + 4096); }

Output::~Output() {
  // Covers early returns; the status is lost here, so callers that need it call Finish themselves.
  if (!finished_) Finish();
}

void Output::Write(std::string_view bytes) {
  if (bytes.size() >= kFlushSize) {
    // Earlier bytes must go out first to keep the order.
    Flush();
    if (error_ == 0 &&
        std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      // A zero errno becomes EIO, since error_ == 0 means no failure.
      error_ = errno != 0 ? errno : EIO;
    }
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) Flush();
}

void Output::Flush() {
  if (error_ == 0 && !buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) !=
          buffer_.size()) {
    error_ = errno != 0 ? errno : EIO;
  }
  buffer_.clear();
}

int Output::Finish() {
  finished_ = true;
  Flush();
  if (error_ == 0 && std::fflush(stdout) != 0) {
    error_ = errno != 0 ? errno : EIO;
  }
  if (error_ != 0) return SystemError("standard output", error_);
  return kOk;
}

}  // namespace xemeta_tool
