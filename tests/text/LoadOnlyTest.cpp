// Loads toward a path (LoadOptions::only): the tree is the full load's cut
// to what a lookup of the path passes and the item it names with all below,
// the lookup answers as on the full tree, and errors anywhere in the text
// are the full load's. JSON with both readers, and the native form, given
// the same trees saved.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "TextTest.h"
#include "XEMetadata/TreeOps.h"
#include "json/Json.h"

namespace {

using texttest::Shape;
using xemetadata::Format;
using xemetadata::LoadOptions;
using xemetadata::OnDuplicate;

// Tests here flip a process-wide switch that picks the JSON reader, so the fixture puts it back
// after each test rather than leaving that to each test body.
class LoadOnlyTest : public xetest::StoreTest {
 protected:
  void TearDown() override {
    // JsonFastPathEnabled() hands out the switch itself, so assigning to the call changes it. The
    // JSON error test ends its loop with the switch at false and relies on this line; without it
    // later tests in the same process would run with the other reader.
    xemetadata::detail::JsonFastPathEnabled() = true;
    xetest::StoreTest::TearDown();
  }
};

// The names of `path` as the store splits it, written out independently
// of the library's own split.
std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  // The added backslash ends the last name inside the loop, so nothing has to be flushed
  // afterwards. "\\a\\\b\1\" gives a, b, 1: empty names between backslashes are dropped, and a
  // path of backslashes alone gives no names.
  for (const char c : path + '\\') {
    if (c != '\\') {
      name += c;
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
  }
  return names;
}

// One line for `item` at `depth`: "DEPTH NAME=VALUE", both escaped.
std::string Line(const Metadata* item, std::size_t depth) {
  // A child a with value 1 directly below the top gives "1 a=1". The '=' is written for an empty
  // value too, unlike in Shape's lines. The depth keeps a child and a sibling apart, so equal
  // dumps mean equal nesting and order.
  return std::to_string(depth) + ' ' + xemetadata::EscapeText(item->GetName()) +
         '=' + xemetadata::EscapeText(item->GetValue()) + '\n';
}

// `top`'s value and every item below it in pre-order, a Line each.
std::string Dump(const Metadata* top) {
  // Only the top's value is written, not its name, so a store and an item found inside one can
  // both be dumped.
  std::string dump = "0=" + xemetadata::EscapeText(top->GetValue()) + '\n';
  xemetadata::ItemWalk walk(*top);
  while (const Metadata* item = walk.Next()) dump += Line(item, walk.depth());
  return dump;
}

// The Dump of `full` cut as a load toward `path` should cut it: on each
// level the first child whose name meets the path's, and the named item's
// whole subtree.
std::string PrunedDump(const Metadata* full, const std::string& path) {
  // This is the expected result, worked out from the full tree alone, so a mistake in the cutting
  // load cannot slip into both sides of the comparison.
  const std::vector<std::string> names = Names(path);
  // A path without names means the top itself, and everything is below the top.
  if (names.empty()) return Dump(full);
  std::string dump = "0=" + xemetadata::EscapeText(full->GetValue()) + '\n';
  const Metadata* at = full;
  for (std::size_t depth = 0; depth < names.size(); ++depth) {
    // The first match is final and a later sibling of the same name is never tried. For
    // {"a":{"x":1},"A":{"x":2,"y":3}} and \A\y the walk enters "a", finds no y and stops, though
    // "A" has one.
    const Metadata* next = xemetadata::FindChild(*at, names[depth]);
    // Where a name is missing, the items passed on the way stay in the cut tree, but none of their
    // other children do.
    if (next == nullptr) return dump;
    // The stored name is written, not the path's spelling: \A\x met by "a" must show "a".
    dump += Line(next, depth + 1);
    at = next;
  }
  xemetadata::ItemWalk walk(*at);
  while (const Metadata* item = walk.Next()) {
    // The walk counts depth from the named item, so the number of names is added back: below \a\b
    // a direct child has walk depth 1 and is written with depth 3.
    dump += Line(item, names.size() + walk.depth());
  }
  return dump;
}

// With `only` left empty this asks for the full load, which is how the tests get the tree they
// compare against.
LoadOptions Options(std::string_view only = {}, Format format = Format::kJson,
                    OnDuplicate on_duplicate = OnDuplicate::kKeepAll) {
  LoadOptions options;
  options.format = format;
  options.only = only;
  options.on_duplicate = on_duplicate;
  return options;
}

// What GetItem(path) answers on `tree`: "none", or the item's value and
// subtree.
std::string Lookup(const Metadata* tree, const std::string& path) {
  const Metadata* item = tree->GetItem(path.c_str());
  // A Dump begins with "0=", so "none" cannot be mistaken for an item that exists with no value
  // and no children.
  if (item == nullptr) return "none";
  return Dump(item);
}

// Loads `text` in `format` fully and toward `path` and checks the cut tree
// and the lookup; `what` names the case.
void CheckOnlyIn(Format format, const std::string& text,
                 const std::string& path, const std::string& what,
                 OnDuplicate on_duplicate = OnDuplicate::kKeepAll) {
  xetest::Store full = xetest::NewStore();
  // A failed ASSERT leaves only this helper, so the caller goes on with its next case; `what` is
  // what tells the cases apart in the output.
  ASSERT_TRUE(
      xemetadata::Load(full.get(), text, Options({}, format, on_duplicate))
          .ok())
      << what;
  xetest::Store cut = xetest::NewStore();
  // The duplicate policy is the same as in the full load, so `only` is the sole difference between
  // the two.
  const xemetadata::Result result =
      xemetadata::Load(cut.get(), text, Options(path, format, on_duplicate));
  ASSERT_TRUE(result.ok()) << what << ": " << result.error().ToString();
  // The tree is compared as well as the lookup, because an item built needlessly beside the path
  // would not change what the lookup answers.
  EXPECT_EQ(Dump(cut.get()), PrunedDump(full.get(), path)) << what;
  EXPECT_EQ(Lookup(cut.get(), path), Lookup(full.get(), path)) << what;
}

// CheckOnlyIn for a JSON text with each reader, and for its tree saved in
// the native form.
void CheckOnly(const std::string& text, const std::string& path,
               const std::string& what) {
  // Both readers get the same expectations, so a cut that works in just one of them shows up with
  // the reader named in the message.
  for (const bool fast : {true, false}) {
    xemetadata::detail::JsonFastPathEnabled() = fast;
    CheckOnlyIn(Format::kJson, text, path,
                what + (fast ? "" : " (RapidJSON's reader)"));
  }
  xemetadata::detail::JsonFastPathEnabled() = true;
  xetest::Store full = xetest::NewStore();
  ASSERT_TRUE(xemetadata::Load(full.get(), text, Options()).ok()) << what;
  // The native text is saved from the full JSON tree, so repeated names and their order in the
  // case carry over to the native loader.
  CheckOnlyIn(Format::kXem, texttest::SaveOk(full.get(), Format::kXem), path,
              what + " (native form)");
}

// The table row is shared by the JSON and the INI test; in the INI test `json` holds INI text.
struct OnlyCase {
  const char* what;
  std::string json;
  std::string path;
};

TEST_F(LoadOnlyTest, BuildsWhatTheLookupPassesAndAnswersAsTheFullLoad) {
  // Skipped input still counts. In {"a":[{"b":1},[],null,"s",{"b":2}]} the path \a\4\b must reach
  // the 2, so elements 0 to 3 advance the index though nothing is built for them. Index names must
  // match exactly: \01 finds nothing in [0,1,2], whose items are named 0, 1 and 2. Nor does a
  // match depend on its value: a scalar or null that comes first still hides a later object of the
  // same name.
  const OnlyCase cases[] = {
      {"keys differing by case: the first one is taken",
       R"({"a":{"x":1},"A":{"x":2,"y":3},"b":4})", "\\A\\x"},
      {"the first match lacks the child a later one has",
       R"({"a":{"x":1},"A":{"x":2,"y":3},"b":4})", "\\A\\y"},
      {"the first match is a scalar", R"({"k":5,"K":{"d":6}})", "\\k\\d"},
      {"the first match is null", R"({"k":null,"k":{"d":6}})", "\\K\\d"},
      {"the same key three times", R"({"k":[1],"k":[2],"k":[3]})", "\\k\\0"},
      {"array elements by index", R"([10,[20,{"n":[30,31]}],40,{"n":[50]}])",
       "\\1\\1\\n\\1"},
      {"an element's index counts skipped elements",
       R"({"a":[{"b":1},[],null,"s",{"b":2}]})", "\\a\\4\\b"},
      {"no index but the exact digits", R"([0,1,2])", "\\01"},
      {"escapes in names", R"({"a\u0062":{"c\"d":1,"e\u00e9":2},"ab":3})",
       "\\AB\\e\xc3\xa9"},
      {"a key holding a backslash is not a step of the path",
       R"({"x\\y":1,"x":{"y":2}})", "\\x\\y"},
      {"an empty key", R"({"":1,"a":{"":2,"b":3}})", "\\a\\b"},
      {"a path to a container builds it whole",
       R"({"z":0,"a":{"b":{"c":1,"d":[1,{"e":2}],"c":3},"b":4}})", "\\a\\b"},
      {"a path to a scalar", R"({"a":{"b":"v","b":"w"}})", "\\a\\b"},
      {"a missing path", R"({"a":{"b":1}})", "\\a\\nothere\\x"},
      {"a missing first name", R"({"a":{"b":1}})", "\\q"},
      {"runs of backslashes count as one", R"({"a":{"b":[7,8]}})",
       "\\\\a\\\\\\b\\1\\"},
      {"the path of the top builds everything", R"({"a":{"b":1},"c":2})",
       "\\\\"},
      {"a top-level scalar", R"("top")", "\\a"},
      {"a top-level array", R"([[1,2],[3,4]])", "\\1"},
      {"empty containers", R"({"a":{},"b":[],"a":{"c":1}})", "\\a\\c"},
  };
  for (const OnlyCase& c : cases) CheckOnly(c.json, c.path, c.what);
}

