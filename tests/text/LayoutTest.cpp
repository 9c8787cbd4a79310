// The layout record: saves that write a loaded INI, JSON or native text back
// with only the tree's changes, over corpora of real files and over small
// texts that show each rule; and where the record is ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Layout.h"
#include "TextTest.h"
#include "XEMetadata/TreeOps.h"
#include "json/Json.h"

namespace {

using texttest::Shape;
using xemetadata::Format;
using xemetadata::Layout;

// A load fills layout_ with the text and where its items stand; a test then edits the tree, and a
// save with the same record must give the old text with only those edits in it. The order matters:
// the record serves the item and format it was loaded with, and a later successful load replaces
// it. One test runs over folders of real files and judges by lines and common ends, while the
// tables give exact texts. Saved texts are mostly loaded again to show that they still describe
// the edited tree. Two tests go below this, to the pairing of children and the record's entries.
class LayoutTest : public xetest::StoreTest {
 protected:
  // Loads `text` into `store` keeping its record in layout_.
  void LoadWithLayout(Metadata* store, std::string_view text, Format format,
                      xemetadata::OnDuplicate on_duplicate =
                          xemetadata::OnDuplicate::kKeepAll) {
    xemetadata::LoadOptions options;
    options.format = format;
    options.on_duplicate = on_duplicate;
    // Load writes the record through this pointer, so a second call in the same test takes the
    // place of the first one's record.
    options.layout = &layout_;
    const xemetadata::Result result = xemetadata::Load(store, text, options);
    // A failed ASSERT leaves only this helper: the calling test goes on, with the failure noted.
    ASSERT_TRUE(result.ok()) << result.error().ToString();
  }
  // Saves `item` with layout_.
  std::string SaveWithLayout(const Metadata* item, Format format) {
    std::string text;
    xemetadata::SaveOptions options;
    options.format = format;
    options.layout = &layout_;
    const xemetadata::Result result = xemetadata::Save(item, &text, options);
    // This is an EXPECT because a fatal assertion can stand only in a function that returns void.
    // After a failed save the text returned is whatever the string then holds.
    EXPECT_TRUE(result.ok()) << result.error().ToString();
    return text;
  }

