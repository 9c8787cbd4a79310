// INI: the mapping both ways, its errors, and the trees it cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextTest.h"

namespace {

using texttest::AddChild;
using texttest::LoadError;
using texttest::LoadOk;
using texttest::SaveOk;
using texttest::Shape;
using xemetadata::Format;

// The fixture adds nothing of its own to StoreTest. Each test below creates its own stores as
// locals, so no tree carries over from one test or table row to the next.
class IniTest : public xetest::StoreTest {};

TEST_F(IniTest, MapsSectionsAndKeys) {
  const struct {
    const char* rule;
    const char* ini;
    // Expected Shape text, one line per item with children after their parent: the depth, starting
    // at 1 just below the target, then the name, then "=value" unless the value is empty. "[A\B]"
    // with x=1 thus reads "1 A", "2 B", "3 x=1". A '=' inside a value shows as <3d>, so it can't
    // be taken for the separator.
    const char* shape;
  } cases[] = {
      {"keys before any section belong to the target", "a=1\nb = 2\n",
       "1 a=1\n1 b=2\n"},
      {"a section names a path; the backslash in front is optional",
       "[A\\B]\nx=1\n[\\C]\ny=2\n", "1 A\n2 B\n3 x=1\n1 C\n2 y=2\n"},
      {"white space around keys, values and names is trimmed",
       "  [ S ]  \n\t k \t=  v w  \n", "1 S\n2 k=v w\n"},
      {"comments and blank lines", "; c\n# d\n\n   ;e\nk=v\n", "1 k=v\n"},
      {"a value may hold '=', ';' and quotes", "k = a=b ;c \"d\"\n",
       "1 k=a<3d>b ;c \"d\"\n"},
      {"an empty value", "k=\n", "1 k\n"},
      {"a section opened again continues", "[A]\nx=1\n[B]\n[a]\ny=2\n",
       "1 A\n2 x=1\n2 y=2\n1 B\n"},
      {"a key may name a section's item", "[A\\B]\n[A]\nB=1\n", "1 A\n2 B=1\n"},
      {"CRLF line ends and no final line end", "[S]\r\nk=v\r\nj=w",
       "1 S\n2 k=v\n2 j=w\n"},
      {"[\\] is the target", "[S]\n[\\]\nk=v\n", "1 S\n1 k=v\n"},
      {"a comment may follow a section header after white space",
       "[A] ; primary\nx=1\n[B]\t#c ] d\ny=2\n[C] ; see [A]\n",
       "1 A\n2 x=1\n1 B\n2 y=2\n1 C\n"},
      {"';' and '#' inside the brackets belong to the name",
       "[a ;b] ; c\n[#d]\n", "1 a ;b\n1 #d\n"},
  };
  for (const auto& c : cases) {
    xetest::Store store = LoadOk(c.ini, Format::kIni);
    EXPECT_EQ(Shape(store.get()), c.shape) << c.rule;
  }
}

// Lines and columns count from 1, and leading white space counts: "  junk" on the second line is
// reported at 2:3. An unclosed header or an empty section name is placed at its '[', while stray
// text is placed at its first character, so "[A] x" gives column 5.
TEST_F(IniTest, ReportsErrorsWithTheirPlace) {
  const char* const kTextAfterHeader =
      "text after a section header's closing ']' (a comment there follows "
      "white space: \"[A] ; note\")";
  const struct {
    // A std::string rather than a C string, because the last row holds a NUL byte. Its explicit
    // length of 6 keeps the text after the NUL, which a plain literal conversion would cut off.
    std::string ini;
    const char* message;
    std::uint64_t line;
    std::uint64_t column;
  } cases[] = {
      {"k=1\n  junk\n", "expected \"key = value\", a [section] or a comment", 2,
       3},
      {"[A\n", "a section header without its closing ']'", 1, 1},
      {"[A] x\n", kTextAfterHeader, 1, 5},
      {"[A];c\n", kTextAfterHeader, 1, 4},
      {" [A]]x ; c\n", kTextAfterHeader, 1, 6},
      {"k=1\n [A ; c\n", "a section header without its closing ']'", 2, 2},
      {"\n [ ]\n", "an empty section name", 2, 2},
      {"=v\n", "an empty key", 1, 1},
      {"  = v\n", "an empty key", 1, 3},
      {std::string("k=a\0b\n", 6), "a NUL byte in the input", 1, 4},
  };
  for (const auto& c : cases) {
    const xemetadata::Error error = LoadError(c.ini, Format::kIni);
    EXPECT_EQ(error.message, c.message) << c.ini;
    EXPECT_EQ(error.line, c.line) << c.ini;
    EXPECT_EQ(error.column, c.column) << c.ini;
  }
}

TEST_F(IniTest, RepeatedKeysFollowTheOption) {
  using xemetadata::OnDuplicate;
  const char* const ini =
      "[S]\nAfter=a\nWants=w\nafter=b\nAfter=c\n[A\\B]\n[A]\nB=1\nB=2\n";
  const struct {
    OnDuplicate mode;
    const char* shape;
  } cases[] = {
      // Siblings of one name in the text's order; a key gives an item that
      // only a section made its value first.
      {OnDuplicate::kKeepAll,
       "1 S\n2 After=a\n2 Wants=w\n2 after=b\n2 After=c\n1 A\n2 B=1\n2 "
       "B=2\n"},
      {OnDuplicate::kKeepLast, "1 S\n2 After=c\n2 Wants=w\n1 A\n2 B=2\n"},
  };
  // With kKeepLast the surviving item stays where the first key stood but takes the last value:
  // After=c still comes before Wants=w.
  for (const auto& c : cases) {
    xetest::Store store = LoadOk(ini, Format::kIni, c.mode);
    EXPECT_EQ(Shape(store.get()), c.shape);
  }
  // Keys no path spells, keys without a value, and a section opened again
  // after another.
  const char* const again =
      "[T]\nx\\y=1\nk=\nX\\Y=2\nK=3\n[U]\n[T]\nk=4\nx\\y=\n";
  const struct {
    OnDuplicate mode;
    const char* shape;
  } again_cases[] = {
      {OnDuplicate::kKeepAll,
       "1 T\n2 x\\y=1\n2 k\n2 X\\Y=2\n2 K=3\n2 k=4\n2 x\\y\n1 U\n"},
      {OnDuplicate::kKeepLast, "1 T\n2 x\\y\n2 k=4\n1 U\n"},
  };
  // In a key a backslash is part of the name, so x\y is one item at level 2, not a path. "k="
  // counts as a key already given, so K=3 becomes a sibling instead of filling it. Under kKeepLast
  // an empty last value also wins, leaving x\y without one.
  for (const auto& c : again_cases) {
    xetest::Store store = LoadOk(again, Format::kIni, c.mode);
    EXPECT_EQ(Shape(store.get()), c.shape);
  }
  // A section opened again and again, its repeated keys appended after
  // all it got in between, a subsection's item included.
  xetest::Store reopened = LoadOk(
      "[T]\nk=1\n[U]\n[T]\nk=2\n[T\\V]\n[U]\n[T]\nk=3\nm=4\n[U]\n[T]\nk=5\n",
      Format::kIni, OnDuplicate::kKeepAll);
  // U's header appears three times yet gives one item; it is repeated keys that become siblings,
  // not repeated sections.
  EXPECT_EQ(Shape(reopened.get()),
            "1 T\n2 k=1\n2 k=2\n2 V\n2 k=3\n2 m=4\n2 k=5\n1 U\n");
  // This load has to fail and its store is inspected afterwards, so Load is called directly
  // instead of through LoadOk.
  xetest::Store store = xetest::NewStore();
  xemetadata::LoadOptions options;
  options.format = Format::kIni;
  options.on_duplicate = OnDuplicate::kError;
  const xemetadata::Result result = xemetadata::Load(store.get(), ini, options);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "keys \"After\" (line 2) and \"after\" (line 4) name the same "
            "item (names ignore letter case)");
  // The error is placed at the second key of the first clashing pair, while the message also gives
  // the line of the first.
  EXPECT_EQ(result.error().line, 4u);
  // A failed load leaves nothing behind, although [S] and two good keys come before the clash.
  EXPECT_EQ(Shape(store.get()), "");
}

