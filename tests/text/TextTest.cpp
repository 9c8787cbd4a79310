/*
 * Turns item trees into comparable text and wraps the library's load and save calls, so that a
 * test states only what it expects. The helpers report through EXPECT macros and still return, so
 * a caller goes on after a failed step with whatever the store or string then holds. Shape reads
 * the tree through its accessors alone, which lets it judge a load without relying on a save.
 */
#include "TextTest.h"

#include <cstdio>
#include <vector>

#include "XEMetadata/TreeOps.h"

namespace texttest {

namespace {

// '<' and '=' become hex too, so a bare '=' in a dump only separates name from value: "a=b" gives
// "a<3d>b". The unsigned loop variable keeps high bytes from going negative, so 0xC3 prints as
// <c3>.
void Append(std::string_view bytes, std::string* out) {
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '<' && c != '=') {
      out->push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", c);
      out->append(hex);
    }
  }
}

}  // namespace

std::string Shape(const Metadata* top) {
  std::string out;
  if (top->GetValueLength() != 0) {
    out += "0=";
    Append(top->GetValue(), &out);
    out += '\n';
  }
  // One entry per open level, holding the next item to visit there, so the stack's size is the
  // current item's depth.
  std::vector<const Metadata*> stack{top->GetFirstChild()};
  while (!stack.empty()) {
    const Metadata* item = stack.back();
    if (item == nullptr) {
      stack.pop_back();
      continue;
    }
    // Moved on to the sibling before the children are pushed, so the walk resumes there once they
    // are done.
    stack.back() = item->GetNext();
    out += std::to_string(stack.size()) + ' ';
    Append(item->GetName(), &out);
    if (item->GetValueLength() != 0) {
      out += '=';
      Append(item->GetValue(), &out);
    }
    out += '\n';
    stack.push_back(item->GetFirstChild());
  }
  return out;
}

Store LoadOk(std::string_view text, xemetadata::Format format,
             xemetadata::OnDuplicate on_duplicate) {
  Store store = xetest::NewStore();
  xemetadata::LoadOptions options;
  options.format = format;
  options.on_duplicate = on_duplicate;
  const xemetadata::Result result =
      xemetadata::Load(store.get(), text, options);
  EXPECT_TRUE(result.ok()) << result.error().ToString();
  return store;
}

std::string SaveOk(const Metadata* item, xemetadata::Format format,
                   bool indent) {
  std::string text;
  xemetadata::SaveOptions options;
  options.format = format;
  options.indent = indent;
  const xemetadata::Result result = xemetadata::Save(item, &text, options);
  EXPECT_TRUE(result.ok()) << result.error().ToString();
  return text;
}

xemetadata::Error LoadError(std::string_view text, xemetadata::Format format,
                            xemetadata::OnDuplicate on_duplicate) {
  Store store = xetest::NewStore();
  xemetadata::LoadOptions options;
  options.format = format;
  options.on_duplicate = on_duplicate;
  const xemetadata::Result result =
      xemetadata::Load(store.get(), text, options);
  EXPECT_FALSE(result.ok()) << "loaded: " << text;
  EXPECT_EQ(Shape(store.get()), "") << "a failed load changed its target";
  return result.ok() ? xemetadata::Error{} : result.error();
}

Metadata* AddChild(Metadata* parent, const std::string& name,
                   const std::string& value) {
  Metadata* item = xemetadata::AppendChild(*parent, name);
  EXPECT_NE(item, nullptr);
  EXPECT_TRUE(item->SetValue(value.c_str()));
  return item;
}

}  // namespace texttest
