// What the layout fuzz targets (IniLayoutFuzzer.cpp, JsonLayoutFuzzer.cpp)
// share: failing with a description libFuzzer keeps, the items of a tree,
// and the saves of an edited tree with the record and without.
#ifndef XEMETADATA_FUZZ_TEXT_LAYOUT_FUZZ_H_
#define XEMETADATA_FUZZ_TEXT_LAYOUT_FUZZ_H_

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/TreeOps.h"
#include "XEMetadata/XEMetadata.h"

// The checks are not what the fuzzer should steer by.
#define XEMETADATA_NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace layoutfuzz {

// One edit: its kind, which item (its index in pre-order, wrapped), and a
// text for a value or a name.
struct Edit {
  int kind;
  std::uint16_t item;
  std::string text;
};

// What an input asks: how repeated keys load, the edits, the text.
struct Script {
  bool keep_last = false;
  std::vector<Edit> edits;
  std::string text;
};

// Reads an input: from its last bytes the duplicate-key mode and up to four
// edits of kinds 0 to `last_kind`, each with a text `text_of(data)` gives;
// the rest is the text.
template <class TextOf>
Script ReadScript(FuzzedDataProvider* data, int last_kind, TextOf text_of) {
  Script script;
  const int edits = data->ConsumeIntegralInRange<int>(0, 4);
  script.keep_last = data->ConsumeBool();
  for (int i = 0; i < edits; ++i) {
    Edit edit;
    edit.kind = data->ConsumeIntegralInRange<int>(0, last_kind);
    edit.item = data->ConsumeIntegral<std::uint16_t>();
    edit.text = text_of(data);
    script.edits.push_back(std::move(edit));
  }
  script.text = data->ConsumeRemainingBytesAsString();
  return script;
}

// Aborts with `what`, the text and what a save made of it.
[[noreturn]] inline void Fail(const std::string& what, std::string_view text,
                              std::string_view saved) {
  std::fprintf(stderr, "LAYOUT: %s\n--- text:\n%.*s\n--- saved:\n%.*s\n",
               what.c_str(), static_cast<int>(text.size()), text.data(),
               static_cast<int>(saved.size()), saved.data());
  std::abort();
}

// Every item below `root`, in pre-order.
inline std::vector<Metadata*> Items(Metadata* root) {
  std::vector<Metadata*> items;
  xemetadata::ItemWalk walk(*root);
  while (const Metadata* item = walk.Next()) {
    items.push_back(const_cast<Metadata*>(item));
  }
  return items;
}

// The parent of `item` below `root`; null for root itself.
inline Metadata* ParentOf(Metadata* root, const Metadata* item) {
  std::vector<Metadata*> open{root};
  while (!open.empty()) {
    Metadata* at = open.back();
    open.pop_back();
    for (Metadata* c = at->GetFirstChild(); c != nullptr; c = c->GetNext()) {
      if (c == item) return at;
      open.push_back(c);
    }
  }
  return nullptr;
}

// True when two siblings somewhere below `root` have names that meet.
XEMETADATA_NO_COVERAGE inline bool SiblingsShareNames(const Metadata* root) {
  std::vector<const Metadata*> open{root};
  while (!open.empty()) {
    const Metadata* at = open.back();
    open.pop_back();
    std::vector<std::string> names;
    for (const Metadata* c = at->GetFirstChild(); c != nullptr;
         c = c->GetNext()) {
      names.push_back(xemetadata::FoldedName(c->GetName()));
      open.push_back(c);
    }
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
      return true;
    }
  }
  return false;
}

// One input being checked: what it asks, the tree loaded from its text
// with the record, and the options that load and save with that record.
struct Run {
  Script input;
  xemetadata::Layout layout;
  xemetadata::LoadOptions load;
  xemetadata::SaveOptions save;
  xemetadata::Handle root;
};

// Reads the input (ReadScript) and loads its text in `format` with the
// record; false when it does not load. An unchanged tree must save to the
// text itself.
template <class TextOf>
bool Start(const std::uint8_t* bytes, std::size_t size, int last_kind,
           TextOf text_of, xemetadata::Format format, Run* run) {
  FuzzedDataProvider data(bytes, size);
  run->input = ReadScript(&data, last_kind, text_of);
  const std::string& text = run->input.text;
  run->load.format = format;
  run->load.on_duplicate = run->input.keep_last
                               ? xemetadata::OnDuplicate::kKeepLast
                               : xemetadata::OnDuplicate::kKeepAll;
  run->load.layout = &run->layout;
  run->root = xemetadata::Handle::NewStore();
  if (!run->root || !xemetadata::Load(run->root.get(), text, run->load)) {
    return false;
  }
  run->save.format = format;
  run->save.layout = &run->layout;
  std::string saved;
  if (!xemetadata::Save(run->root.get(), &saved, run->save)) {
    Fail("an unchanged tree does not save", text, saved);
  }
  if (saved != text)
    Fail("an unchanged tree saved to other bytes", text, saved);
  return true;
}

// Saves the edited `root` with `save` (which carries the record) into
// *saved and without a record into *plain. The save with the record fails
// only as unsupported and only when the other does (then false); with
// `alike`, it must not succeed where the other fails either.
inline bool SaveBoth(const Metadata* root, const xemetadata::SaveOptions& save,
                     std::string_view text, std::string* saved,
                     std::string* plain, bool alike) {
  xemetadata::SaveOptions afresh;
  afresh.format = save.format;
  const bool plain_ok = xemetadata::Save(root, plain, afresh).ok();
  saved->clear();
  const xemetadata::Result written = xemetadata::Save(root, saved, save);
  if (!written) {
    if (written.error().kind != xemetadata::ErrorKind::kUnsupported) {
      Fail("a save answered " + written.error().ToString(), text, *saved);
    }
    if (plain_ok) {
      Fail(
          "only the save with the record failed: " + written.error().ToString(),
          text, *saved);
    }
    return false;
  }
  if (alike && !plain_ok) {
    Fail("only the save with the record succeeded", text, *saved);
  }
  return true;
}

}  // namespace layoutfuzz

#endif  // XEMETADATA_FUZZ_TEXT_LAYOUT_FUZZ_H_
