// The shipped library as a host links it: its exported functions alone,
// over the shipped store.
#include <gtest/gtest.h>

#include <string>

#include "XEMetadata/TextFormats.h"
#include "XEMetadata/XEMetadata.h"

namespace {

// Without the store fixture of the other tests, the store is created here and has to be released
// by hand at the end. Lookup by \Server finds the item, but the saved text keeps the loaded
// spelling, server.
TEST(ShippedTextLibrary, LoadsJsonAndSavesTheNativeForm) {
  Metadata* store = Metadata::Create(nullptr);
  ASSERT_NE(store, nullptr);
  xemetadata::LoadOptions load;
  load.format = xemetadata::Format::kJson;
  const xemetadata::Result loaded =
      xemetadata::Load(store, R"({"server":{"port":8080}})", load);
  ASSERT_TRUE(loaded) << loaded.error().ToString();
  EXPECT_STREQ(store->GetValue("\\Server\\Port"), "8080");
  std::string text;
  xemetadata::SaveOptions save;
  save.format = xemetadata::FormatFromName("xem");
  ASSERT_TRUE(xemetadata::Save(store, &text, save));
  EXPECT_EQ(text, "xem 1\n1 server\n2 port=8080\n");
  // The error text joins format, line, column and message with colons.
  const xemetadata::Result bad = xemetadata::Load(store, "{\"a\" 1}", load);
  EXPECT_EQ(bad.error().ToString(),
            "json:1:6: expected ':' after an object key");
  store->Release();
}

}  // namespace
