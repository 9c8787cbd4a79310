// libFuzzer target: inputs read as the native form; see RoundTrip.h for
// the checks: the round trip, and the load toward a path. The input read
// in parts (as a file is), cut where its first byte says, must load as it
// does whole: the same tree, or the same error at the same place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Internal.h"
#include "RoundTrip.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/Metadata.h"

namespace {

namespace d = xemetadata::detail;

// The tree's text in the native form, or the error's place and message.
std::string Outcome(const xemetadata::Result& result, const Metadata* tree) {
  if (!result.ok()) {
    const xemetadata::Error& error = result.error();
    return std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": " + error.message;
  }
  std::string text;
  xemetadata::SaveOptions save;
  save.format = xemetadata::Format::kXem;
  if (!xemetadata::Save(tree, &text, save).ok()) std::abort();
  return text;
}

void CheckParts(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xemetadata::LoadOptions options;
  options.format = xemetadata::Format::kXem;
  xemetadata::Handle whole = xemetadata::Handle::NewStore();
  const std::string expected =
      Outcome(xemetadata::Load(whole.get(), text, options), whole.get());

  // Parts of 1 to 8 bytes, as the first byte says, each joined to what the
  // reader left of the one before.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 8;
  d::LoadedTree tree;
  if (!tree.Init()) std::abort();
  d::XemParts parts(size, options, &tree);
  std::string held;
  std::size_t at = 0;
  xemetadata::Result result;
  for (;;) {
    const std::size_t next = std::min(step, size - at);
    held.append(text.substr(at, next));
    at += next;
    const bool end = at == size;
    std::size_t took = 0;
    result = parts.Take(held, end, &took);
    if (!result.ok() || end) break;
    held.erase(0, took);
  }
  if (Outcome(result, tree.holder()) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  textfuzz::CheckRoundTrip(xemetadata::Format::kXem, data, size);
  textfuzz::CheckLoadToward(xemetadata::Format::kXem, data, size);
  CheckParts(data, size);
  return 0;
}