// INI: sections name whole paths and may come again; keys repeat.
TEST_F(LoadOnlyTest, IniLoadsBuildWhatTheLookupPassesAndAnswerAsTheFullLoad) {
  // An INI item can be spread over the text, so the loader may not stop once it has met the path.
  // In the first case \a\z is found only in the second [a], after [b] has been skipped, and must
  // join the item the first [a] made.
  const OnlyCase cases[] = {
      {"a section that comes again", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n",
       "\\a\\z"},
      {"sections differing by case name one item",
       "[a]\nx=1\n[A]\nx=2\ny=3\n[a]\nX=4\n", "\\A\\x"},
      {"the item a section reopens keeps its children",
       "[a]\nx=1\n[b]\nq=0\n[a]\ny=2\nx=3\nz=\n", "\\a"},
      {"a key then a section below it", "k=5\n[K\\d]\nv=6\n[k]\nw=7\n",
       "\\k\\d"},
      {"a repeated key on the path, then a section below it",
       "[a]\nb=1\nB=2\n[a\\b]\nc=3\n[a]\nb=4\n", "\\a\\b"},
      {"a key without a value, repeated", "[a]\nb=\nb=2\n[a\\b]\nc=1\n",
       "\\a\\b"},
      {"a key gives the value of an item a section made",
       "[a\\b]\nc=1\n[a]\nb=2\nb=3\n", "\\a\\b\\c"},
      {"a deeper header makes the items on the way",
       "[a\\x\\y]\nq=1\n[a]\nb=2\n", "\\a\\b"},
      {"a header that leaves the path after its first name",
       "[a\\x]\nk=1\n[z]\nk=2\n", "\\a\\b"},
      {"the named item gathered from sections far apart",
       "[t]\nk=1\n[o]\nz=1\n[t\\s]\nm=2\n[T]\nk2=3\n[o\\t]\nj=0\n"
       "[t\\S]\nn=4\n",
       "\\t"},
      {"keys of the target", "a=1\nb=2\nB=3\n[c]\nd=3\n[\\]\nb=4\n", "\\b"},
      {"headers spaced and with runs of backslashes",
       "[ a \\\\ b ]\nc=1\n[\\a\\b\\]\nd=2\n", "\\a\\b\\d"},
      {"a key holding a backslash is not a step of the path",
       "a\\b=1\n[a]\nb=2\n", "\\a\\b"},
      {"comments and blank lines", "; c\n[a] ; [b]\n# x\n\nb = 1 \n", "\\a\\b"},
      {"a missing path", "[a]\nb=1\n", "\\a\\nothere\\x"},
      {"a missing first name", "[a]\nb=1\n", "\\q"},
      {"the path of the top builds everything", "x=1\n[a]\nb=1\nb=2\n", "\\"},
  };
  for (const OnlyCase& c : cases) {
    // OnDuplicate::kError is left out because such an INI load builds the whole text, which
    // PrunedDump would not match; the INI error test covers it.
    for (const OnDuplicate on_duplicate :
         {OnDuplicate::kKeepAll, OnDuplicate::kKeepLast}) {
      CheckOnlyIn(
          Format::kIni, c.json, c.path,
          std::string(c.what) + (on_duplicate == OnDuplicate::kKeepLast
                                     ? " (later keys replace earlier ones)"
                                     : ""),
          on_duplicate);
    }
  }
}

