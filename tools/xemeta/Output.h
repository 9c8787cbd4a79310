// Results on standard output, buffered, with write failures (a full disk,
// a closed pipe) told apart from success at the end.
#ifndef XEMETADATA_TOOLS_XEMETA_OUTPUT_H_
#define XEMETADATA_TOOLS_XEMETA_OUTPUT_H_

#include <string>
#include <string_view>

#include "XEMetadata/TreeOps.h"

namespace xemeta_tool {

// Writes to standard output through a buffer of its own. Use one at a time.
class Output {
 public:
  Output();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::string_view bytes);
  void Write(char byte) {
    buffer_.push_back(byte);
    if (buffer_.size() >= kFlushSize) Flush();
  }

  // Writes `bytes` escaped as the native form escapes a text of `mode`.
  void WriteEscaped(std::string_view bytes, xemetadata::EscapeMode mode) {
    xemetadata::AppendEscaped(bytes, mode, &buffer_);
    if (buffer_.size() >= kFlushSize) Flush();
  }

  // Flushes everything; kOk, or kSystem with the reason reported when any
  // write failed.
  int Finish();

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  void Flush();

  std::string buffer_;
  int error_ = 0;  // errno of the first failed write
  bool finished_ = false;
};

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_OUTPUT_H_
