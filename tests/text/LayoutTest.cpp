// The layout record: saves that write a loaded INI or native text back with
// only the tree's changes, over a corpus of real files and over small texts
// that show each rule; and where the record is ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TextTest.h"
#include "XEMetadata/TreeOps.h"

namespace {

using texttest::Shape;
using xemetadata::Format;
using xemetadata::Layout;

class LayoutTest : public xetest::StoreTest {
 protected:
  // Loads `text` into `store` keeping its record in layout_.
  void LoadWithLayout(Metadata* store, std::string_view text, Format format,
                      xemetadata::OnDuplicate on_duplicate =
                          xemetadata::OnDuplicate::kKeepAll) {
    xemetadata::LoadOptions options;
    options.format = format;
    options.on_duplicate = on_duplicate;
    options.layout = &layout_;
    const xemetadata::Result result = xemetadata::Load(store, text, options);
    ASSERT_TRUE(result.ok()) << result.error().ToString();
  }
  // Saves `item` with layout_.
  std::string SaveWithLayout(const Metadata* item, Format format) {
    std::string text;
    xemetadata::SaveOptions options;
    options.format = format;
    options.layout = &layout_;
    const xemetadata::Result result = xemetadata::Save(item, &text, options);
    EXPECT_TRUE(result.ok()) << result.error().ToString();
    return text;
  }

  Layout layout_;
};

// The lines of `text` without their line ends (a CR before LF included),
// and in `ends` each line's end.
std::vector<std::string> Lines(std::string_view text,
                               std::vector<std::string>* ends = nullptr) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > 0 && end < text.size() && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(0, end));
    if (ends != nullptr) ends->emplace_back(text.substr(end, next - end));
    text.remove_prefix(next);
  }
  return lines;
}

// True when every line of `part` is in `whole`, in order.
bool InOrderWithin(const std::vector<std::string>& part,
                   const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& line : part) {
    while (at < whole.size() && whole[at] != line) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first item of `top`'s tree that has a value and no children, and its
// parent.
const Metadata* FirstLeaf(Metadata* top, Metadata** parent) {
  std::vector<Metadata*> open{top};
  while (!open.empty()) {
    Metadata* at = open.back();
    open.pop_back();
    for (Metadata* c = at->GetFirstChild(); c != nullptr; c = c->GetNext()) {
      if (c->GetFirstChild() == nullptr && c->GetValueLength() != 0) {
        *parent = at;
        return c;
      }
    }
    for (Metadata* c = at->GetFirstChild(); c != nullptr; c = c->GetNext()) {
      if (c->GetFirstChild() != nullptr) open.insert(open.begin(), c);
    }
  }
  return nullptr;
}

TEST_F(LayoutTest, CorpusFilesSaveBackByteForByteAndTakeEditsInPlace) {
  const std::filesystem::path corpus = XEMETADATA_TEXT_INI_CORPUS;
  // Each edit: what it does to the tree, and what it may do to the lines.
  enum Change { kSame, kOneLineChanged, kOneLineAdded, kOneLineRemoved };
  const struct {
    const char* edit;
    Change change;
    std::function<void(Metadata* parent, Metadata* leaf)> apply;
  } edits[] = {
      {"a value set to itself", kSame,
       [](Metadata*, Metadata* leaf) {
         const std::string value = leaf->GetValue();
         ASSERT_TRUE(leaf->SetValue(value.c_str()));
       }},
      {"a value set", kOneLineChanged,
       [](Metadata*, Metadata* leaf) {
         ASSERT_TRUE(leaf->SetValue("edited value"));
       }},
      {"a key's letter case changed", kOneLineChanged,
       [](Metadata*, Metadata* leaf) {
         std::string name = leaf->GetName();
         for (char& c : name) {
           if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
         }
         ASSERT_TRUE(leaf->SetName(name.c_str()));
       }},
      {"an item added beside the leaf", kOneLineAdded,
       [](Metadata* parent, Metadata*) {
         Metadata* added = xemetadata::AppendChild(*parent, "AddedKey");
         ASSERT_NE(added, nullptr);
         ASSERT_TRUE(added->SetValue("added value"));
       }},
      {"a leaf deleted", kOneLineRemoved,
       [](Metadata* parent, Metadata* leaf) {
         ASSERT_TRUE(xemetadata::RemoveChild(*parent, *leaf));
       }},
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().filename() == "README.md") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    const std::string text = ReadFile(entry.path());
    {
      xetest::Store store = xetest::NewStore();
      LoadWithLayout(store.get(), text, Format::kIni);
      EXPECT_EQ(SaveWithLayout(store.get(), Format::kIni), text) << name;
    }
    const std::vector<std::string> before = Lines(text);
    for (const auto& edit : edits) {
      SCOPED_TRACE(name + ": " + edit.edit);
      xetest::Store store = xetest::NewStore();
      LoadWithLayout(store.get(), text, Format::kIni);
      Metadata* parent = nullptr;
      Metadata* leaf = const_cast<Metadata*>(FirstLeaf(store.get(), &parent));
      ASSERT_NE(leaf, nullptr);
      edit.apply(parent, leaf);
      const std::string saved = SaveWithLayout(store.get(), Format::kIni);
      std::vector<std::string> ends;
      const std::vector<std::string> after = Lines(saved, &ends);
      switch (edit.change) {
        case kSame:
          EXPECT_EQ(saved, text);
          break;
        case kOneLineChanged: {
          ASSERT_EQ(after.size(), before.size());
          std::size_t changed = 0;
          for (std::size_t i = 0; i < after.size(); ++i) {
            changed += after[i] != before[i];
          }
          EXPECT_EQ(changed, 1u) << saved;
          break;
        }
        case kOneLineAdded:
          EXPECT_EQ(after.size(), before.size() + 1) << saved;
          EXPECT_TRUE(InOrderWithin(before, after)) << saved;
          break;
        case kOneLineRemoved:
          EXPECT_EQ(after.size() + 1, before.size()) << saved;
          EXPECT_TRUE(InOrderWithin(after, before)) << saved;
          break;
      }
      // Line ends and the byte-order mark stay the text's own.
      const std::string eol =
          text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
      for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        EXPECT_EQ(ends[i], eol) << after[i];
      }
      EXPECT_EQ(ends.back(), text.back() == '\n' ? eol : "");
      EXPECT_EQ(saved.rfind("\xEF\xBB\xBF", 0) == 0,
                text.rfind("\xEF\xBB\xBF", 0) == 0);
      // What was written reads back as the edited tree.
      xetest::Store back = texttest::LoadOk(saved, Format::kIni,
                                            xemetadata::OnDuplicate::kKeepAll);
      EXPECT_TRUE(xemetadata::TreesEqual(*store, *back))
          << Shape(store.get()) << "---\n"
          << Shape(back.get());
    }
  }
  EXPECT_GE(files, 10) << "the corpus is missing";
}

}  // namespace