// `json` holds native text in the test of the native form.
struct ErrorCase {
  const char* what;
  std::string json;
};

TEST_F(LoadOnlyTest, ReportsTheFullLoadsErrorsAndLeavesTheTargetAsItWas) {
  // The loads go toward \a\b, and most faults lie outside that item: skipped text has to be
  // checked as strictly as text that is built. In the nesting case the outer object adds one level
  // to kJsonMaxDepth arrays, which takes the text just past the limit.
  const ErrorCase cases[] = {
      {"a syntax error after the item", "{\"a\":{\"b\":1},\n\"c\":[1,2,}"},
      {"half a surrogate pair in a skipped string",
       R"({"a":{"b":1},"c":{"d":"\ud800"}})"},
      {"U+0000 in a skipped key", R"({"a":{"b":1},"c":{"\u0000":1}})"},
      {"U+0000 in a skipped value", R"({"c":["\u0000"],"a":{"b":1}})"},
      {"nesting too deep where nothing is built",
       "{\"a\":{\"b\":1},\"c\":" +
           std::string(xemetadata::detail::kJsonMaxDepth, '[') +
           std::string(xemetadata::detail::kJsonMaxDepth, ']') + "}"},
      {"text after the value", "{\"a\":{\"b\":1}} x"},
      {"an error inside the named item", R"({"a":{"b":[1,}})"},
  };
  for (const ErrorCase& c : cases) {
    for (const bool fast : {true, false}) {
      xemetadata::detail::JsonFastPathEnabled() = fast;
      xetest::Store full = xetest::NewStore();
      const xemetadata::Result whole =
          xemetadata::Load(full.get(), c.json, Options());
      // This guards the table: a text that the full load accepts would prove nothing about errors.
      ASSERT_FALSE(whole.ok()) << c.what;
      xetest::Store cut = xetest::NewStore();
      // The value set beforehand makes a half-done load visible, since the target must still show
      // exactly "0=kept" after the failure.
      cut->SetValue("kept");
      const xemetadata::Result result =
          xemetadata::Load(cut.get(), c.json, Options("\\a\\b"));
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error().ToString(), whole.error().ToString()) << c.what;
      // Position is compared apart from the message, so a reader that skips text must keep
      // counting its lines and columns.
      EXPECT_EQ(result.error().line, whole.error().line) << c.what;
      EXPECT_EQ(result.error().column, whole.error().column) << c.what;
      EXPECT_EQ(Shape(cut.get()), "0=kept\n") << c.what;
    }
  }
}

