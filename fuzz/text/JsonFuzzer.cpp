// libFuzzer target: inputs read as JSON; see RoundTrip.h for the check. It
// also loads each input with the fast reader turned off: RapidJSON's reader
// must then give the same tree, or refuse the input with the same error.
// And it loads each input toward a path of its tree (LoadOptions::only),
// with both readers: the tree must be the full one cut to what the lookup
// passes and the item it names, or the error the full load's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A load toward `only` with kKeepAll, as Answer.
std::string AnswerOnly(std::string_view text, const std::string& only,
                       bool fast) {
  xemetadata::detail::JsonFastPathEnabled() = fast;
  Metadata* root = Metadata::Create(nullptr);
  if (root == nullptr) std::abort();
  xemetadata::LoadOptions options;
  options.format = xemetadata::Format::kJson;
  options.only = only;
  const xemetadata::Result result = xemetadata::Load(root, text, options);
  std::string answer =
      result.ok() ? Shape(root) : "error: " + result.error().ToString();
  root->Release();
  xemetadata::detail::JsonFastPathEnabled() = true;
  return answer;
}

// One Shape line.
void AddLine(const Metadata* item, std::size_t depth, std::string* shape) {
  *shape += '\n' + std::to_string(depth) + ' ';
  xemetadata::AppendEscaped(item->GetName(), xemetadata::EscapeMode::kName,
                            shape);
  *shape += '=';
  xemetadata::AppendEscaped(item->GetValue(), xemetadata::EscapeMode::kValue,
                            shape);
}

// The Shape of `root` cut to the first child meeting each of `names` in
// turn, and the whole subtree of the last.
std::string CutShape(const Metadata* root,
                     const std::vector<std::string>& names) {
  std::string shape = root->GetValue();
  const Metadata* at = root;
  for (std::size_t depth = 0; depth < names.size(); ++depth) {
    const Metadata* next = at->GetFirstChild();
    while (next != nullptr &&
           !xemetadata::SameName(next->GetName(), names[depth])) {
      next = next->GetNext();
    }
    if (next == nullptr) return shape;
    AddLine(next, depth + 1, &shape);
    at = next;
  }
  xemetadata::ItemWalk walk(*at);
  while (const Metadata* item = walk.Next()) {
    AddLine(item, names.size() + walk.depth(), &shape);
  }
  return shape;
}

// The names of the path to an item of `root` that `pick` chooses among
// those a path can spell, some in another letter case; a name more, that
// may name nothing, when `pick` says so. Empty when no item qualifies.
std::vector<std::string> PickPath(const Metadata* root, std::size_t pick) {
  std::vector<std::vector<std::string>> paths;
  std::vector<std::vector<std::string>> open{{}};
  std::vector<bool> spelled{true};
  xemetadata::ItemWalk walk(*root);
  while (const Metadata* item = walk.Next()) {
    open.resize(walk.depth());
    spelled.resize(walk.depth());
    std::vector<std::string> path = open.back();
    path.emplace_back(item->GetName());
    const bool ok = spelled.back() && xemetadata::IsPathName(path.back());
    if (ok) paths.push_back(path);
    open.push_back(std::move(path));
    spelled.push_back(ok);
    if (paths.size() >= 256) break;
  }
  if (paths.empty()) return {};
  std::vector<std::string> names = paths[pick % paths.size()];
  pick /= paths.size();
  if (pick % 3 == 1) {
    for (std::string& name : names) {
      for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  if (pick % 5 == 2) names.push_back(pick % 2 ? "0" : "a");
  return names;
}

void CheckOnlyLoads(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Metadata* root = Metadata::Create(nullptr);
  if (root == nullptr) std::abort();
  xemetadata::LoadOptions options;
  options.format = xemetadata::Format::kJson;
  const xemetadata::Result result = xemetadata::Load(root, text, options);
  std::vector<std::string> names;
  std::string expected;
  if (result.ok()) {
    names = PickPath(root, std::hash<std::string_view>()(text));
    expected = CutShape(root, names);
  } else {
    names = {"a"};
    expected = "error: " + result.error().ToString();
  }
  root->Release();
  std::string path;
  for (const std::string& name : names) path += '\\' + name;
  if (path.empty()) path = "\\";
  for (const bool fast : {true, false}) {
    const std::string cut = AnswerOnly(text, path, fast);
    if (cut != expected) {
      std::fprintf(stderr,
                   "LOAD TOWARD %s DIFFERS (%s):\nexpected: %s\ngot: %s\n",
                   path.c_str(), fast ? "fast reader first" : "RapidJSON's",
                   expected.c_str(), cut.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  textfuzz::CheckRoundTrip(xemetadata::Format::kJson, data, size);
  CheckBothReaders(data, size);
  CheckOnlyLoads(data, size);
  return 0;
}