  // Every test runs on a fixture object of its own, so the record starts out empty.
  Layout layout_;
};

// The lines of `text` without their line ends (a CR before LF included),
// and in `ends` each line's end.
std::vector<std::string> Lines(std::string_view text,
                               std::vector<std::string>* ends = nullptr) {
  // For "a\r\nb" the lines are "a" and "b" and the ends "\r\n" and "". A text that closes with a
  // line feed gives no extra empty line, because nothing is left of it by then.
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // The start of the next line is fixed here, before the CR below moves the end back. Otherwise
    // the end of the line could not be cut out as the bytes between the two.
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    // Only a CR directly before an LF belongs to the line end. On a last line without LF, where
    // the end is the size of the text, a CR stays part of the line.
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
  // Taking the earliest match for each line is enough: if the lines fit in order at all, they fit
  // this way too. {a, c} is found in {a, b, c}, but {c, a} is not.
  std::size_t at = 0;
  for (const std::string& line : part) {
    while (at < whole.size() && whole[at] != line) ++at;
    if (at == whole.size()) return false;
    // A line of the whole is used once, so a line that occurs twice in the part must occur twice
    // here as well.
    ++at;
  }
  return true;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps CRLF as it is on Windows, where text mode would turn it into LF and hide a
  // changed line end. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when the children of `item` are named 0 to n-1: JSON writes it as an
// array.
bool ArrayLike(const Metadata* item) {
  int index = 0;
  for (const Metadata* c = item->GetFirstChild(); c; c = c->GetNext()) {
    // The name has to be the plain decimal index, so "01", a gap or another order fails. An item
    // without children counts as an array, for want of a child that says otherwise.
    if (c->GetName() != std::to_string(index++)) return false;
  }
  return true;
}

// How `saved` differs from `text`: the lengths of their common start and
// (in what is left) their common end.
std::pair<std::size_t, std::size_t> CommonEnds(std::string_view text,
                                               std::string_view saved) {
  // For "aa" against "aaa" the start is 2 and the end 0. Their sum is the length of the shorter
  // text, which is what the corpus test takes as proof that one run of bytes was put in and
  // nothing else changed.
  std::size_t start = 0;
  while (start < text.size() && start < saved.size() &&
         text[start] == saved[start]) {
    ++start;
  }
  std::size_t end = 0;
  // The end may use only what the start has left. Otherwise, in "aa" against "aaa", the same
  // letters would count twice and the sum would be too large.
  while (end < text.size() - start && end < saved.size() - start &&
         text[text.size() - 1 - end] == saved[saved.size() - 1 - end]) {
    ++end;
  }
  return {start, end};
}

// The first item of `top`'s tree that has a value and no children, and its
// parent; with `in_object`, one whose parent is no array.
const Metadata* FirstLeaf(Metadata* top, Metadata** parent,
                          bool in_object = false) {
  // Items are put in at the front and taken from the back, so this is a queue: the tree is
  // searched level by level, and the leaf found is among the shallowest.
  std::vector<Metadata*> open{top};
  while (!open.empty()) {
    Metadata* at = open.back();
    open.pop_back();
    // An array is passed over but its nested items are still searched. A leaf inside one would not
    // do for the edits: a child named AddedKey would turn the whole array into an object and
    // change far more than one line.
    if (in_object && ArrayLike(at)) {
      for (Metadata* c = at->GetFirstChild(); c; c = c->GetNext()) {
        if (c->GetFirstChild() != nullptr) open.insert(open.begin(), c);
      }
      continue;
    }
    for (Metadata* c = at->GetFirstChild(); c != nullptr; c = c->GetNext()) {
      // An empty value is skipped, so that edits of the value have some text to replace. The
      // parent is set only when a leaf is found.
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
  // Each edit: what it does to the tree, and what it may do to the lines.
  enum Change { kSame, kOneLineChanged, kOneLineAdded, kOneLineRemoved };
  // The edits get the leaf and its parent, and assertions inside them leave only the lambda. The
  // kind of change is what the save may do to the lines of the file at most.
  const struct {
    const char* edit;
    Change change;
    std::function<void(Metadata* parent, Metadata* leaf)> apply;
  } edits[] = {
      {"a value set to itself", kSame,
       [](Metadata*, Metadata* leaf) {
         // The copy keeps the text apart from the item while SetValue replaces it.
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
           // Only the letters a to z change, so a name without any stays as it is. The test finds
           // that out afterwards from the trees and then expects the file unchanged.
           if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
         }
         ASSERT_TRUE(leaf->SetName(name.c_str()));
       }},
      {"an item added beside the leaf", kOneLineAdded,
       [](Metadata* parent, Metadata*) {
         // The new item goes after the parent's last child, which need not be the leaf.
         Metadata* added = xemetadata::AppendChild(*parent, "AddedKey");
         ASSERT_NE(added, nullptr);
         ASSERT_TRUE(added->SetValue("added value"));
       }},
      {"a leaf deleted", kOneLineRemoved,
       [](Metadata* parent, Metadata* leaf) {
         ASSERT_TRUE(xemetadata::RemoveChild(*parent, *leaf));
       }},
  };
  const struct {
    std::filesystem::path folder;
    Format format;
  } corpora[] = {{XEMETADATA_TEXT_INI_CORPUS, Format::kIni},
                 {XEMETADATA_TEXT_JSON_CORPUS, Format::kJson}};
  for (const auto& corpus : corpora) {
    const bool json = corpus.format == Format::kJson;
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(corpus.folder)) {
      if (entry.path().filename() == "README.md") continue;
      ++files;
      const std::string name = entry.path().filename().string();
      const std::string text = ReadFile(entry.path());
      {
        // First the file without any edit: everything the tree does not hold, such as comments and
        // spacing, has to come from the record.
        xetest::Store store = xetest::NewStore();
        LoadWithLayout(store.get(), text, corpus.format);
        EXPECT_EQ(SaveWithLayout(store.get(), corpus.format), text) << name;
        // Without the record every file saves too, and reads back the same.
        const std::string plain = texttest::SaveOk(store.get(), corpus.format);
        xetest::Store back = texttest::LoadOk(plain, corpus.format);
        // A plain save may lay the file out anew, but saving what it reads back as must give the
        // same text again.
        EXPECT_EQ(texttest::SaveOk(back.get(), corpus.format), plain) << name;
      }
      const std::vector<std::string> before = Lines(text);
      // A JSON text on one line stays on one line.
      const std::size_t new_lines = json && before.size() == 1 ? 0 : 1;
      for (const auto& edit : edits) {
        SCOPED_TRACE(name + ": " + edit.edit);
        // Each edit starts from the file again, store and record both, so that edits do not pile
        // up.
        xetest::Store store = xetest::NewStore();
        LoadWithLayout(store.get(), text, corpus.format);
        Metadata* parent = nullptr;
        // FirstLeaf returns a pointer to const, but the tree belongs to this test and is not const
        // itself, so the cast is allowed.
        Metadata* leaf =
            const_cast<Metadata*>(FirstLeaf(store.get(), &parent, json));
        ASSERT_NE(leaf, nullptr);
        // An emptied JSON object or array closes up to `{}` or `[]`.
        const bool only_child =
            parent->GetFirstChild() == leaf && leaf->GetNext() == nullptr;
        // The copy shows afterwards whether the edit did anything.
        xetest::Store unedited = xetest::NewStore();
        ASSERT_TRUE(xemetadata::CopyTree(*store, *unedited));
        edit.apply(parent, leaf);
        const std::string saved = SaveWithLayout(store.get(), corpus.format);
        std::vector<std::string> ends;
        const std::vector<std::string> after = Lines(saved, &ends);
        const auto [start, end] = CommonEnds(text, saved);
        // A name without letters keeps its case.
        const bool same = xemetadata::TreesEqual(*store, *unedited);
        switch (same ? kSame : edit.change) {
          case kSame:
            EXPECT_EQ(saved, text);
            break;
          case kOneLineChanged: {
            // The loop below reads both lists with one index, so their lengths have to match
            // first.
            ASSERT_EQ(after.size(), before.size());
            std::size_t changed = 0;
            for (std::size_t i = 0; i < after.size(); ++i) {
              // The comparison adds 0 or 1. Two changed lines fail the check even if the second
              // differs only in its blanks.
              changed += after[i] != before[i];
            }
            EXPECT_EQ(changed, 1u) << saved;
            break;
          }
          case kOneLineAdded:
            EXPECT_EQ(after.size(), before.size() + new_lines) << saved;
            if (json) {
              // The text with one run of bytes added: a comma and the
              // member.
              EXPECT_EQ(start + end, text.size()) << saved;
            } else {
              EXPECT_TRUE(InOrderWithin(before, after)) << saved;
            }
            break;
          case kOneLineRemoved:
            // If the member was the only one, its line and the closing bracket's go: "{", "x": 1
            // and "}" on three lines become "{}" on one, two fewer. For a file on one line
            // new_lines is 0 and the count stays as it was. An INI section that loses its last key
            // keeps its header, so one line goes.
            EXPECT_EQ(after.size() + new_lines * (json && only_child ? 2 : 1),
                      before.size())
                << saved;
            if (json) {
              // The text with one run of bytes taken out: the member and a
              // comma.
              EXPECT_EQ(start + end, saved.size()) << saved;
            } else {
              EXPECT_TRUE(InOrderWithin(after, before)) << saved;
            }
            break;
        }
        // Line ends and the byte-order mark stay the text's own.
        const std::string eol =
            text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        // The last line is left out, as it may have no line end; it is compared on its own below.
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
          EXPECT_EQ(ends[i], eol) << after[i];
        }
        EXPECT_EQ(ends.back(), text.back() == '\n' ? eol : "");
        // Searching backwards from position 0 can match only there, so this asks whether a text
        // starts with the mark. Both must answer alike.
        EXPECT_EQ(saved.rfind("\xEF\xBB\xBF", 0) == 0,
                  text.rfind("\xEF\xBB\xBF", 0) == 0);
        // What was written reads back as the edited tree.
        xetest::Store back = texttest::LoadOk(saved, corpus.format);
        EXPECT_TRUE(xemetadata::TreesEqual(*store, *back))
            << Shape(store.get()) << "---\n"
            << Shape(back.get());
      }
    }
    // With no files the loop above would check nothing and pass. The number guards against a
    // folder that is empty or incomplete.
    EXPECT_GE(files, 10) << "the corpus is missing: " << corpus.folder;
  }
}

}  // namespace