TEST_F(LoadOnlyTest, NativeTextsReportTheFullLoadsErrors) {
  // After the "xem 1" header each line starts with its depth, so "3 d" right after "1 c" lacks a
  // parent at depth 2. Both lines are off the path \a\b, yet the depth rule still holds for them.
  const ErrorCase cases[] = {
      {"a bad escape after the item", "xem 1\n1 a\n2 b=1\n1 c=\\q\n"},
      {"a depth that skips a level where nothing is built",
       "xem 1\n1 c\n3 d\n1 a\n2 b=1\n"},
      {"an empty line after the item", "xem 1\n1 a\n2 b=1\n\n1 c\n"},
  };
  for (const ErrorCase& c : cases) {
    // The full load's error is taken afresh for each case, so the test pins agreement between the
    // two loads and not a fixed wording.
    const xemetadata::Error whole = texttest::LoadError(c.json, Format::kXem);
    xetest::Store cut = xetest::NewStore();
    cut->SetValue("kept");
    const xemetadata::Result result =
        xemetadata::Load(cut.get(), c.json, Options("\\a\\b", Format::kXem));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().ToString(), whole.ToString()) << c.what;
    EXPECT_EQ(Shape(cut.get()), "0=kept\n") << c.what;
  }
}

TEST_F(LoadOnlyTest, IniTextsReportTheFullLoadsErrors) {
  // Unlike ErrorCase, a row here carries its duplicate policy, since some texts are errors only
  // under OnDuplicate::kError.
  struct IniError {
    const char* what;
    std::string ini;
    OnDuplicate on_duplicate;
  };
  // The texts with a NUL byte give their length, 17 and 13, because a std::string made from the
  // bare literal would end at the NUL and lose the fault. The refused repeat spells [c] d and [C]
  // D differently, so finding it needs names compared without regard to case, in a section the
  // path never enters.
  const IniError cases[] = {
      {"a NUL byte in a skipped section",
       std::string("[a]\nb=1\n[c]\nd=\0x\n", 17), OnDuplicate::kKeepAll},
      {"a NUL byte before the path's section",
       std::string("x\0=1\n[a]\nb=1\n", 13), OnDuplicate::kKeepAll},
      {"a line that is no key in a skipped section",
       "[a]\nb=1\n[c]\nnot a key\n", OnDuplicate::kKeepAll},
      {"a header without its ']' after the item", "[a]\nb=1\n[c\n",
       OnDuplicate::kKeepLast},
      {"text after a header off the path", "[a]\nb=1\n[c] x\n",
       OnDuplicate::kKeepAll},
      {"an empty section name", "[a]\nb=1\n[ \\ ]\n[]\n",
       OnDuplicate::kKeepAll},
      {"an empty key in the named section", "[a]\nb=1\n=2\n",
       OnDuplicate::kKeepAll},
      {"a repeated key refused in a skipped section",
       "[a]\nb=1\n[c]\nd=1\n[C]\nD=2\n", OnDuplicate::kError},
      {"a key refused after a section made its item",
       "[c\\d]\n[a]\nb=1\n[c]\nd=1\nd=2\n", OnDuplicate::kError},
  };
  for (const IniError& c : cases) {
    // The policy must match the one used below, or the full load might accept a text that the
    // other load refuses.
    const xemetadata::Error whole =
        texttest::LoadError(c.ini, Format::kIni, c.on_duplicate);
    xetest::Store cut = xetest::NewStore();
    cut->SetValue("kept");
    const xemetadata::Result result = xemetadata::Load(
        cut.get(), c.ini, Options("\\a\\b", Format::kIni, c.on_duplicate));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().ToString(), whole.ToString()) << c.what;
    EXPECT_EQ(result.error().line, whole.line) << c.what;
    EXPECT_EQ(result.error().column, whole.column) << c.what;
    EXPECT_EQ(Shape(cut.get()), "0=kept\n") << c.what;
  }
  // Repeated keys refused: the whole text is built, as the full load.
  const std::string ini = "[a]\nb=1\n[c]\nd=2\n";
  // Although the path is \a, section c must be in the tree as well. The text repeats no key, so
  // the load succeeds under the refusing policy.
  xetest::Store store = xetest::NewStore();
  ASSERT_TRUE(
      xemetadata::Load(store.get(), ini,
                       Options("\\a", Format::kIni, OnDuplicate::kError))
          .ok());
  EXPECT_EQ(Shape(store.get()),
            Shape(texttest::LoadOk(ini, Format::kIni).get()));
}

