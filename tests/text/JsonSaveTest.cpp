// JSON saves: the mapping back, indentation, and the trees JSON cannot hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "TextTest.h"

namespace {

using texttest::AddChild;
using texttest::LoadOk;
using texttest::SaveOk;
using texttest::Shape;
using xemetadata::Format;

// The tests build a tree, from lines of path and value or by loading JSON, save it and compare the
// text or the error. The saver has only names and value texts to go by: children named 0 to n-1 in
// order make an array, and text in the form of a JSON number is written bare. SaveOk serves where
// the save must succeed; tests of errors and progress call Save themselves to reach its result and
// options.
class JsonSaveTest : public xetest::StoreTest {};

// A line such as \a\c=y also makes the item a on the way. Whether an item is an array shows only
// at its last child: \0\0 and \0\x start like an array, yet the x makes the item an object whose
// first key is "0". Several cases nest this, so that an inner and an outer item turn out
// differently.
TEST_F(JsonSaveTest, WritesTheMappingBack) {
  struct Case {
    const char* rule;
    std::vector<std::string> tree;
    // This leaves out the final line break, which the loop adds.
    const char* json;
  } cases[] = {
      {"children become an object",
       {"\\b=x", "\\a\\c=y"},
       R"({"b":"x","a":{"c":"y"}})"},
      {"children 0..n-1 in order become an array",
       {"\\0=a", "\\1=b"},
       R"(["a","b"])"},
      {"out of order is an object", {"\\1=a", "\\0=b"}, R"({"1":"a","0":"b"})"},
      {"indexes beyond one digit",
       {"\\0=a", "\\1=b", "\\2=c", "\\3=d", "\\4=e", "\\5=f", "\\6=g", "\\7=h",
        "\\8=i", "\\9=j", "\\10=k"},
       R"(["a","b","c","d","e","f","g","h","i","j","k"])"},
      {"a name that is no index after indexes is an object",
       {"\\0=a", "\\1\\0=b", "\\1\\1=c", "\\x=d"},
       R"({"0":"a","1":["b","c"],"x":"d"})"},
      {"leading zeros and gaps are no indexes",
       {"\\0\\0=a", "\\0\\01=b", "\\1\\0=c", "\\1\\2=d"},
       R"([{"0":"a","01":"b"},{"0":"c","2":"d"}])"},
      {"objects that start as arrays, nested",
       {"\\0\\0\\0=a", "\\0\\0\\x=b", "\\0\\y=c", "\\z=d"},
       R"({"0":{"0":{"0":"a","x":"b"},"y":"c"},"z":"d"})"},
      {"an object inside one that starts as an array",
       {"\\0\\0=a", "\\0\\x=b", "\\q=c"},
       R"({"0":{"0":"a","x":"b"},"q":"c"})"},
      {"an array inside one that ends as an object",
       {"\\0\\0\\0=a", "\\0\\0\\x=b", "\\0\\1=c", "\\1=d"},
       R"([[{"0":"a","x":"b"},"c"],"d"])"},
      {"numbers, TRUE and FALSE",
       {"\\n=-1.5e3", "\\z=0.10", "\\t=TRUE", "\\f=FALSE", "\\s=True"},
       R"({"n":-1.5e3,"z":0.10,"t":true,"f":false,"s":"True"})"},
      {"not numbers are strings",
       {"\\a=01", "\\b=1.", "\\c=+1", "\\d= 1"},
       R"({"a":"01","b":"1.","c":"+1","d":" 1"})"},
      {"long digit runs end where a digit does not follow",
       {"\\l=-12345678901234567.12345678901234567e+12345678901234567",
        "\\x=12345678901234567890x", "\\u=1234567890123456\xc2\xb2",
        "\\c=1234567:9", "\\s=123456789/", "\\w=1234567\xc2\xb3"},
       "{\"l\":-12345678901234567.12345678901234567e+12345678901234567,"
       "\"x\":\"12345678901234567890x\",\"u\":\"1234567890123456\xc2\xb2\","
       "\"c\":\"1234567:9\",\"s\":\"123456789/\",\"w\":\"1234567\xc2\xb3\"}"},
      {"the edges of numbers",
       {"\\a=0", "\\b=-0", "\\c=-", "\\d=1e", "\\e=1E+5", "\\f=1.e5", "\\g=-.5",
        "\\h=1.5.5", "\\i=1e5e5", "\\j=-01", "\\k=0e-0",
        "\\l=1234567890123456789012345678901",
        "\\m=123456789012345678901234567890x",
        "\\n=123456789012345678901234567890123"},
       R"({"a":0,"b":-0,"c":"-","d":"1e","e":1E+5,"f":"1.e5","g":"-.5",)"
       R"("h":"1.5.5","i":"1e5e5","j":"-01","k":0e-0,)"
       R"("l":1234567890123456789012345678901,)"
       R"("m":"123456789012345678901234567890x",)"
       R"("n":123456789012345678901234567890123})"},
      {"empty values are empty strings", {"\\e="}, R"({"e":""})"},
      {"escapes", {"\\q=\"\\\x01\n"}, R"({"q":"\"\\\u0001\n"})"},
  };
  for (const Case& c : cases) {
    // BuildTree adds the items in the order of the lines. That order matters: \1 before \0 gives
    // an object.
    xetest::Store store = xetest::BuildTree(c.tree);
    // Compact text ends with a line break too, as a text file does.
    EXPECT_EQ(SaveOk(store.get(), Format::kJson), std::string(c.json) + "\n")
        << c.rule;
  }
}