// An INI text, an edit of the tree loaded from it, and the text a save with
// the record gives.
struct IniEdit {
  // The rule names the case in the trace, so it should say what the save must do, not only what
  // the edit is.
  const char* rule;
  const char* text;
  std::function<void(Metadata* root)> edit;
  const char* saved;
};

// The expected texts are complete, so a stray blank or a moved comment fails a case. Most start
// from the same text, in which Port has blanks around '=' and Host has none: a save that used one
// style for the whole file would show.
TEST_F(LayoutTest, IniEditsLandWhereTheyBelong) {
  // The part after "; " in the Host line is no comment to the reader but belongs to the value.
  // That is why emptying Host leaves just "Host=".
  const char* const filed =
      "; main settings\n[Server]\n# the port\nPort = 8080\nHost=db1 ; "
      "inline?\n";
  const IniEdit cases[] = {
      {"a value is replaced in place, spacing kept", filed,
       [](Metadata* root) { root->SetValue("\\Server\\Port", "9090"); },
       "; main settings\n[Server]\n# the port\nPort = 9090\nHost=db1 ; "
       "inline?\n"},
      {"an empty value is filled spaced as the '=' is", "[S]\nk =\nj=\n",
       [](Metadata* root) {
         // There is a blank before the '=' of k, so the value gets one after it: "k = 1". The '='
         // of j has none, which gives "j=2".
         root->SetValue("\\S\\k", "1");
         root->SetValue("\\S\\j", "2");
       },
       "[S]\nk = 1\nj=2\n"},
      {"a value emptied", filed,
       [](Metadata* root) { root->SetValue("\\Server\\Host", ""); },
       "; main settings\n[Server]\n# the port\nPort = 8080\nHost=\n"},
      {"a new key goes after its section's last, spaced as that one",
       "[A]\n\tx = 1\n\n[B]\ny=2\n",
       [](Metadata* root) { root->AddValue("\\A\\z", "3"); },
       "[A]\n\tx = 1\n\tz = 3\n\n[B]\ny=2\n"},
      {"a section without keys gets them after its last header",
       "[A]\n[B]\ny=2\n[a]\n; end of A\n",
       [](Metadata* root) { root->AddValue("\\A\\z", "3"); },
       "[A]\n[B]\ny=2\n[a]\nz=3\n; end of A\n"},
      {"the target's new key goes before the first section", filed,
       [](Metadata* root) { root->AddValue("\\Top", "1"); },
       "; main settings\nTop=1\n\n[Server]\n# the port\nPort = 8080\nHost=db1 "
       "; inline?\n"},
      {"a new section goes at the end", filed,
       [](Metadata* root) {
         // Client is added first, yet [Server\Tls] is written before [Client]. New sections follow
         // the order of the tree, where Tls lies under Server and Server comes before Client.
         root->AddValue("\\Client\\Name", "x");
         root->AddValue("\\Server\\Tls\\On", "TRUE");
       },
       "; main settings\n[Server]\n# the port\nPort = 8080\nHost=db1 ; "
       "inline?\n\n[Server\\Tls]\nOn=TRUE\n\n[Client]\nName=x\n"},
      {"a deleted key takes its line only", filed,
       [](Metadata* root) { root->DeleteItem("\\Server\\Port"); },
       "; main settings\n[Server]\n# the port\nHost=db1 ; inline?\n"},
      {"a deleted section takes its headers and keys, comments stay",
       "[A]\n# about x\nx=1\n[B]\ny=2\n[A\\C]\nz=3\n",
       [](Metadata* root) { root->DeleteItem("\\A"); },
       "# about x\n[B]\ny=2\n"},
      {"a section emptied keeps its header", "[A]\nx=1\n[B]\ny=2\n",
       [](Metadata* root) { root->DeleteItem("\\A\\x"); }, "[A]\n[B]\ny=2\n"},
      {"a name's letter case changes in place", filed,
       [](Metadata* root) {
         // SetName changes the spelling and nothing else, so the item is still paired with its
         // line, and the blanks around '=' stay.
         root->GetItem("\\Server\\Port")->SetName("PORT");
         root->GetItem("\\Server")->SetName("SERVER");
       },
       "; main settings\n[SERVER]\n# the port\nPORT = 8080\nHost=db1 ; "
       "inline?\n"},
      {"repeated keys are siblings: the second goes, a third is added",
       "[Unit]\nAfter=a\nWants=w\nAfter=b\n",
       [](Metadata* root) {
         // The children are After, Wants, After. A path could not tell the two of one name apart,
         // so the second is reached by steps from the first child.
         Metadata* unit = root->GetItem("\\Unit");
         Metadata* second = unit->GetFirstChild()->GetNext()->GetNext();
         xemetadata::RemoveChild(*unit, *second);
         // The new item takes the name of the removed one and also follows Wants. It therefore
         // meets the old line of After=b, which gets the value c in place.
         xemetadata::AppendChild(*unit, "After")->SetValue("c");
       },
       "[Unit]\nAfter=a\nWants=w\nAfter=c\n"},
      {"bracketed keys are keys", "[Desktop Entry]\nName=Vim\nName[de]=Vim\n",
       [](Metadata* root) {
         // To the store, Name[de] is a name like any other, unrelated to Name, whose line must not
         // change.
         root->SetValue("\\Desktop Entry\\Name[de]", "Vim (deutsch)");
       },
       "[Desktop Entry]\nName=Vim\nName[de]=Vim (deutsch)\n"},
      {"CRLF texts get CRLF lines", "[S]\r\nk = 1\r\n",
       [](Metadata* root) {
         // The new key copies the blanks around '=' from k. The new section below copies them too
         // and is set off by an empty line, with CRLF throughout.
         root->AddValue("\\S\\j", "2");
         root->AddValue("\\T\\x", "3");
       },
       "[S]\r\nk = 1\r\nj = 2\r\n\r\n[T]\r\nx = 3\r\n"},
      {"no line end after the last line stays so", "[S]\nk=1",
       [](Metadata* root) { root->AddValue("\\S\\j", "2"); }, "[S]\nk=1\nj=2"},
      {"a byte-order mark stays", "\xEF\xBB\xBF[S]\nk=1\n",
       [](Metadata* root) { root->DeleteItem("\\S"); }, "\xEF\xBB\xBF"},
      {"an item that gets children gets a section", "a=1\n[S]\nk=1\n",
       [](Metadata* root) { root->AddValue("\\a\\b", "2"); },
       "a=1\n[S]\nk=1\n\n[a]\nb=2\n"},
  };
  for (const IniEdit& c : cases) {
    SCOPED_TRACE(c.rule);
    xetest::Store store = xetest::NewStore();
    LoadWithLayout(store.get(), c.text, Format::kIni);
    c.edit(store.get());
    const std::string saved = SaveWithLayout(store.get(), Format::kIni);
    EXPECT_EQ(saved, c.saved);
    // Read back as the tree, in INI's order: a plain save writes both the
    // same way exactly then.
    xetest::Store back = texttest::LoadOk(saved, Format::kIni);
    // Comparing plain saves, not the trees, allows for INI writing an item's own keys ahead of its
    // sections, which may not be the order in which the tree holds them.
    EXPECT_EQ(texttest::SaveOk(back.get(), Format::kIni),
              texttest::SaveOk(store.get(), Format::kIni));
  }
}