TEST_F(IniTest, SavesKeysInSectionsAndRoundTrips) {
  xetest::Store store = xetest::BuildTree(
      {"\\name=demo", "\\Server\\Port=8080", "\\Server\\Tls\\On=TRUE",
       "\\Server\\Host=", "\\Both=v", "\\Both\\x=1", "\\empty="});
  const std::string ini = SaveOk(store.get(), Format::kIni);
  // At each level the keys are written before the sections, and each header spells the full path.
  // An item with both a value and children, like Both, appears twice: as a key and as a header.
  // Server has no value, so it gets only a header.
  EXPECT_EQ(ini,
            "name=demo\nBoth=v\nempty=\n"
            "\n[Server]\nPort=8080\nHost=\n"
            "\n[Server\\Tls]\nOn=TRUE\n"
            "\n[Both]\nx=1\n");
  // Keys come before sections, so Both's key now comes before Server.
  xetest::Store back = LoadOk(ini, Format::kIni);
  EXPECT_EQ(Shape(back.get()),
            "1 name=demo\n1 Both=v\n2 x=1\n1 empty\n1 Server\n2 Port=8080\n"
            "2 Host\n2 Tls\n3 On=TRUE\n");
  const std::string again = SaveOk(back.get(), Format::kIni);
  xetest::Store third = LoadOk(again, Format::kIni);
  // The first load may reorder items, so the comparison is with the second text, not the first.
  // From there on, saving and loading must change nothing.
  EXPECT_EQ(SaveOk(third.get(), Format::kIni), again);
}

