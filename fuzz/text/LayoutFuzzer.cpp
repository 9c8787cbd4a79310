// libFuzzer targets: texts loaded with a layout record, edited through the
// store's interface, saved with the record and read back; built once for
// INI (text_ini_layout_fuzzer) and once for the native form
// (text_xem_layout_fuzzer), the format named by XEMETADATA_LAYOUT_FORMAT.
//
// The input's last bytes choose up to four edits (a value set, a key added,
// an item deleted, a name's letter case changed); the rest is the text. An
// unchanged tree must save to the text itself. An edited tree must save
// when and only when a save without the record does, and read back as the
// edited tree (INI: children in INI's order, siblings of one name read back
// as one when the later key wins); value changes alone must change no line
// but their own (INI: no comment either); other edits must keep every INI
// comment and blank line, in order, unless the tree was written afresh.
// Any difference aborts with a description, so libFuzzer keeps the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "LayoutFuzz.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/TreeOps.h"
#include "XEMetadata/XEMetadata.h"

namespace {

using xemetadata::Format;

constexpr Format kFormat = Format::XEMETADATA_LAYOUT_FORMAT;

using layoutfuzz::Fail;
using layoutfuzz::Items;
using layoutfuzz::ParentOf;

XEMETADATA_NO_COVERAGE std::vector<std::string_view> Lines(
    std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    const std::size_t next =
        end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > 0 && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(next);
  }
  return lines;
}

// Comment and blank lines, which no edit names.
XEMETADATA_NO_COVERAGE std::vector<std::string_view> Comments(
    std::string_view text) {
  std::vector<std::string_view> comments;
  for (std::string_view line : Lines(text)) {
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] == ';' || line[at] == '#') {
      comments.push_back(line);
    }
  }
  return comments;
}

XEMETADATA_NO_COVERAGE bool InOrderWithin(
    const std::vector<std::string_view>& part,
    const std::vector<std::string_view>& whole) {
  std::size_t at = 0;
  for (std::string_view line : part) {
    while (at < whole.size() && whole[at] != line) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

// The children of `item`, those with a key line (a value, no children, or
// a sibling of the same name ignoring case) first, as an INI text lists
// them once read.
XEMETADATA_NO_COVERAGE std::vector<const Metadata*> IniOrder(
    const Metadata* item) {
  std::vector<const Metadata*> children;
  for (const Metadata* c = item->GetFirstChild(); c != nullptr;
       c = c->GetNext()) {
    children.push_back(c);
  }
  auto shares_name = [&children](const Metadata* c) {
    for (const Metadata* other : children) {
      if (other != c && xemetadata::SameName(other->GetName(), c->GetName())) {
        return true;
      }
    }
    return false;
  };
  std::stable_partition(
      children.begin(), children.end(), [&](const Metadata* c) {
        return c->GetValueLength() != 0 || c->GetFirstChild() == nullptr ||
               shares_name(c);
      });
  return children;
}

XEMETADATA_NO_COVERAGE bool SameInIniOrder(const Metadata* a,
                                           const Metadata* b) {
  std::vector<std::pair<const Metadata*, const Metadata*>> open{{a, b}};
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    const auto left = IniOrder(x);
    const auto right = IniOrder(y);
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (std::strcmp(left[i]->GetName(), right[i]->GetName()) != 0 ||
          std::strcmp(left[i]->GetValue(), right[i]->GetValue()) != 0) {
        return false;
      }
      open.emplace_back(left[i], right[i]);
    }
  }
  return true;
}

// A text of printable ASCII without blanks at either end, or (rarely) one
// INI cannot hold (which the native form holds like any other).
std::string Text(FuzzedDataProvider* data) {
  static const char* const kTexts[] = {"1",    "value", "a b",  "x=y",
                                       "Name", "k",     "[de]", "; no"};
  std::string text = kTexts[data->ConsumeIntegralInRange<int>(0, 7)];
  if (data->ConsumeIntegralInRange<int>(0, 15) == 0) text += " \n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  layoutfuzz::Run run;
  if (!layoutfuzz::Start(bytes, size, 3, Text, kFormat, &run)) return 0;
  const std::string& text = run.input.text;
  const bool keep_last = run.input.keep_last;
  Metadata* const root = run.root.get();
  std::string saved;

  bool values_only = true;
  for (const layoutfuzz::Edit& edit : run.input.edits) {
    const std::vector<Metadata*> items = Items(root);
    if (items.empty() && edit.kind != 1) continue;
    Metadata* item = items.empty() ? root : items[edit.item % items.size()];
    switch (edit.kind) {
      case 0:  // a value set
        if (item->GetFirstChild() != nullptr || item->GetValueLength() == 0) {
          values_only = false;
        }
        item->SetValue(edit.text.c_str());
        break;
      case 1: {  // a key added
        values_only = false;
        Metadata* parent = edit.item % 3 == 0 ? root : item;
        if (Metadata* added = xemetadata::AppendChild(*parent, edit.text)) {
          added->SetValue("added");
        }
        break;
      }
      case 2:  // an item deleted
        values_only = false;
        xemetadata::RemoveChild(*ParentOf(root, item), *item);
        break;
      case 3: {  // a name's letter case changed
        values_only = false;
        std::string name = item->GetName();
        for (char& c : name) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        item->SetName(name.c_str());
        break;
      }
    }
  }

  std::string plain;
  if (!layoutfuzz::SaveBoth(root, run.save, text, &saved, &plain, false)) {
    return 0;
  }
  xemetadata::LoadOptions reload = run.load;
  reload.layout = nullptr;
  xemetadata::Handle back = xemetadata::Handle::NewStore();
  if (!back || !xemetadata::Load(back.get(), saved, reload)) {
    Fail("the saved text does not load", text, saved);
  }
  // Keys that repeat a name read back as one item when the later wins.
  const bool same = kFormat == Format::kIni
                        ? (keep_last && layoutfuzz::SiblingsShareNames(root)) ||
                              SameInIniOrder(root, back.get())
                        : xemetadata::TreesEqual(*root, *back);
  if (!same) {
    Fail("the saved text reads back as another tree:\n" +
             xemetadata::Dump(*root) + "--- read back:\n" +
             xemetadata::Dump(*back),
         text, saved);
  }
  if (values_only && !run.input.edits.empty()) {
    const auto before = Lines(text);
    const auto after = Lines(saved);
    if (before.size() != after.size() || Comments(text) != Comments(saved)) {
      Fail("a value change changed other lines", text, saved);
    }
  } else if (saved != plain && !InOrderWithin(Comments(text), Lines(saved))) {
    Fail("an edit lost a comment or blank line", text, saved);
  }
  return 0;
}