TEST_F(LoadOnlyTest, LoadsEverythingWhereACutTreeWouldDiffer) {
  // "A" repeats "a" in another letter case. That makes the first match the wrong one to keep when
  // later keys replace earlier ones, and makes the text an error when repeats are refused.
  const std::string json = R"({"a":{"b":1,"c":2},"A":{"b":3},"d":4})";
  struct Way {
    const char* what;
    OnDuplicate on_duplicate;
    bool replace;
    bool filled;  // the target has a child before the load
  };
  const Way ways[] = {
      {"later keys replace earlier ones", OnDuplicate::kKeepLast, false, false},
      {"a merge into a target with children", OnDuplicate::kKeepAll, false,
       true},
  };
  for (const Way& way : ways) {
    std::string shapes[2];
    // Round 0 loads with an empty `only` and round 1 toward \a\b; the two shapes must be equal, so
    // nothing may be cut here.
    for (int cut = 0; cut < 2; ++cut) {
      xetest::Store store = xetest::NewStore();
      // The child is added in both rounds before the load, so the two start from the same target.
      if (way.filled) texttest::AddChild(store.get(), "a", "old");
      LoadOptions options = Options(cut == 1 ? "\\a\\b" : "");
      options.on_duplicate = way.on_duplicate;
      options.replace = way.replace;
      ASSERT_TRUE(xemetadata::Load(store.get(), json, options).ok());
      shapes[cut] = Shape(store.get());
    }
    EXPECT_EQ(shapes[1], shapes[0]) << way.what;
  }
  // With a layout record, and with repeated keys refused.
  xetest::Store store = xetest::NewStore();
  xemetadata::Layout layout;
  LoadOptions options = Options("\\d");
  // Asking for a layout record is enough to have everything built: the path is \d, yet the shape
  // must equal the full load's. The record is a local that the options only point to, so it has to
  // outlive the load.
  options.layout = &layout;
  const xemetadata::Result recorded =
      xemetadata::Load(store.get(), json, options);
  ASSERT_TRUE(recorded.ok()) << recorded.error().ToString();
  EXPECT_EQ(Shape(store.get()),
            Shape(texttest::LoadOk(json, Format::kJson).get()));
  EXPECT_EQ(
      texttest::LoadError(json, Format::kJson, OnDuplicate::kError).ToString(),
      [&] {
        xetest::Store other = xetest::NewStore();
        LoadOptions refuse = Options("\\d");
        refuse.on_duplicate = OnDuplicate::kError;
        // The path \d has nothing to do with the repeated "a", but the refusal must be reported
        // with the same text as in the full load.
        return xemetadata::Load(other.get(), json, refuse).error().ToString();
      }());
  // A replacing load into a target with children is cut.
  xetest::Store replaced = xetest::NewStore();
  texttest::AddChild(replaced.get(), "old", "1");
  // Replacing discards the old children, so nothing in the target can affect the lookup and the
  // cut is allowed again. \A\c meets "a" first, which leaves "a" with c=2 and drops b, the later
  // "A", d and the target's "old".
  LoadOptions replace = Options("\\A\\c");
  replace.replace = true;
  ASSERT_TRUE(xemetadata::Load(replaced.get(), json, replace).ok());
  EXPECT_EQ(Shape(replaced.get()), "1 a\n2 c=2\n");
}

