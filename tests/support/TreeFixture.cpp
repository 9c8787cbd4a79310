/*
 * Builds stores from text lines and turns them back into text, so that tests can compare whole
 * trees as strings. BuildTree adds each line through AddValue to a store from NewStore. Dump
 * recurses over GetFirstChild and GetNext and gives items without a value a line too, while Drain
 * collects what an enumerator yields.
 */
#include "TreeFixture.h"

namespace xetest {

Store NewStore() {
  Metadata* root = Metadata::Create(nullptr);
  EXPECT_NE(root, nullptr);
  return Store(root);
}

Store BuildTree(const std::vector<std::string>& lines) {
  Store store = NewStore();
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    const std::string path = line.substr(0, eq);
    const std::string value =
        eq == std::string::npos ? "" : line.substr(eq + 1);
    EXPECT_TRUE(store->AddValue(path.c_str(), value.c_str())) << line;
  }
  return store;
}

namespace {

void DumpChildren(const Metadata* parent, const std::string& path,
                  std::string* out) {
  for (const Metadata* child = parent->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    const std::string childPath = path + "\\" + child->GetName();
    *out += childPath + "=" + child->GetValue() + "\n";
    DumpChildren(child, childPath, out);
  }
}

}  // namespace

std::string Dump(const Metadata* top) {
  std::string out;
  if (top->GetValueLength() != 0)
    out += std::string("\\=") + top->GetValue() + "\n";
  DumpChildren(top, "", &out);
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Each pair is copied out because key and value are reused by the next call. The walk is not
// released here; that stays with the caller.
KeyValues Drain(PathEnumerator* walk) {
  KeyValues seen;
  MetaString key;
  MetaString value;
  while (walk->Next(key, value) != nullptr) {
    seen.emplace_back(key.c_str(), value.c_str());
  }
  return seen;
}

}  // namespace xetest
