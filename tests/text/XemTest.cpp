// The native form: its exact text, every property of a tree kept through a
// save and a load, and its errors.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TextTest.h"
#include "XEMetadata/Conveniences.h"

namespace {

using texttest::AddChild;
using texttest::LoadError;
using texttest::LoadOk;
using texttest::SaveOk;
using texttest::Shape;
using xemetadata::Format;

class XemTest : public xetest::StoreTest {};

TEST_F(XemTest, WritesOneItemPerLine) {
  xetest::Store store = xetest::NewStore();
  store->SetValue("top");
  Metadata* server = AddChild(store.get(), "Server");
  AddChild(server, "Port", "8080");
  AddChild(server, "a=b\\c", "x=y\\z\t\x7f\xc3\xa9");
  AddChild(store.get(), "");
  // Differs from "Server" only in letter case; both must come out as lines of their own, in order.
  AddChild(store.get(), "server", "again");
  // A name's '=' is escaped because the first bare one ends the name, while a value's '=' stays as
  // it is. The item without a name still gets its depth and the space after it.
  EXPECT_EQ(SaveOk(store.get(), Format::kXem),
            "xem 1\n"
            "0=top\n"
            "1 Server\n"
            "2 Port=8080\n"
            "2 a\\=b\\\\c=x=y\\\\z\\t\\x7f\\xc3\\xa9\n"
            "1 \n"
            "1 server=again\n");
}

TEST_F(XemTest, EscapeTextMatchesTheFormsValues) {
  // '=' passes through unchanged, since this is the escaping of values, not of names.
  EXPECT_EQ(xemetadata::EscapeText("plain = text"), "plain = text");
  EXPECT_EQ(xemetadata::EscapeText("a\\b\n\r\t\x01\x7f\xff"),
            "a\\\\b\\n\\r\\t\\x01\\x7f\\xff");
}

TEST_F(XemTest, DumpShowsTextsAsEscapeTextAndTheFormDo) {
  const std::string value = "a=b\\c\n\r\t\x01\x7f\xc3\xa9";
  xetest::Store store = xetest::NewStore();
  AddChild(store.get(), "n=a\tb\\c", value);
  const std::string name = "n\\=a\\tb\\\\c";  // names also escape '='
  EXPECT_EQ(SaveOk(store.get(), Format::kXem),
            "xem 1\n1 " + name + "=" + xemetadata::EscapeText(value) + "\n");
  EXPECT_EQ(xemetadata::Dump(*store->GetFirstChild()),
            name + " = " + xemetadata::EscapeText(value) + "\n");
}

TEST_F(XemTest, ReadsWhatPeopleWrite) {
  // CRLF line ends, no final line end, raw UTF-8, upper-case hex.
  xetest::Store store =
      LoadOk("xem 1\r\n1 a=\xc3\xa9\r\n2 b=\\xC3\\xA9\n1 c", Format::kXem);
  // The raw bytes and the escapes \xC3\xA9 must give the same two bytes, and the \r before a line
  // end must not become part of the value.
  EXPECT_EQ(Shape(store.get()), "1 a=<c3><a9>\n2 b=<c3><a9>\n1 c\n");
}

// A random tree over every property the form must keep.
void Grow(Metadata* root, std::mt19937* random, int items) {
  std::vector<Metadata*> all{root};
  // Names that are easy to get wrong: two that differ only in case, an empty one, one with the
  // separator of paths, one that is the form's own '=' and one that looks like a depth.
  const std::vector<std::string> names = {"a", "A", "", "x\\y", "=", "0"};
  for (int i = 0; i < items; ++i) {
    // Any item made so far, the root included, can be the parent, so the trees mix long chains
    // with wide levels.
    Metadata* parent = all[(*random)() % all.size()];
    std::string name;
    std::string value;
    const unsigned kind = (*random)() % 4;
    if (kind == 0) {
      name = names[(*random)() % names.size()];
    } else {
      const std::size_t length = (*random)() % 6;
      for (std::size_t k = 0; k < length; ++k) {
        // Gives 1 to 255: every byte but NUL, which would end the text early.
        name.push_back(static_cast<char>(1 + (*random)() % 255));
      }
    }
    const std::size_t length = (*random)() % 3 == 0 ? 0 : (*random)() % 20;
    for (std::size_t k = 0; k < length; ++k) {
      value.push_back(static_cast<char>(1 + (*random)() % 255));
    }
    all.push_back(AddChild(parent, name, value));
  }
  // About half the trees get a root value, so the "0=" line is tested both present and absent.
  root->SetValue((*random)() % 2 ? "root \x01 value" : "");
}

TEST_F(XemTest, RandomTreesRoundTripExactly) {
  // A fixed seed makes each run build the same trees, so a failure can be repeated.
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    xetest::Store store = xetest::NewStore();
    // Sizes run from 1 to 60 items and then start over: round 59 grows 60 items, round 60 grows
    // one.
    Grow(store.get(), &random, 1 + round % 60);
    const std::string text = SaveOk(store.get(), Format::kXem);
    xetest::Store back = LoadOk(text, Format::kXem);
    // Stops at the first tree that differs and prints its text; the shapes are compared before the
    // texts, so a mistake that save and load share cannot hide.
    ASSERT_EQ(Shape(back.get()), Shape(store.get())) << text;
    // Saving the loaded tree must give the same bytes again, so the text depends only on the tree.
    EXPECT_EQ(SaveOk(back.get(), Format::kXem), text);
  }
}