TEST_F(JsonSaveTest, ChildlessItemIsItsValue) {
  xetest::Store store = xetest::NewStore();
  // A new store has neither value nor children, and JSON has no text for nothing, so it becomes
  // the empty string.
  EXPECT_EQ(SaveOk(store.get(), Format::kJson), "\"\"\n");
  store->SetValue("12");
  EXPECT_EQ(SaveOk(store.get(), Format::kJson), "12\n");
  // The last argument asks for indentation, which has nothing to act on in a single value.
  EXPECT_EQ(SaveOk(store.get(), Format::kJson, true), "12\n");
}

// Each level goes two blanks deeper, and an array's elements get a line each, as an object's
// members do.
TEST_F(JsonSaveTest, IndentsOnRequest) {
  xetest::Store store = xetest::BuildTree({"\\a=1", "\\b\\0=x", "\\b\\1=y"});
  EXPECT_EQ(SaveOk(store.get(), Format::kJson, true),
            "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    \"y\"\n  ]\n}\n");
}

TEST_F(JsonSaveTest, RoundTripsTheSampleShapes) {
  const std::string json =
      R"({"a":[1,2.5,{"b":null,"c":true}],"":"e","x\\y":{"z":"\u00e9\n"}})";
  xetest::Store store = LoadOk(json, Format::kJson);
  // null comes back as "" (an empty value).
  EXPECT_EQ(SaveOk(store.get(), Format::kJson),
            R"({"a":[1,2.5,{"b":"","c":true}],"":"e","x\\y":{"z":"é\n"}})"
            "\n");
}

