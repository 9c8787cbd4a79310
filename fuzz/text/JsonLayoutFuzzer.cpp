// libFuzzer target: JSON texts loaded with a layout record, edited through
// the store's interface, saved with the record and read back.
//
// The input's last bytes choose up to four edits (a value set, a member
// added, an item deleted, a name's letter case changed, an item moved to
// the end of its siblings) and how repeated keys load; the rest is the
// text. An unchanged tree must save to the text itself. An edited tree must
// save when and only when a save without the record does, and read back as
// the edited tree (booleans in the store's spelling; siblings of one name
// read back as one when the later key wins). Every item the edits left
// alone must keep its bytes: a value its token, a member its key, so that
// a string that looks like a number stays a string. Edits of values alone
// must keep every line but those they changed. Any difference aborts with
// a description, so libFuzzer keeps the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Layout.h"
#include "LayoutFuzz.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/TreeOps.h"
#include "XEMetadata/XEMetadata.h"
#include "json/Json.h"

namespace {

using xemetadata::Format;
using xemetadata::detail::LayoutEntry;
using xemetadata::detail::LayoutRecord;

using layoutfuzz::Fail;
using layoutfuzz::Items;
using layoutfuzz::ParentOf;

// What a recorded item's text was: its key's token (empty for an element)
// and, for a value without members, its value's token.
struct Tokens {
  std::string key;
  std::string value;
  bool leaf;
  // A sibling's name meets its name: when the siblings change, it may pair
  // with another member of that name (the n-th of a name pairs with the
  // n-th).
  bool repeated;
};

XEMETADATA_NO_COVERAGE bool Repeated(const Metadata* parent,
                                     const Metadata* item) {
  for (const Metadata* c = parent->GetFirstChild(); c; c = c->GetNext()) {
    if (c != item && xemetadata::SameName(c->GetName(), item->GetName())) {
      return true;
    }
  }
  return false;
}

// The tokens of the items of a tree loaded keeping each key (entries in
// pre-order), by item.
XEMETADATA_NO_COVERAGE std::unordered_map<const Metadata*, Tokens> TokensOf(
    Metadata* root, const xemetadata::Layout& layout) {
  const LayoutRecord* record = xemetadata::detail::LayoutAccess::Get(layout);
  const std::vector<Metadata*> items = Items(root);
  std::unordered_map<const Metadata*, Tokens> tokens;
  if (record == nullptr || record->entries.size() != items.size() + 1) {
    return tokens;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LayoutEntry& entry = record->entries[i + 1];
    const std::uint8_t type = entry.kind & xemetadata::detail::kJsonTypeBits;
    const bool leaf = type != xemetadata::detail::kJsonObject &&
                      type != xemetadata::detail::kJsonArray;
    tokens[items[i]] = {std::string(record->Name(entry)),
                        leaf ? std::string(record->Value(entry)) : "", leaf,
                        Repeated(ParentOf(root, items[i]), items[i])};
  }
  return tokens;
}

// True when the edited tree's values read back as `back`'s: the same
// names, order and values, a boolean of any letter case as TRUE or FALSE.
XEMETADATA_NO_COVERAGE bool SameTree(const Metadata* edited,
                                     const Metadata* back) {
  auto same_value = [](std::string_view a, std::string_view b) {
    if (a == b) return true;
    return (b == "TRUE" || b == "FALSE") && a.size() == b.size() &&
           xemetadata::SameName(a, b);
  };
  if (!same_value(edited->GetValue(), back->GetValue())) return false;
  std::vector<std::pair<const Metadata*, const Metadata*>> open{{edited, back}};
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    const Metadata* cx = x->GetFirstChild();
    const Metadata* cy = y->GetFirstChild();
    for (; cx != nullptr && cy != nullptr;
         cx = cx->GetNext(), cy = cy->GetNext()) {
      if (std::strcmp(cx->GetName(), cy->GetName()) != 0 ||
          !same_value(cx->GetValue(), cy->GetValue())) {
        return false;
      }
      open.emplace_back(cx, cy);
    }
    if (cx != nullptr || cy != nullptr) return false;
  }
  return true;
}

