// A host built against the installed interface: the shipped library with
// the shipped helper library, reached only through the public headers.
#include <gtest/gtest.h>

#include <string>

#include "ForeignItem.h"
#include "XEMetadata/XEMetadata.h"

namespace {

TEST(HostLink, TypicalRequestThroughTheSharedLibrary) {
  Metadata* root = Metadata::Create(nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->AddValue("\\A\\B", "x"));
  EXPECT_STREQ(root->GetValue("\\a\\b"), "x");
  PathEnumerator* walk = root->CreateTreeEnumerator("\\A");
  ASSERT_NE(walk, nullptr);
  char key[32];
  char value[32];
  ASSERT_NE(walk->Next(key, sizeof key, value, sizeof value), nullptr);
  EXPECT_STREQ(key, "\\A\\B");
  EXPECT_STREQ(value, "x");
  EXPECT_EQ(walk->Next(key, sizeof key, value, sizeof value), nullptr);
  delete walk;  // the library's memory goes back through its helper
  ItemEnumerator* children = root->CreateChildEnumerator("\\");
  ASSERT_NE(children, nullptr);
  EXPECT_STREQ(children->NextItem()->GetName(), "A");
  delete children;
  root->Release();
}

TEST(HostLink, HostStringsShareTheHelperHeap) {
  Metadata* root = Metadata::Create(nullptr);
  ASSERT_NE(root, nullptr);
  MetaString out("a host string long enough to need a block of its own");
  ASSERT_TRUE(root->AddValue("\\K", "v"));
  ASSERT_TRUE(root->GetValue("\\K", out));
  EXPECT_EQ(std::string(out.c_str()), "v");
  root->Release();
}

// The library tells its own items from a host's class across the library
// boundary: the host's object is refused, the library's own is taken.
TEST(HostLink, SetFirstChildRefusesAHostsOwnClass) {
  Metadata* root = Metadata::Create(nullptr);
  ASSERT_NE(root, nullptr);
  Metadata* target = root->AddItem("\\Target");
  ASSERT_NE(target, nullptr);
  xetest::ForeignItem foreign;
  EXPECT_FALSE(target->SetFirstChild(&foreign));
  EXPECT_EQ(target->GetFirstChild(), nullptr);
  Metadata* own = Metadata::Create(nullptr);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->SetName("Own"));
  EXPECT_TRUE(target->SetFirstChild(own));
  EXPECT_EQ(root->GetItem("\\Target\\own"), own);
  root->Release();
}

}  // namespace