TEST_F(LoadOnlyTest, RefusesAnOnlyThatIsNotAPath) {
  xetest::Store store = xetest::NewStore();
  texttest::AddChild(store.get(), "x", "1");
  const xemetadata::Result result =
      xemetadata::Load(store.get(), R"({"a":1})", Options("a\\b"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, xemetadata::ErrorKind::kUsage);
  EXPECT_EQ(Shape(store.get()), "1 x=1\n");
}

// Paths to items of `tree` at every depth: the first items and some later
// ones, same-name siblings after the first included (whose path names the
// first), written in another letter case now and then.
std::vector<std::string> PickPaths(const Metadata* tree) {
  std::vector<std::string> paths;
  // The path and the item of each open depth; "" for a path none spells.
  std::vector<std::string> stack{""};
  std::vector<const Metadata*> parents{tree};
  std::size_t seen = 0;
  xemetadata::ItemWalk walk(*tree);
  while (const Metadata* item = walk.Next()) {
    // Entry d of both stacks belongs to the open item at depth d, with entry 0 for the top.
    // Cutting them to the walk's depth leaves the parent at the back: going from an item at depth
    // 3 to one at depth 1 keeps just the top's entry.
    stack.resize(walk.depth());
    parents.resize(walk.depth());
    std::string name(item->GetName());
    // Items 1, 4, 7 and so on are spelled in capitals. Only ASCII letters change, so the bytes of
    // UTF-8 characters stay intact.
    if (seen % 3 == 1) {
      for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    // An empty parent path means either the top or an item that no path can spell; the depth tells
    // them apart. Items below an unspellable one therefore get no path either.
    const bool spelled = stack.back().size() > 0 || walk.depth() == 1;
    const std::string path = spelled && xemetadata::IsPathName(name)
                                 ? stack.back() + '\\' + name
                                 : std::string();
    // FindChild returns the first child of that name, so any other answer means an earlier sibling
    // shares it. The item's own spelling is used here, not the capitals.
    const bool later_twin =
        xemetadata::FindChild(*parents.back(), item->GetName()) != item;
    // The first 40 items and every 499th after that bound the work, as each path costs further
    // loads of the whole document. Later twins are always taken, because they are where picking
    // the wrong sibling would show.
    if (!path.empty() && (seen < 40 || seen % 499 == 0 || later_twin)) {
      paths.push_back(path);
      // This goes one step past an existing item, to cover lookups that fail at their last name.
      // Should a child "missing" exist, the comparison with the full load still holds.
      if (seen % 5 == 0) paths.push_back(path + "\\missing");
    }
    // The path is pushed even when empty, to keep both stacks in step with the walk's depth.
    stack.push_back(path);
    parents.push_back(item);
    ++seen;
  }
  return paths;
}

std::vector<std::filesystem::path> Documents() {
  std::vector<std::filesystem::path> documents;
  for (const char* folder :
       {XEMETADATA_TEXT_JSON_CORPUS, XEMETADATA_TEXT_JSON_DATA}) {
    // With an error code the iterator does not throw for a folder it cannot open but yields no
    // entries; the test then fails only if neither folder gave a document.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".json") {
        documents.push_back(entry.path());
      }
    }
  }
  return documents;
}