XEMETADATA_NO_COVERAGE std::size_t LineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A value or name: JSON numbers, booleans in any case, texts that look like
// them, non-ASCII and (rarely) bytes that are not UTF-8.
std::string Text(FuzzedDataProvider* data) {
  static const char* const kTexts[] = {
      "1",   "-0.5e3", "TRUE",  "false",           "",  "value",
      "a b", "\"q\"",  "02134", "\xC3\xA9",        "0", "1",
      "2",   "null",   "x\\y",  "\xF0\x9F\x98\x80"};
  std::string text = kTexts[data->ConsumeIntegralInRange<int>(0, 15)];
  if (data->ConsumeIntegralInRange<int>(0, 31) == 0) text += "\xFF";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  layoutfuzz::Run run;
  if (!layoutfuzz::Start(bytes, size, 4, Text, Format::kJson, &run)) return 0;
  const std::string& text = run.input.text;
  const bool keep_last = run.input.keep_last;
  Metadata* const root = run.root.get();
  std::string saved;

  // The tokens of every item (with each key an item), and the items whose
  // own bytes an edit may change: those edited, and those whose members
  // changed (their separators and brackets).
  std::unordered_map<const Metadata*, Tokens> tokens;
  if (!keep_last) tokens = TokensOf(root, run.layout);
  std::unordered_set<const Metadata*> touched;
  auto forget = [&](Metadata* item) {
    for (Metadata* gone : Items(item)) tokens.erase(gone);
    tokens.erase(item);
  };
  bool values_only = true;
  std::size_t values_set = 0;
  for (const layoutfuzz::Edit& edit : run.input.edits) {
    const std::vector<Metadata*> items = Items(root);
    Metadata* item = items.empty() ? root : items[edit.item % items.size()];
    Metadata* parent = ParentOf(root, item);
    switch (edit.kind) {
      case 0: {  // a value set
        // An object or array that becomes a value may have had lines.
        const auto was = tokens.find(item);
        if (item == root || item->GetFirstChild() != nullptr ||
            was == tokens.end() || !was->second.leaf) {
          values_only = false;
        }
        item->SetValue(edit.text.c_str());
        touched.insert(item);
        ++values_set;
        break;
      }
      case 1: {  // a member added, to the item or to the target
        values_only = false;
        Metadata* to = edit.item % 3 == 0 ? root : item;
        // Named as the next element, or as the text says.
        std::string name = edit.text;
        if (edit.item % 2 == 0) {
          std::size_t children = 0;
          for (Metadata* c = to->GetFirstChild(); c; c = c->GetNext()) {
            ++children;
          }
          name = std::to_string(children);
        }
        if (Metadata* added = xemetadata::AppendChild(*to, name)) {
          added->SetValue("added");
        }
        touched.insert(to);
        break;
      }
      case 2:  // an item deleted
        if (parent == nullptr) continue;
        values_only = false;
        forget(item);
        touched.insert(parent);
        xemetadata::RemoveChild(*parent, *item);
        break;
      case 3: {  // a name's letter case changed
        if (parent == nullptr) continue;
        values_only = false;
        std::string name = item->GetName();
        for (char& c : name) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        item->SetName(name.c_str());
        touched.insert(item);
        break;
      }
      case 4: {  // an item moved to the end of its siblings, as a copy
        if (parent == nullptr) continue;
        values_only = false;
        Metadata* copy = xemetadata::AppendChild(*parent, item->GetName());
        if (copy == nullptr || !xemetadata::CopyTree(*item, *copy)) break;
        forget(item);
        touched.insert(parent);
        xemetadata::RemoveChild(*parent, *item);
        break;
      }
    }
  }

  std::string plain;
  if (!layoutfuzz::SaveBoth(root, run.save, text, &saved, &plain, true)) {
    return 0;
  }
  xemetadata::LoadOptions reload = run.load;
  xemetadata::Layout back_layout;
  reload.layout = &back_layout;
  xemetadata::Handle back = xemetadata::Handle::NewStore();
  if (!back || !xemetadata::Load(back.get(), saved, reload)) {
    Fail("the saved text does not load", text, saved);
  }
  // Keys that repeat a name read back as one item when the later wins.
  if (!(keep_last && layoutfuzz::SiblingsShareNames(root)) &&
      !SameTree(root, back.get())) {
    Fail("the saved text reads back as another tree:\n" +
             xemetadata::Dump(*root) + "--- read back:\n" +
             xemetadata::Dump(*back),
         text, saved);
  }
  if (keep_last) return 0;

  // The items left alone keep their bytes: the edited tree and the one read
  // back walk alike.
  const std::unordered_map<const Metadata*, Tokens> now =
      TokensOf(back.get(), back_layout);
  const std::vector<Metadata*> edited = Items(root);
  const std::vector<Metadata*> read = Items(back.get());
  if (now.size() != read.size() || edited.size() != read.size()) {
    Fail("the saved text's record does not match its tree", text, saved);
  }
  // Items that may pair with another member of their name, and all below
  // them, are left out.
  std::unordered_set<const Metadata*> unsure;
  for (std::size_t i = 0; i < edited.size(); ++i) {
    const Metadata* parent = ParentOf(root, edited[i]);
    const auto was = tokens.find(edited[i]);
    if (unsure.count(parent) != 0 ||
        (was != tokens.end() && was->second.repeated &&
         touched.count(parent) != 0)) {
      unsure.insert(edited[i]);
    }
  }
  for (std::size_t i = 0; i < edited.size(); ++i) {
    const auto was = tokens.find(edited[i]);
    if (was == tokens.end() || touched.count(edited[i]) != 0 ||
        unsure.count(edited[i]) != 0) {
      continue;
    }
    const bool siblings_changed = touched.count(ParentOf(root, edited[i])) != 0;
    const Tokens& is = now.at(read[i]);
    if (was->second.leaf && is.leaf && was->second.value != is.value) {
      Fail("an untouched value " + was->second.value + " became " + is.value,
           text, saved);
    }
    if (was->second.leaf != is.leaf && edited[i]->GetFirstChild() != nullptr) {
      Fail("an untouched object or array became a value", text, saved);
    }
    // An element that became a member gets a key; a key stays.
    if (!was->second.key.empty() && was->second.key != is.key &&
        !siblings_changed) {
      Fail("an untouched key " + was->second.key + " became " + is.key, text,
           saved);
    }
  }
  if (values_only && values_set > 0 && LineCount(saved) != LineCount(text)) {
    Fail("a value change changed the lines", text, saved);
  }
  return 0;
}
