// JSON saves: the mapping back, indentation, and the trees JSON cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "TextTest.h"

namespace {

using texttest::AddChild;
using texttest::LoadOk;
using texttest::SaveOk;
using texttest::Shape;
using xemetadata::Format;

class JsonSaveTest : public xetest::StoreTest {};

TEST_F(JsonSaveTest, WritesTheMappingBack) {
  struct Case {
    const char* rule;
    std::vector<std::string> tree;
    const char* json;
  } cases[] = {
      {"children become an object",
       {"\\b=x", "\\a\\c=y"},
       R"({"b":"x","a":{"c":"y"}})"},
      {"children 0..n-1 in order become an array",
       {"\\0=a", "\\1=b"},
       R"(["a","b"])"},
      {"out of order is an object", {"\\1=a", "\\0=b"}, R"({"1":"a","0":"b"})"},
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
      {"empty values are empty strings", {"\\e="}, R"({"e":""})"},
      {"escapes", {"\\q=\"\\\x01\n"}, R"({"q":"\"\\\u0001\n"})"},
  };
  for (const Case& c : cases) {
    xetest::Store store = xetest::BuildTree(c.tree);
    // Compact text ends with a line break too, as a text file does.
    EXPECT_EQ(SaveOk(store.get(), Format::kJson), std::string(c.json) + "\n")
        << c.rule;
  }
}

TEST_F(JsonSaveTest, ChildlessItemIsItsValue) {
  xetest::Store store = xetest::NewStore();
  EXPECT_EQ(SaveOk(store.get(), Format::kJson), "\"\"\n");
  store->SetValue("12");
  EXPECT_EQ(SaveOk(store.get(), Format::kJson), "12\n");
  EXPECT_EQ(SaveOk(store.get(), Format::kJson, true), "12\n");
}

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
  };
  for (const Case& c : cases) {
    xetest::Store store = xetest::BuildTree(c.tree);
    std::string out = "kept";
    xemetadata::SaveOptions options;
    options.format = Format::kJson;
    const xemetadata::Result result =
        xemetadata::Save(store.get(), &out, options);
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
  EXPECT_EQ(xemetadata::Save(root.get(), &out, options).error().item, "\\");
}

TEST_F(JsonSaveTest, NamesAPathCannotExpressAreDescribedEscaped) {
  xetest::Store store = xetest::NewStore();
  Metadata* odd = AddChild(store.get(), "a\\b");
  AddChild(odd, "", "\xfe");
  std::string out;
  xemetadata::SaveOptions options;
  options.format = Format::kJson;
  EXPECT_EQ(xemetadata::Save(store.get(), &out, options).error().item,
            "\\a\\\\b\\\"\"");
}

}  // namespace