TEST_F(IniTest, SavesSiblingsOfOneNameAsRepeatedKeys) {
  // Loaded repeated keys and bracketed keys save as they were.
  const char* const ini =
      "[Unit]\nAfter=a\nAfter=b\n\n[Desktop Entry]\nName=V\nName[de]=W\n";
  xetest::Store loaded = LoadOk(ini, Format::kIni);
  EXPECT_EQ(SaveOk(loaded.get(), Format::kIni), ini);
  // A section named like a later key keeps its place with a key of its own.
  xetest::Store store = xetest::NewStore();
  AddChild(AddChild(store.get(), "A"), "x", "1");
  AddChild(store.get(), "a", "2");
  const std::string saved = SaveOk(store.get(), Format::kIni);
  // Without the "A=" line, a=2 would be loaded first and [A] would then name that item, putting x
  // under the wrong sibling. The empty key creates A first, and the header finds the first item of
  // that name.
  EXPECT_EQ(saved, "A=\na=2\n\n[A]\nx=1\n");
  xetest::Store back = LoadOk(saved, Format::kIni);
  EXPECT_EQ(Shape(back.get()), Shape(store.get()));
  // A section named like an earlier sibling would name that one.
  AddChild(store->GetFirstChild()->GetNext(), "y", "3");
  std::string out;
  xemetadata::SaveOptions options;
  options.format = Format::kIni;
  const xemetadata::Result result =
      xemetadata::Save(store.get(), &out, options);
  // The second sibling, a, now has a child. Its header would lead back to A, so y would end up
  // under the wrong item; no extra key can cure that, and the save is refused.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "an item with children named like an earlier sibling cannot be "
            "written in INI (its section would name the earlier one)");
  EXPECT_EQ(result.error().item, "\\a");
}

