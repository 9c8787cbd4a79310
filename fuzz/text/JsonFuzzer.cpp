// libFuzzer target: inputs read as JSON; see RoundTrip.h for the check. It
// also loads each input with the fast reader turned off: RapidJSON's reader
// must then give the same tree, or refuse the input with the same error.
// And it loads each input toward a path (RoundTrip.h), with both readers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RoundTrip.h"
#include "XEMetadata/TreeOps.h"
#include "XEMetadata/XEMetadata.h"
#include "json/Json.h"

namespace {

// The tree below `root` as text: each item's depth, name and value.
std::string Shape(const Metadata* root) {
  std::string shape = root->GetValue();
  xemetadata::ItemWalk walk(*root);
  while (const Metadata* item = walk.Next()) {
    shape += '\n' + std::to_string(walk.depth()) + ' ';
    xemetadata::AppendEscaped(item->GetName(), xemetadata::EscapeMode::kName,
                              &shape);
    shape += '=';
    xemetadata::AppendEscaped(item->GetValue(), xemetadata::EscapeMode::kValue,
                              &shape);
  }
  return shape;
}

// The tree a load gives, or its error.
std::string Answer(std::string_view text, xemetadata::OnDuplicate duplicates,
                   bool fast) {
  xemetadata::detail::JsonFastPathEnabled() = fast;
  Metadata* root = Metadata::Create(nullptr);
  if (root == nullptr) std::abort();
  xemetadata::LoadOptions options;
  options.format = xemetadata::Format::kJson;
  options.on_duplicate = duplicates;
  const xemetadata::Result result = xemetadata::Load(root, text, options);
  std::string answer =
      result.ok() ? Shape(root) : "error: " + result.error().ToString();
  root->Release();
  xemetadata::detail::JsonFastPathEnabled() = true;
  return answer;
}

void CheckBothReaders(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The size picks how repeated keys load, each way in turn.
  const xemetadata::OnDuplicate duplicates =
      size % 3 == 0   ? xemetadata::OnDuplicate::kKeepAll
      : size % 3 == 1 ? xemetadata::OnDuplicate::kKeepLast
                      : xemetadata::OnDuplicate::kError;
  const std::string fast = Answer(text, duplicates, true);
  const std::string slow = Answer(text, duplicates, false);
  if (fast != slow) {
    std::fprintf(stderr,
                 "READERS DIFFER:\nfast reader first: %s\n"
                 "RapidJSON's alone: %s\n",
                 fast.c_str(), slow.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  textfuzz::CheckRoundTrip(xemetadata::Format::kJson, data, size);
  CheckBothReaders(data, size);
  textfuzz::CheckLoadToward(xemetadata::Format::kJson, data, size);
  return 0;
}