TEST_F(JsonSaveTest, RefusesWhatJsonCannotHold) {
  struct Case {
    const char* what;
    std::vector<std::string> tree;
    // The path of the item to blame. A byte that is not UTF-8 shows as a hex escape, so the name
    // made of the byte C3 reads \xc3 after the separator.
    const char* item;
    const char* message;
  } cases[] = {
      {"value and children",
       {"\\a=1", "\\a\\b=2"},
       "\\a",
       "the item has both a value and children, which JSON cannot hold"},
      {"a deep one",
       {"\\a\\b\\c=1", "\\a\\b\\c\\d=2"},
       "\\a\\b\\c",
       "the item has both a value and children, which JSON cannot hold"},
      {"a value that is not UTF-8",
       {"\\a\\b=\xff"},
       "\\a\\b",
       "the item's value is not valid UTF-8, which JSON needs"},
      {"a name that is not UTF-8",
       {"\\a\\\xc3=1"},
       "\\a\\\\xc3",
       "the item's name is not valid UTF-8, which JSON needs"},
      {"in an object that starts as an array",
       {"\\0=x", "\\1\\b=\xff", "\\c=1"},
       "\\1\\b",
       "the item's value is not valid UTF-8, which JSON needs"},
      {"deep in an object that starts as an array",
       {"\\a\\0=1", "\\a\\1\\b\\c=2", "\\a\\1\\b=3", "\\a\\z=4"},
       "\\a\\1\\b",
       "the item has both a value and children, which JSON cannot hold"},
  };
  for (const Case& c : cases) {
    xetest::Store store = xetest::BuildTree(c.tree);
    // In some cases good items come before the bad one, so part of the text may exist when the
    // save fails. The old content must survive that.
    std::string out = "kept";
    xemetadata::SaveOptions options;
    options.format = Format::kJson;
    const xemetadata::Result result =
        xemetadata::Save(store.get(), &out, options);
    // The lines below read the error, which needs a failed result, so the case cannot go on
    // without one.
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().kind, xemetadata::ErrorKind::kUnsupported);
    EXPECT_EQ(result.error().item, c.item) << c.what;
    EXPECT_EQ(result.error().message, c.message) << c.what;
    EXPECT_EQ(out, "kept") << "a failed save wrote output";
  }
  xetest::Store root = xetest::BuildTree({"\\a=1"});
  root->SetValue("v");
  std::string out;
  xemetadata::SaveOptions options;
  options.format = Format::kJson;
  // The target can break the rule as well. It has no name in the path, so a lone backslash stands
  // for it.
  EXPECT_EQ(xemetadata::Save(root.get(), &out, options).error().item, "\\");
}

TEST_F(JsonSaveTest, ProgressCountsEachItemOnce) {
  // An object whose first key is "0": its items are written twice, which
  // progress must not count twice.
  xetest::Store store = xetest::NewStore();
  for (int i = 0; i < 20000; ++i) {
    store->AddItem(("\\0\\k" + std::to_string(i)).c_str())->SetValue("1");
  }
  store->AddItem("\\x")->SetValue("2");
  std::uint64_t last_done = 0, last_total = 0;
  xemetadata::SaveOptions options;
  options.format = Format::kJson;
  // The count may neither fall nor pass the total. A second writing of the same items that was
  // counted again would break one or the other.
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_LE(done, total);
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
    // Reports come at most every 10 ms: a slow callback is told of each.
    std::this_thread::sleep_for(std::chrono::milliseconds(11));
  };
  std::string out;
  ASSERT_TRUE(xemetadata::Save(store.get(), &out, options));
  // The root's first child is named 0, but x follows, so the text must open as an object with the
  // key "0".
  EXPECT_EQ(out.substr(0, 11), R"({"0":{"k0":)");
  // The 20000 items k0 to k19999, their parent 0, the item x and the target itself make 20003.
  EXPECT_EQ(last_total, 20003u);
  // The last report must be of the finished save, however long ago the one before it was.
  EXPECT_EQ(last_done, last_total);
}

// Here a name contains the separator and its child has an empty name. In the error's path the
// backslash of a\b is doubled and the empty name appears as two quotes, so neither can be mistaken
// for a step between items.
TEST_F(JsonSaveTest, NamesAPathCannotExpressAreDescribedEscaped) {
  xetest::Store store = xetest::NewStore();
  Metadata* odd = AddChild(store.get(), "a\\b");
  // The byte FE is never valid in UTF-8. It makes the save fail, which is how the test gets to see
  // the path.
  AddChild(odd, "", "\xfe");
  std::string out;
  xemetadata::SaveOptions options;
  options.format = Format::kJson;
  EXPECT_EQ(xemetadata::Save(store.get(), &out, options).error().item,
            "\\a\\\\b\\\"\"");
}

}  // namespace