TEST_F(LoadOnlyTest, RealDocumentsAnswerEachPathAsTheFullLoad) {
  const std::vector<std::filesystem::path> documents = Documents();
  ASSERT_FALSE(documents.empty());
  std::size_t checked = 0;
  for (const std::filesystem::path& document : documents) {
    // Binary mode keeps line ends as they are in the file, so the loader sees its exact bytes.
    std::ifstream file(document, std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    xetest::Store full = xetest::NewStore();
    ASSERT_TRUE(xemetadata::Load(full.get(), read.str(), Options()).ok())
        << document;
    // The document, and its tree in the native form.
    const std::string texts[] = {read.str(),
                                 texttest::SaveOk(full.get(), Format::kXem)};
    // The order matches `texts`, as one index picks both the text and its format.
    const Format formats[] = {Format::kJson, Format::kXem};
    for (const std::string& path : PickPaths(full.get())) {
      for (int i = 0; i < 2; ++i) {
        xetest::Store cut = xetest::NewStore();
        ASSERT_TRUE(
            xemetadata::Load(cut.get(), texts[i], Options(path, formats[i]))
                .ok())
            << document << ' ' << path;
        // Only the answers are compared here; the exact shape of the cut tree is checked by the
        // small cases above.
        EXPECT_EQ(Lookup(cut.get(), path), Lookup(full.get(), path))
            << document << ' ' << path << ' '
            << xemetadata::FormatName(formats[i]);
        ++checked;
      }
    }
    // Its INI form, where INI can hold the tree, against the INI load.
    std::string ini;
    if (!xemetadata::Save(full.get(), &ini, [] {
          xemetadata::SaveOptions save;
          save.format = Format::kIni;
          return save;
        }())) {
      // A document whose tree INI cannot hold has had its JSON and native checks by now, so only
      // the INI part is passed over.
      continue;
    }
    xetest::Store full_ini = xetest::NewStore();
    ASSERT_TRUE(
        xemetadata::Load(full_ini.get(), ini, Options({}, Format::kIni)).ok())
        << document;
    // Paths and expected answers come from the INI text's own full load, so any difference between
    // that tree and the JSON one does not count as a failure.
    for (const std::string& path : PickPaths(full_ini.get())) {
      xetest::Store cut = xetest::NewStore();
      ASSERT_TRUE(
          xemetadata::Load(cut.get(), ini, Options(path, Format::kIni)).ok())
          << document << ' ' << path;
      EXPECT_EQ(Lookup(cut.get(), path), Lookup(full_ini.get(), path))
          << document << ' ' << path << " ini";
      ++checked;
    }
  }
  // The number of lookups goes into the test report, where a drop reveals that the documents or
  // the picked paths have become fewer even though the test passes.
  RecordProperty("paths", static_cast<int>(checked));
}

}  // namespace
