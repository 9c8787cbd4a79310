// Moving a loaded tree into its target: merging by name, replacing, and a
// target left as it was when a load fails.
#include <gtest/gtest.h>

#include <string>

#include "TextTest.h"

namespace {

using texttest::AddChild;
using texttest::Shape;
using xemetadata::Format;

// Loads JSON, XEM and INI text into a tree and checks what the tree then holds. Each test builds a
// target, passes it through LoadInto and checks the outcome by path or with Shape, whose lines
// give an item's depth, name and value. A load merges unless replace is set, pairing names without
// regard to case. Several tests load into one target again, so later expectations build on earlier
// loads.
class MoveIntoPlaceTest : public xetest::StoreTest {
 protected:
  xemetadata::Result LoadInto(Metadata* target, const std::string& text,
                              Format format, bool replace = false) {
    xemetadata::LoadOptions options;
    options.format = format;
    options.replace = replace;
    return xemetadata::Load(target, text, options);
  }
};

TEST_F(MoveIntoPlaceTest, MergeKeepsOthersAndTakesValuesOfItemsThatMeet) {
  xetest::Store store = xetest::BuildTree(
      {"\\Server\\Port=80", "\\Server\\Host=old", "\\Keep=1", "\\Obj=v"});
  // Lower-case server and port meet Server and Port, so 8080 lands under the old spelling. Array
  // elements become children named by index: [1,2] gives 0=1 and 1=2.
  ASSERT_TRUE(LoadInto(store.get(),
                       R"({"server":{"port":8080,"New":{"a":"b"}},)"
                       R"("Obj":{"x":"y"},"Added":[1,2]})",
                       Format::kJson));
  // Met items keep their names and places; an object leaves a value alone.
  EXPECT_EQ(Shape(store.get()),
            "1 Server\n2 Port=8080\n2 Host=old\n2 New\n3 a=b\n1 Keep=1\n"
            "1 Obj=v\n2 x=y\n1 Added\n2 0=1\n2 1=2\n");
}

TEST_F(MoveIntoPlaceTest, MergePairsSiblingsOfOneNameInOrder) {
  xetest::Store store = xetest::NewStore();
  AddChild(store.get(), "a", "1");
  AddChild(store.get(), "x\\y", "2");
  // A=first takes the only a, which keeps its spelling; a=second finds no partner left and is
  // appended. The doubled backslash in the text is read as one, so that item meets x\y.
  ASSERT_TRUE(LoadInto(store.get(),
                       "xem 1\n1 A=first\n1 a=second\n2 c=3\n1 x\\\\y=4\n"
                       "1 =empty\n",
                       Format::kXem));
  EXPECT_EQ(Shape(store.get()),
            "1 a=first\n1 x\\y=4\n1 a=second\n2 c=3\n1 =empty\n");
}

TEST_F(MoveIntoPlaceTest, MergedRepeatedKeysPairInOrder) {
  // The n-th key of a name meets the n-th item of that name; more are added.
  xetest::Store store = xetest::NewStore();
  Metadata* unit = AddChild(store.get(), "Unit");
  AddChild(unit, "After", "x");
  AddChild(unit, "Wants", "w");
  ASSERT_TRUE(
      LoadInto(store.get(), "[unit]\nafter=a\nAfter=b\n", Format::kIni));
  // The second After goes to the end, behind Wants, not next to its namesake.
  EXPECT_EQ(Shape(store.get()), "1 Unit\n2 After=a\n2 Wants=w\n2 After=b\n");
  // Loaded again, every key meets its own item.
  ASSERT_TRUE(
      LoadInto(store.get(), "[unit]\nafter=a\nAfter=b\n", Format::kIni));
  EXPECT_EQ(Shape(store.get()), "1 Unit\n2 After=a\n2 Wants=w\n2 After=b\n");
}

TEST_F(MoveIntoPlaceTest, ReplaceSwapsTheChildrenAndKeepsTheValue) {
  xetest::Store store = xetest::BuildTree({"\\Old\\Deep=1", "\\Keep=2"});
  store->SetValue("mine");
  ASSERT_TRUE(LoadInto(store.get(), R"({"a":{"b":"c"}})", Format::kJson, true));
  EXPECT_EQ(Shape(store.get()), "0=mine\n1 a\n2 b=c\n");
  // An empty object still removes the children; the target's own value, shown at depth 0, outlasts
  // both loads.
  ASSERT_TRUE(LoadInto(store.get(), "{}", Format::kJson, true));
  EXPECT_EQ(Shape(store.get()), "0=mine\n");
}

TEST_F(MoveIntoPlaceTest, TopLevelScalarSetsTheTargetsValue) {
  xetest::Store store = xetest::BuildTree({"\\a=1"});
  Metadata* a = store->GetItem("\\a");
  ASSERT_TRUE(LoadInto(a, "\"text\"", Format::kJson));
  EXPECT_EQ(Shape(store.get()), "1 a=text\n");
  // An explicit empty string clears the value, and Shape then prints the name without an equals
  // sign.
  ASSERT_TRUE(LoadInto(a, "\"\"", Format::kJson));
  EXPECT_EQ(Shape(store.get()), "1 a\n");
}

TEST_F(MoveIntoPlaceTest, LoadsBelowAnyItemAndIntoDeepTrees) {
  xetest::Store store = xetest::BuildTree({"\\a\\b=1"});
  Metadata* b = store->GetItem("\\a\\b");
  ASSERT_TRUE(LoadInto(b, "xem 1\n1 c\n2 d=x\n", Format::kXem));
  // Depths in the text count from the target: b is at depth 2, so 1 C is depth 3, where it meets c
  // and adds e beside d.
  ASSERT_TRUE(LoadInto(b, "xem 1\n1 C\n2 e=y\n", Format::kXem));
  EXPECT_EQ(Shape(store.get()), "1 a\n2 b=1\n3 c\n4 d=x\n4 e=y\n");
  EXPECT_STREQ(store->GetValue("\\a\\b\\c\\e"), "y");
}

TEST_F(MoveIntoPlaceTest, AFailedLoadChangesNothing) {
  xetest::Store store = xetest::BuildTree({"\\a=1", "\\b\\c=2"});
  const std::string before = Shape(store.get());
  for (bool replace : {false, true}) {
    // Each text starts with valid items, so a load that wrote as it read would show in Shape. The
    // JSON stops inside b, the INI line bad has no equals sign, and the XEM jumps from depth 1 to
    // 3.
    EXPECT_FALSE(LoadInto(store.get(), R"({"a":"9","b":{"c":3,)", Format::kJson,
                          replace));
    EXPECT_FALSE(
        LoadInto(store.get(), "[b]\nc=3\nbad\n", Format::kIni, replace));
    EXPECT_FALSE(
        LoadInto(store.get(), "xem 1\n1 a=9\n3 x\n", Format::kXem, replace));
    EXPECT_EQ(Shape(store.get()), before);
  }
}

TEST_F(MoveIntoPlaceTest, LargeLoadsMoveWithoutCopying) {
  // A wide level merged into a target that has content: the new subtrees
  // move whole, the store keeps finding every item by path.
  xetest::Store store = xetest::BuildTree({"\\k5=old"});
  std::string json = "{";
  for (int i = 0; i < 20000; ++i) {
    if (i != 0) json += ',';
    json += "\"k" + std::to_string(i) + "\":{\"v\":" + std::to_string(i) + "}";
  }
  json += "}";
  ASSERT_TRUE(LoadInto(store.get(), json, Format::kJson));
  // k5 was a plain value and arrives as an object: it keeps old and gains the child v.
  EXPECT_STREQ(store->GetValue("\\k5"), "old");
  EXPECT_STREQ(store->GetValue("\\k19999\\v"), "19999");
  EXPECT_STREQ(store->GetValue("\\k5\\v"), "5");
}

}  // namespace