TEST_F(LayoutTest, AnIniEditTheTextCannotHoldIsWrittenAfresh) {
  // A section made again after another one: the text would read back in
  // its old order, so it is written as without a record.
  xetest::Store store = xetest::NewStore();
  LoadWithLayout(store.get(), "; top\n[A]\nx=1\n[B]\ny=2\n", Format::kIni);
  // DetachItem hands the item over to the caller, who has to release it. The next line then makes
  // a new A, which stands after B.
  store->DetachItem("\\A")->Release();
  store->AddValue("\\A\\x", "1");
  // The comment "; top" is gone and an empty line separates the sections, as nothing of the old
  // text is used. Keeping the old lines would have put A first again.
  EXPECT_EQ(SaveWithLayout(store.get(), Format::kIni),
            "[B]\ny=2\n\n[A]\nx=1\n");
}

TEST_F(LayoutTest, KeepLastRecordsChangeTheKeyThatCounts) {
  xetest::Store store = xetest::NewStore();
  // The tree gets a single item k with the value 2, while the text has two lines for it.
  LoadWithLayout(store.get(), "[S]\nk=1\nK=2\n", Format::kIni,
                 xemetadata::OnDuplicate::kKeepLast);
  store->SetValue("\\S\\k", "3");
  // The edit lands in the line of K, whose value the reader took. Changing the first line instead
  // would have no effect when the text is read again.
  EXPECT_EQ(SaveWithLayout(store.get(), Format::kIni), "[S]\nk=1\nK=3\n");
  store->DeleteItem("\\S\\k");
  // Deleting takes both lines. If just the last went, k=1 would count again and bring the item
  // back.
  EXPECT_EQ(SaveWithLayout(store.get(), Format::kIni), "[S]\n");
}