TEST_F(IniTest, RefusesWhatIniCannotHold) {
  const struct {
    const char* name;
    const char* value;
    bool section;  // the item gets a child, so its name is a section's
    const char* message;
  } cases[] = {
      {"a\nb", "1", false,
       "a name holding a line break cannot be written in INI"},
      {" a", "1", false,
       "a name with white space at either end cannot be written in INI"},
      {"a=b", "1", false, "a name holding '=' cannot be written in INI"},
      {"[a", "1", false, "a name starting with '[' cannot be written in INI"},
      {"a]", "", true,
       "a section name holding '[' or ']' cannot be written in INI"},
      {";a", "1", false,
       "a name starting with ';' or '#' cannot be written in INI"},
      {"#a", "1", false,
       "a name starting with ';' or '#' cannot be written in INI"},
      {"\xEF\xBB\xBFz", "1", false,
       "a name starting with a byte-order mark cannot be written in INI"},
      {"", "1", false, "an empty name cannot be written in INI"},
      {"a\\b", "", true,
       "a section name holding a backslash cannot be written in INI"},
      {"k", "a\rb", false,
       "a value holding a line break cannot be written in INI"},
      {"k", "v ", false,
       "a value with white space at either end cannot be written in INI"},
  };
  for (const auto& c : cases) {
    xetest::Store store = xetest::NewStore();
    Metadata* parent = store->AddItem("\\S");
    Metadata* item = AddChild(parent, c.name, c.value);
    // The child turns the item into a section, where stricter name rules apply: "a]" is refused
    // here, while a key such as Name[de] may hold brackets.
    if (c.section) AddChild(item, "x", "1");
    // A marker value, to show that a refused save leaves the caller's string untouched.
    std::string out = "kept";
    xemetadata::SaveOptions options;
    options.format = Format::kIni;
    const xemetadata::Result result =
        xemetadata::Save(store.get(), &out, options);
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error().message, c.message);
    // Error paths show names in escaped form, and an empty name as two quotes, since otherwise the
    // path would just end in a backslash.
    const std::string name = *c.name ? xemetadata::EscapeText(c.name) : "\"\"";
    EXPECT_EQ(result.error().item, "\\S\\" + name) << c.message;
    EXPECT_EQ(out, "kept");
  }
}

// Each header repeats its whole path, so sections deeper than 64 are
// refused, naming the first item too deep, before any text is kept.
TEST_F(IniTest, RefusesSectionsDeeperThanTheLimit) {
  xemetadata::SaveOptions options;
  options.format = Format::kIni;
  // 64 is the last depth accepted and 65 the first refused; 20000 checks that a far deeper tree
  // gets the same answer.
  for (const int depth : {64, 65, 20000}) {
    SCOPED_TRACE(depth);
    xetest::Store store = xetest::NewStore();
    Metadata* item = store.get();
    // `depth` sections, the last holding a key.
    for (int i = 0; i < depth; ++i) item = AddChild(item, "d");
    // The key makes the deepest d a section. At depth 64 the key itself sits on level 65 and is
    // still accepted, so the limit counts sections, not items.
    AddChild(item, "k", "v");
    std::string out = "kept";
    const xemetadata::Result result =
        xemetadata::Save(store.get(), &out, options);
    if (depth == 64) {
      ASSERT_TRUE(result.ok()) << result.error().ToString();
      xetest::Store back = LoadOk(out, Format::kIni);
      EXPECT_EQ(Shape(back.get()), Shape(store.get()));
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, xemetadata::ErrorKind::kUnsupported);
    EXPECT_EQ(result.error().message,
              "a section more than 64 levels deep cannot be written in INI "
              "(each header repeats the whole path)");
    std::string item_path;
    // Always 65 levels, whatever the depth: even for 20000 the error names the first section past
    // the limit, not the deepest one.
    for (int i = 0; i < 65; ++i) item_path += "\\d";
    EXPECT_EQ(result.error().item, item_path);
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