TEST_F(XemTest, DeepChainAndWideLevelRoundTrip) {
  const int count = 100000;
  xetest::Store deep = xetest::NewStore();
  Metadata* item = deep.get();
  // Each new item becomes the parent of the next, 100000 levels down. Code that recursed once per
  // level could run out of stack here.
  for (int i = 0; i < count; ++i) item = item->AddItem("\\d");
  item->SetValue("bottom");
  xetest::Store wide = xetest::NewStore();
  for (int i = 0; i < count; ++i) {
    wide->AddItem(("\\w" + std::to_string(i)).c_str())->SetValue("v");
  }
  // Case duplicates in a long list.
  AddChild(wide.get(), "W5", "dup");
  // Both stores take the same round trip: one strains depth, the other the number of siblings on
  // one level.
  for (const xetest::Store* store : {&deep, &wide}) {
    const std::string text = SaveOk(store->get(), Format::kXem);
    xetest::Store back = LoadOk(text, Format::kXem);
    EXPECT_EQ(Shape(back.get()), Shape(store->get()));
  }
}

TEST_F(XemTest, ReportsErrorsWithTheirPlace) {
  struct Case {
    // A std::string rather than a C string, because the last case holds a NUL: built with its
    // length of 11, it keeps the bytes from the NUL on.
    std::string text;
    const char* message;
    std::uint64_t line;
    std::uint64_t column;
  } cases[] = {
      {"", "the input is empty", 1, 1},
      {"json 1\n", "expected the header line \"xem 1\"", 1, 1},
      {"xem one\n", "expected a version number after \"xem \"", 1, 5},
      {"xem 2\n", "version 2 is newer than this reader knows (1)", 1, 5},
      {"xem 1\n2 a\n", "the depth 2 is more than one below the item before (0)",
       2, 1},
      {"xem 1\n1 a\n3 b\n",
       "the depth 3 is more than one below the item before (1)", 3, 1},
      {"xem 1\n1 a\n\n1 b\n", "an empty line", 3, 1},
      {"xem 1\nx a\n", "expected a depth (1, 2, ...) at the start of the line",
       2, 1},
      {"xem 1\n0 a\n", "expected a depth (1, 2, ...) at the start of the line",
       2, 1},
      {"xem 1\n1a\n", "expected a space after the depth", 2, 2},
      {"xem 1\n1 a=\\q\n", "unknown escape \\q", 2, 5},
      {"xem 1\n1 a=\\x4\n", "expected two hex digits after \\x", 2, 5},
      {"xem 1\n1 a\\x00\n", "\\x00 cannot be held (texts end at NUL)", 2, 4},
      {"xem 1\n1 a=b\\\n", "a line ends in the middle of an escape", 2, 6},
      {std::string("xem 1\n1 a\0\n", 11), "a NUL byte in the input", 2, 4},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the input is printed to tell which
  // one failed. LoadError also checks that the store stayed empty.
  for (const Case& c : cases) {
    const xemetadata::Error error = LoadError(c.text, Format::kXem);
    EXPECT_EQ(error.message, c.message) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
  }
}

}  // namespace