// In this format a line gives depth, name and value, and bytes may be written as they are or as
// hex escapes. Both ways occur in one name here, so a line written afresh would not look the same
// as before.
TEST_F(LayoutTest, NativeTextsKeepTheLinesOfUnchangedItems) {
  // CRLF, a byte-order mark, upper-case hex, raw UTF-8, no final line end.
  const std::string text =
      "\xEF\xBB\xBFxem 1\r\n0=top\r\n1 Server\r\n2 Port=8080\r\n"
      "2 Gr\\xC3\\xBC\xC3\x9F=\\x41\r\n1 a\r\n1 A=x";
  const struct {
    const char* rule;
    std::string text;
    std::function<void(Metadata* root)> edit;
    std::string saved;
  } cases[] = {
      {"an unchanged tree", text, [](Metadata*) {}, text},
      {"a changed value keeps its line's name as written", text,
       [](Metadata* root) {
         // The second child of Server is the one with the mixed name, whose value \x41 is the
         // letter A. Its name keeps the escapes and raw bytes it had, and only the text after '='
         // becomes B.
         root->GetItem("\\Server")->GetFirstChild()->GetNext()->SetValue("B");
       },
       "\xEF\xBB\xBFxem 1\r\n0=top\r\n1 Server\r\n2 Port=8080\r\n"
       "2 Gr\\xC3\\xBC\xC3\x9F=B\r\n1 a\r\n1 A=x"},
      {"new items after their last sibling, deleted ones gone with their "
       "children",
       text,
       [](Metadata* root) {
         // The tab in the new value has to be written as \t. DeleteItem removes the first item
         // that the path fits, so a goes and its sibling A stays. Emptying the target's value
         // drops the line "0=top" altogether.
         root->AddValue("\\Server\\New", "n\tv");
         root->DeleteItem("\\a");
         root->SetValue("");
       },
       "\xEF\xBB\xBFxem 1\r\n1 Server\r\n2 Port=8080\r\n"
       "2 Gr\\xC3\\xBC\xC3\x9F=\\x41\r\n2 New=n\\tv\r\n1 A=x"},
      {"a value ending in CR on a last line without LF", "xem 1\n1 a=v\r\r",
       [](Metadata* root) { root->AddValue("\\b", "1"); },
       "xem 1\n1 a=v\r\r\n1 b=1\r"},
      {"siblings of one name pair in order", text,
       [](Metadata* root) {
         // The target's children are Server, a and A, so this is a. Its line gains "=first", and
         // the line of A, the same name to the store, stays as it was.
         root->GetFirstChild()->GetNext()->SetValue("first");
       },
       "\xEF\xBB\xBFxem 1\r\n0=top\r\n1 Server\r\n2 Port=8080\r\n"
       "2 Gr\\xC3\\xBC\xC3\x9F=\\x41\r\n1 a=first\r\n1 A=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    xetest::Store store = xetest::NewStore();
    LoadWithLayout(store.get(), c.text, Format::kXem);
    c.edit(store.get());
    const std::string saved = SaveWithLayout(store.get(), Format::kXem);
    EXPECT_EQ(saved, c.saved);
    xetest::Store back = texttest::LoadOk(saved, Format::kXem);
    // The trees can be compared directly here: the format writes items in tree order, with depth
    // and value, so nothing moves on the way back.
    EXPECT_TRUE(xemetadata::TreesEqual(*store, *back)) << Shape(back.get());
  }
}

// A save pairs each level of the tree with the recorded children in order
// while their names meet and by name from the first that does not: the
// pairs are PairChildren's, whatever mix of kept, renamed, moved and
// repeated names a level holds.
TEST_F(LayoutTest, RecordPairingIsPairChildrensAtEveryMixOfChanges) {
  using Names = std::vector<std::string>;
  // Past eight recorded children the rest are paired by a table.
  Names many;
  // The names run from k0 to k4 and start over, so in the twelve each occurs two or three times.
  for (int i = 0; i < 12; ++i) many.push_back("k" + std::to_string(i % 5));
  Names shuffled = many;
  // The first three stay in place, and the pairing by order has to give way to the one by name at
  // the fourth.
  std::reverse(shuffled.begin() + 3, shuffled.end());
  // K1 is k1 in another letter case and the thirteenth child, so the tree has more children of
  // that name than the record, and one of them must stay without a partner.
  shuffled.insert(shuffled.begin() + 5, "K1");
  const struct {
    const char* rule;
    Names tree;
    Names recorded;
  } cases[] = {
      {"nothing changed", {"a", "b", "c"}, {"a", "b", "c"}},
      {"letter case changed", {"A", "b", "C"}, {"a", "B", "c"}},
      {"one renamed among kept ones", {"a", "z", "c"}, {"a", "b", "c"}},
      {"kept, then moved and repeated names",
       {"a", "b", "x", "c", "X", "B", "new"},
       {"a", "b", "c", "x", "b", "x", "gone"}},
      {"a name repeated more often than recorded", {"a", "a", "A"}, {"a", "b"}},
      {"children added after the recorded ones", {"a", "b", "c"}, {"a"}},
      {"recorded children gone", {"a"}, {"a", "b", "c"}},
      {"no children left", {}, {"a", "b"}},
      {"nothing recorded", {"a", "b"}, {}},
      {"many children, some moved", shuffled, many},
      {"many children, first one new",
       [&] {
         Names names = many;
         // The record starts with k0 and k1, the tree now with k0 and k0. The order therefore
         // holds for one child and fails at the second.
         names.insert(names.begin(), "k0");
         return names;
       }(),
       many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    xetest::Store tree = xetest::NewStore();
    xetest::Store recorded = xetest::NewStore();
    for (const std::string& name : c.tree) {
      ASSERT_NE(xemetadata::AppendChild(*tree, name), nullptr);
    }
    std::vector<const Metadata*> recorded_items;
    for (const std::string& name : c.recorded) {
      // The position in this list is the entry number that the record uses below, so both answers
      // can be compared as numbers.
      recorded_items.push_back(xemetadata::AppendChild(*recorded, name));
      ASSERT_NE(recorded_items.back(), nullptr);
    }
    std::vector<std::uint32_t> expected;
    // The loop binds to a member of the temporary result, and that keeps the whole result alive
    // until the loop ends.
    for (const xemetadata::ChildPair& pair :
         xemetadata::PairChildren(*tree, *recorded).pairs) {
      // The search is by address, because names repeat and could point to the wrong one of several
      // siblings.
      const auto at =
          std::find(recorded_items.begin(), recorded_items.end(), pair.b);
      expected.push_back(
          at == recorded_items.end()
              ? xemetadata::detail::kNoEntry
              : static_cast<std::uint32_t>(at - recorded_items.begin()));
    }
    const std::uint32_t n = static_cast<std::uint32_t>(c.recorded.size());
    std::vector<std::uint32_t> paired;
    std::vector<const Metadata*> children;
    // The record is seen only through its first entry, a step to the next one and the name of an
    // entry. Here the entries are the indexes of c.recorded: they run from 0 to n-1 and end in
    // kNoEntry, which is also the start when nothing is recorded.
    xemetadata::detail::PairWithRecord(
        *tree, n == 0 ? xemetadata::detail::kNoEntry : 0,
        [n](std::uint32_t e) {
          return e + 1 < n ? e + 1 : xemetadata::detail::kNoEntry;
        },
        [&c](std::uint32_t e) { return std::string_view(c.recorded[e]); },
        [&](const Metadata* child, std::uint32_t met) {
          children.push_back(child);
          paired.push_back(met);
        });
    EXPECT_EQ(paired, expected);
    std::vector<const Metadata*> in_order;
    for (const Metadata* child = tree->GetFirstChild(); child != nullptr;
         child = child->GetNext()) {
      in_order.push_back(child);
    }
    // The callback must be told of each child once and in tree order, even when the recorded
    // partners come in another order or are missing.
    EXPECT_EQ(children, in_order);
  }
}

TEST_F(LayoutTest, RecordsServeTheirOwnItemAndFormatOnly) {
  xetest::Store store = xetest::NewStore();
  EXPECT_TRUE(layout_.empty());
  LoadWithLayout(store.get(), "; c\n[S]\nk = 1\n", Format::kIni);
  ASSERT_FALSE(layout_.empty());
  EXPECT_EQ(layout_.format(), Format::kIni);
  EXPECT_EQ(layout_.text(), "; c\n[S]\nk = 1\n");
  // Another item, another format: written afresh.
  EXPECT_EQ(SaveWithLayout(store->GetItem("\\S"), Format::kIni), "k=1\n");
  EXPECT_EQ(SaveWithLayout(store.get(), Format::kXem), "xem 1\n1 S\n2 k=1\n");
  // A failed load leaves the record; another load replaces it.
  xemetadata::LoadOptions options;
  options.format = Format::kIni;
  options.layout = &layout_;
  xetest::Store other = xetest::NewStore();
  // A lone bracket is a section header that never closes, so the load fails.
  EXPECT_FALSE(xemetadata::Load(other.get(), "[", options).ok());
  EXPECT_EQ(layout_.text(), "; c\n[S]\nk = 1\n");
  options.format = Format::kJson;
  ASSERT_TRUE(xemetadata::Load(other.get(), "{}", options).ok());
  // The target is another store this time: a record follows the latest successful load, whichever
  // item that was for.
  EXPECT_EQ(layout_.format(), Format::kJson);
  // Moved, the record goes with it.
  LoadWithLayout(store.get(), "[S]\nk = 2\n", Format::kIni);
  Layout moved = std::move(layout_);
  // The moved-from record is used again here, so it has to be in a definite state: empty, not a
  // copy of the old text.
  EXPECT_TRUE(layout_.empty());
  EXPECT_EQ(moved.text(), "[S]\nk = 2\n");
  moved.Clear();
  EXPECT_TRUE(moved.empty());
}

TEST_F(LayoutTest, AMergedLoadRecordsTheTextItRead) {
  // Items the target held before are new to the record: they take their
  // places among the recorded ones, spaced as the text is.
  xetest::Store store = xetest::BuildTree({"\\S\\old=1", "\\T\\x=2"});
  LoadWithLayout(store.get(), "# merged\n[S]\nk = 1\n", Format::kIni);
  // In the text, old goes before k, as in the tree, and takes over the blanks around '='. T has no
  // section in the text that was read, so it gets a new one at the end after an empty line.
  EXPECT_EQ(SaveWithLayout(store.get(), Format::kIni),
            "# merged\n[S]\nold = 1\nk = 1\n\n[T]\nx = 2\n");
}

// A JSON text, an edit of the tree loaded from it, and the text a save with
// the record gives.
struct JsonEdit {
  const char* rule;
  const char* text;
  std::function<void(Metadata* root)> edit;
  const char* saved;
  // This applies to the first load and to reading the saved text back. With another setting for
  // the second, repeated keys that count as one item would come back as siblings and the trees
  // would differ.
  xemetadata::OnDuplicate on_duplicate = xemetadata::OnDuplicate::kKeepAll;
};

// Many edits would give a sound tree even if the save were written afresh, so the cases depend on
// details that only the old text has: quotes around numbers, the blanks inside an empty array,
// commas at the start of a line.
TEST_F(LayoutTest, JsonEditsLandWhereTheyBelong) {
  // Without a record the version "2" would be saved as the bare number 2, as its value is the same
  // text. Its quotes survive only through the record.
  const char* const filed =
      "{\n  \"version\": \"2\",\n  \"zip\": \"02134\",\n  \"name\": \"x\"\n}\n";
  // One member for each kind of plain value. The test also uses this pointer further down to
  // recognise the cases that start from it.
  const char* const typed =
      "{\"n\": 1, \"s\": \"a\", \"t\": true, \"f\": false, \"z\": null}";
  // The lambda keeps copies of the two pointers, not of the texts. That is enough for literals,
  // which last as long as the program.
  auto set = [](const char* path, const char* value) {
    return [=](Metadata* root) { ASSERT_TRUE(root->SetValue(path, value)); };
  };
  // Moving is done by copying: the item is detached and a new one of the same name is filled from
  // it. The save therefore meets a different item with equal content, and can know the old member
  // only by its name.
  auto move_to_end = [](const char* path) {
    return [=](Metadata* root) {
      Metadata* item = root->DetachItem(path);
      Metadata* again = xemetadata::AppendChild(*root, item->GetName());
      ASSERT_TRUE(xemetadata::CopyTree(*item, *again));
      // This has to come last, since both the name and the content are read from the detached
      // item.
      item->Release();
    };
  };
  const JsonEdit cases[] = {
      {"a value is replaced in place; untouched strings stay strings", filed,
       set("\\name", "y"),
       "{\n  \"version\": \"2\",\n  \"zip\": \"02134\",\n  \"name\": \"y\"\n}"
       "\n"},
      {"values keep their JSON type while the text fits it", typed,
       [](Metadata* root) {
         // Each new text fits the type its member had: s stays a quoted string although 12 is a
         // number, and False in any letter case is still a boolean, written as false.
         root->SetValue("\\n", "2.5e3");
         root->SetValue("\\s", "12");
         root->SetValue("\\t", "False");
         root->SetValue("\\f", "true");
       },
       "{\"n\": 2.5e3, \"s\": \"12\", \"t\": false, \"f\": true, \"z\": "
       "null}"},
      {"else they become strings; null takes a value as new values do", typed,
       [](Metadata* root) {
         // The texts x and yes are neither number nor boolean, so n and t become strings. A null
         // has no type to keep, so 5 is judged by its text and written bare.
         root->SetValue("\\n", "x");
         root->SetValue("\\t", "yes");
         root->SetValue("\\z", "5");
       },
       "{\"n\": \"x\", \"s\": \"a\", \"t\": \"yes\", \"f\": false, \"z\": 5}"},
      {"a new member goes after the last, as its siblings stand", filed,
       [](Metadata* root) {
         root->AddValue("\\new", "1");
         // The path also makes obj, which opens over several lines like the object around it, with
         // its member one step deeper.
         root->AddValue("\\obj\\k", "v");
       },
       "{\n  \"version\": \"2\",\n  \"zip\": \"02134\",\n  \"name\": \"x\",\n"
       "  \"new\": 1,\n  \"obj\": {\n    \"k\": \"v\"\n  }\n}\n"},
      {"a compact text stays compact", "{\"a\":[1],\"b\":{}}",
       [](Metadata* root) {
         // Naming the child 1 after the element 0 keeps a an array, so just ",2" is added.
         root->AddValue("\\a\\1", "2");
         root->AddValue("\\b\\c", "3");
         root->AddValue("\\d\\e", "4");
       },
       "{\"a\":[1,2],\"b\":{\"c\":3},\"d\":{\"e\":4}}"},
      {"an empty object takes its line's indentation and one step more",
       "{\n\t\"a\": {},\n\t\"b\": [\n\t\t{}\n\t]\n}",
       [](Metadata* root) {
         // The braces stand on a line indented by one tab, so x gets two and the closing brace
         // one. The object inside the array starts from two tabs, so its member y gets three.
         root->AddValue("\\a\\x", "1");
         root->AddValue("\\b\\0\\y", "2");
       },
       "{\n\t\"a\": {\n\t\t\"x\": 1\n\t},\n\t\"b\": [\n\t\t{\n\t\t\t\"y\": "
       "2\n\t\t}\n\t]\n}"},
      {"a deleted member takes its separator with it",
       "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}",
       [](Metadata* root) { root->DeleteItem("\\b"); },
       "{\n  \"a\": 1,\n  \"c\": 3\n}"},
      {"the first and the last take theirs",
       "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}",
       [](Metadata* root) {
         // With a and c both gone, b has to lose the comma before it and the one after it.
         root->DeleteItem("\\a");
         root->DeleteItem("\\c");
       },
       "{\n  \"b\": 2\n}"},
      {"an emptied object closes up", "{\"a\": {\n  \"x\": 1\n}, \"b\": 2}",
       [](Metadata* root) { root->DeleteItem("\\a\\x"); },
       "{\"a\": {}, \"b\": 2}"},
      {"an array stays an array while its children are 0 to n-1",
       "{\"a\": [1, 2, 3], \"b\": [1, 2, 3]}",
       [](Metadata* root) {
         root->AddValue("\\a\\3", "4");
         // What is left in a is 1, 2 and 3, no longer counted from 0, so it becomes an object with
         // these names as keys. Removing the last child of b, below, leaves 0 and 1, and b stays
         // an array.
         root->DeleteItem("\\a\\0");
         root->DeleteItem("\\b\\2");
       },
       "{\"a\": {\"1\": 2, \"2\": 3, \"3\": 4}, \"b\": [1, 2]}"},
      {"a key whose letter case changed is written anew", filed,
       [](Metadata* root) { root->GetItem("\\zip")->SetName("ZIP"); },
       "{\n  \"version\": \"2\",\n  \"ZIP\": \"02134\",\n  \"name\": \"x\"\n}"
       "\n"},
      {"members in a new order keep their bytes", "{\"a\": \"1\", \"b\": [2]}",
       move_to_end("\\a"), "{\"b\": [2], \"a\": \"1\"}"},
      {"repeated keys are siblings: each keeps its member",
       "{\"a\": 1, \"A\": 2, \"a\": 3}",
       [](Metadata* root) {
         xemetadata::RemoveChild(*root, *root->GetFirstChild());
         // After the removal the children are A and a, so this sets the one that was third. Both
         // keep their own spelling.
         root->GetFirstChild()->GetNext()->SetValue("4");
       },
       "{\"A\": 2, \"a\": 4}"},
      {"keeping the last, the last member of a name gives the value",
       "{\"a\": 1, \"b\": 2, \"A\": 3}", set("\\a", "4"),
       "{\"a\": 1, \"b\": 2, \"A\": 4}", xemetadata::OnDuplicate::kKeepLast},
      {"keeping the last, a deleted item takes all its members",
       "{\"a\": {\"x\": 1}, \"b\": 2, \"A\": 3}",
       [](Metadata* root) { root->DeleteItem("\\a"); }, "{\"b\": 2}",
       xemetadata::OnDuplicate::kKeepLast},
      {"members after nested objects and arrays are found past them",
       "{\"a\": [[1, [2, 3]], {\"x\": {\"y\": [4]}}, [ ]], \"b\": 5, "
       "\"c\": [ ]}",
       [](Metadata* root) {
         // The path leads to the 4 inside the deepest array. The edits of b and c after it show
         // that the brackets in between were passed correctly. The array given a 7 closes up
         // around it, while the untouched "[ ]" keeps its blank.
         root->SetValue("\\a\\1\\x\\y\\0", "8");
         root->SetValue("\\b", "6");
         root->AddValue("\\c\\0", "7");
       },
       "{\"a\": [[1, [2, 3]], {\"x\": {\"y\": [8]}}, [ ]], \"b\": 6, "
       "\"c\": [7]}"},
      {"keeping the last, inner members and those of replaced content",
       "{\"a\": {\"x\": [1, 2]}, \"b\": [{\"k\": 1, \"K\": 2}], "
       "\"A\": {\"y\": 3}}",
       [](Metadata* root) {
         root->SetValue("\\b\\0\\k", "9");
         // The item a holds what the last member, "A", says, so z joins y there. The members of
         // the earlier "a" were replaced in the tree but stay in the text. In b, the 9 goes to K
         // for the same reason.
         root->AddValue("\\a\\z", "4");
       },
       "{\"a\": {\"x\": [1, 2]}, \"b\": [{\"k\": 1, \"K\": 9}], "
       "\"A\": {\"y\": 3, \"z\": 4}}",
       xemetadata::OnDuplicate::kKeepLast},
      {"a value that gets members, and members that give way to a value",
       "{\n  \"a\": 1,\n  \"b\": {\"x\": 1}\n}",
       [](Metadata* root) {
         // JSON has no form for an item with both a value and children, so the value has to go
         // before the child comes. For b, further down, the children go before the value is set.
         root->SetValue("\\a", "");
         root->AddValue("\\a\\y", "2");
         root->GetItem("\\b")->SetFirstChild(nullptr);
         root->SetValue("\\b", "v");
       },
       "{\n  \"a\": {\n    \"y\": 2\n  },\n  \"b\": \"v\"\n}"},
      {"a text whose lines start with the comma: new members line up",
       "{ \"a\": 1\n, \"b\": 2\n}",
       [](Metadata* root) { root->AddValue("\\c\\x", "3"); },
       "{ \"a\": 1\n, \"b\": 2\n, \"c\": {\n    \"x\": 3\n  }\n}"},
      {"a byte-order mark and CRLF line ends stay",
       "\xEF\xBB\xBF{\r\n  \"a\": 1\r\n}\r\n",
       [](Metadata* root) { root->AddValue("\\b", "2"); },
       "\xEF\xBB\xBF{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n"},
      {"a top-level value keeps its type and the blanks around it",
       " \"top\"\n", [](Metadata* root) { root->SetValue("7"); }, " \"7\"\n"},
      {"a text that writes other characters as escapes gets escapes",
       "[\"caf\\u00E9\"]",
       [](Metadata* root) { root->AddValue("\\1", "s\xC3\xBC\xC3\x9F"); },
       "[\"caf\\u00E9\",\"s\\u00FC\\u00DF\"]"},
  };
  for (const JsonEdit& c : cases) {
    SCOPED_TRACE(c.rule);
    xetest::Store store = xetest::NewStore();
    LoadWithLayout(store.get(), c.text, Format::kJson, c.on_duplicate);
    c.edit(store.get());
    const std::string saved = SaveWithLayout(store.get(), Format::kJson);
    EXPECT_EQ(saved, c.saved);
    xemetadata::LoadOptions options;
    options.format = Format::kJson;
    options.on_duplicate = c.on_duplicate;
    // The text is read into a new store, so nothing of the edited tree can stand in for something
    // that was not written.
    xetest::Store back = xetest::NewStore();
    ASSERT_TRUE(xemetadata::Load(back.get(), saved, options).ok());
    // Booleans read back in the store's spelling.
    if (c.text != typed) {
      EXPECT_TRUE(xemetadata::TreesEqual(*store, *back))
          << Shape(store.get()) << "---\n"
          << Shape(back.get());
    }
  }
}

TEST_F(LayoutTest, JsonSavesWithARecordRefuseWhatJsonCannotHold) {
  xetest::Store store = xetest::NewStore();
  LoadWithLayout(store.get(), "{\"a\": {\"b\": 1}}", Format::kJson);
  // The item a still has its child b, so it now has a value and children at once.
  store->SetValue("\\a", "v");
  std::string text = "untouched";
  xemetadata::SaveOptions options;
  options.format = Format::kJson;
  options.layout = &layout_;
  xemetadata::Result result = xemetadata::Save(store.get(), &text, options);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, xemetadata::ErrorKind::kUnsupported);
  EXPECT_EQ(result.error().item, "\\a");
  EXPECT_EQ(text, "untouched");
  // The value is taken away again so that a is valid and the next failure can come only from the
  // new child, whose value is no UTF-8.
  store->SetValue("\\a", "");
  store->AddValue("\\a\\c", "\xFF");
  result = xemetadata::Save(store.get(), &text, options);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().item, "\\a\\c");
}

// Both JSON readers note the same record, one entry for each item and one
// for the target; each keeps the text whole.
TEST_F(LayoutTest, BothJsonReadersRecordAlike) {
  const std::string inputs[] = {
      "{\"a\":[1,2.5e3,{\"b\":null}],\"c\\u00e9\":\"\\u00e9\\n\",\"d\":true}",
      "\xEF\xBB\xBF [ {} , [ ] , \"x\" , false ]\r\n",
      "{\"a\":1,\"A\":{\"x\":\"\\\"\"},\"a\":[]}",
      // Only the reader that reports errors takes these.
      "[1E400,{\"k\":\"v\"}]",
      std::string(1001, '[') + std::string(1001, ']'),
  };
  // As this refers to the flag itself, each load and save in the loop runs with the reader chosen
  // for that round.
  bool& fast = xemetadata::detail::JsonFastPathEnabled();
  for (const std::string& input : inputs) {
    std::vector<std::string> records;
    for (const bool fast_path : {true, false}) {
      fast = fast_path;
      xetest::Store store = xetest::NewStore();
      LoadWithLayout(store.get(), input, Format::kJson);
      // The public interface shows only the text and the format, so the entries are reached
      // through LayoutAccess.
      const xemetadata::detail::LayoutRecord* record =
          xemetadata::detail::LayoutAccess::Get(layout_);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->text, input);
      EXPECT_EQ(record->entries.size(), xemetadata::CountItems(*store));
      // The entries are kept as raw bytes, so each field of each entry has to match between the
      // readers, not just the text saved from it.
      records.emplace_back(
          reinterpret_cast<const char*>(record->entries.data()),
          record->entries.size() * sizeof record->entries[0]);
      // Agreement alone would not do, as both could record the same wrong places. Each record must
      // also give the input back.
      EXPECT_EQ(SaveWithLayout(store.get(), Format::kJson), input);
    }
    fast = true;
    // Index 0 is the fast reader's record and index 1 the other's.
    EXPECT_EQ(records[0], records[1]) << input;
  }
}

TEST_F(LayoutTest, FileLoadsAndSavesCarryTheRecord) {
  // A name no other run uses at the same time.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("xemetadata-layout-" +
       std::to_string(
           std::chrono::steady_clock::now().time_since_epoch().count()) +
       "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".ini");
  {
    // Binary mode writes the CRLF line ends exactly as given, and the block closes the file before
    // it is loaded.
    std::ofstream file(path, std::ios::binary);
    file << "; main settings\r\n[Server]\r\nPort = 8080\r\n";
  }
  xetest::Store store = xetest::NewStore();
  xemetadata::LoadOptions load;
  // Neither the load nor the save is told a format, yet the text must come out as INI again.
  load.layout = &layout_;
  ASSERT_TRUE(xemetadata::LoadFile(store.get(), path.string(), load));
  store->SetValue("\\Server\\Port", "9090");
  xemetadata::SaveOptions save;
  save.layout = &layout_;
  // The save goes over the file that was loaded, so the old lines have to come from the record and
  // not from the file.
  ASSERT_TRUE(xemetadata::SaveFile(store.get(), path.string(), save));
  EXPECT_EQ(ReadFile(path), "; main settings\r\n[Server]\r\nPort = 9090\r\n");
  std::filesystem::remove(path);
}
