#include "RoundTrip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "XEMetadata/TreeOps.h"
#include "XEMetadata/XEMetadata.h"
#include "json/Json.h"

namespace textfuzz {
namespace {

using xemetadata::Format;
using xemetadata::OnDuplicate;

// The comparisons are not what the fuzzer should steer by.
#define XEMETADATA_NO_COVERAGE __attribute__((no_sanitize("coverage")))

[[noreturn]] void Fail(Format format, const std::string& what) {
  std::fprintf(stderr, "ROUND TRIP (%s): %s\n",
               std::string(xemetadata::FormatName(format)).c_str(),
               what.c_str());
  std::abort();
}

// A fresh store's root, released on every path out.
class Root {
 public:
  Root() : root_(Metadata::Create(nullptr)) {
    if (root_ == nullptr) std::abort();
  }
  ~Root() { root_->Release(); }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  Metadata* get() const { return root_; }

 private:
  Metadata* root_;
};

// The children of `item` in tree order; with ini_order in the order a
// reload of its INI save lists them: the items written as `key=value`
// lines (a value, no children, or a sibling of the same name ignoring
// case) first, then those that only have a section.
XEMETADATA_NO_COVERAGE void Children(const Metadata* item, bool ini_order,
                                     std::vector<const Metadata*>* children) {
  children->clear();
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    children->push_back(child);
  }
  if (!ini_order) return;
  auto shares_name = [children](const Metadata* child) {
    for (const Metadata* other : *children) {
      if (other != child &&
          xemetadata::SameName(other->GetName(), child->GetName())) {
        return true;
      }
    }
    return false;
  };
  std::stable_partition(
      children->begin(), children->end(), [&](const Metadata* child) {
        return child->GetValue()[0] != '\0' ||
               child->GetFirstChild() == nullptr || shares_name(child);
      });
}

// Empty string when the tree below `reloaded` is the one below `original`
// (values, names, order, any depth; children in INI order with ini_order);
// else where they differ. Walks without recursion.
XEMETADATA_NO_COVERAGE std::string Difference(const Metadata* original,
                                              const Metadata* reloaded,
                                              bool ini_order) {
  if (std::strcmp(original->GetValue(), reloaded->GetValue()) != 0) {
    return "the target's values differ";
  }
  std::vector<std::pair<const Metadata*, const Metadata*>> open{
      {original, reloaded}};
  std::vector<const Metadata*> expected;
  std::size_t items = 0;
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    Children(x, ini_order, &expected);
    std::size_t i = 0;
    const Metadata* cy = y->GetFirstChild();
    for (; cy != nullptr && i < expected.size();
         cy = cy->GetNext(), ++i, ++items) {
      const Metadata* cx = expected[i];
      if (std::strcmp(cx->GetName(), cy->GetName()) != 0) {
        return "item " + std::to_string(items) + ": name \"" +
               xemetadata::EscapeText(cx->GetName()) + "\" became \"" +
               xemetadata::EscapeText(cy->GetName()) + "\"";
      }
      if (std::strcmp(cx->GetValue(), cy->GetValue()) != 0) {
        return "item \"" + xemetadata::EscapeText(cx->GetName()) +
               "\": value \"" + xemetadata::EscapeText(cx->GetValue()) +
               "\" became \"" + xemetadata::EscapeText(cy->GetValue()) + "\"";
      }
      open.emplace_back(cx, cy);
    }
    if (cy != nullptr || i < expected.size()) {
      return "children of \"" + xemetadata::EscapeText(x->GetName()) +
             "\": " + (cy == nullptr ? "some lost" : "some added");
    }
  }
  return {};
}

// True when 1-based `line` and byte `column` fall in `text`, or just past
// the end of that line or of the text.
XEMETADATA_NO_COVERAGE bool InText(std::string_view text, std::uint64_t line,
                                   std::uint64_t column) {
  if (line == 0 || column == 0) return false;
  std::size_t start = 0;
  for (std::uint64_t l = 1; l < line; ++l) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return false;
    ++start;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  return column <= end - start + 1;
}

XEMETADATA_NO_COVERAGE bool Untouched(const Metadata* root) {
  return root->GetFirstChild() == nullptr && root->GetValue()[0] == '\0';
}

// Every item below `root` (its value first) as lines of depth, name and
// value, escaped.
XEMETADATA_NO_COVERAGE void AddLine(const Metadata* item, std::size_t depth,
                                    std::string* lines) {
  *lines += '\n' + std::to_string(depth) + ' ';
  xemetadata::AppendEscaped(item->GetName(), xemetadata::EscapeMode::kName,
                            lines);
  *lines += '=';
  xemetadata::AppendEscaped(item->GetValue(), xemetadata::EscapeMode::kValue,
                            lines);
}

XEMETADATA_NO_COVERAGE std::string Lines(const Metadata* root) {
  std::string lines = root->GetValue();
  xemetadata::ItemWalk walk(*root);
  while (const Metadata* item = walk.Next()) {
    AddLine(item, walk.depth(), &lines);
  }
  return lines;
}

// The tree a load of `text` in `format` toward `only` gives, or its error;
// JSON with the fast reader on or off.
XEMETADATA_NO_COVERAGE std::string AnswerToward(Format format,
                                                std::string_view text,
                                                const std::string& only,
                                                bool fast,
                                                OnDuplicate on_duplicate) {
  xemetadata::detail::JsonFastPathEnabled() = fast;
  Root root;
  xemetadata::LoadOptions options;
  options.format = format;
  options.only = only;
  options.on_duplicate = on_duplicate;
  const xemetadata::Result result = xemetadata::Load(root.get(), text, options);
  xemetadata::detail::JsonFastPathEnabled() = true;
  return result.ok() ? Lines(root.get())
                     : "error: " + result.error().ToString();
}

// The Lines of `root` cut to the first child meeting each of `names` in
// turn, and the whole subtree of the last.
XEMETADATA_NO_COVERAGE std::string CutLines(
    const Metadata* root, const std::vector<std::string>& names) {
  std::string lines = root->GetValue();
  const Metadata* at = root;
  for (std::size_t depth = 0; depth < names.size(); ++depth) {
    const Metadata* next = xemetadata::FindChild(*at, names[depth]);
    if (next == nullptr) return lines;
    AddLine(next, depth + 1, &lines);
    at = next;
  }
  xemetadata::ItemWalk walk(*at);
  while (const Metadata* item = walk.Next()) {
    AddLine(item, names.size() + walk.depth(), &lines);
  }
  return lines;
}

// The names of the path to an item of `root` that `pick` chooses among
// those a path can spell, some in another letter case; a name more, that
// may name nothing, when `pick` says so. Empty when no item qualifies.
XEMETADATA_NO_COVERAGE std::vector<std::string> PickPath(const Metadata* root,
                                                         std::size_t pick) {
  std::vector<std::vector<std::string>> paths;
  std::vector<std::vector<std::string>> open{{}};
  std::vector<bool> spelled{true};
  xemetadata::ItemWalk walk(*root);
  while (const Metadata* item = walk.Next()) {
    open.resize(walk.depth());
    spelled.resize(walk.depth());
    std::vector<std::string> path = open.back();
    path.emplace_back(item->GetName());
    const bool ok = spelled.back() && xemetadata::IsPathName(path.back());
    if (ok) paths.push_back(path);
    open.push_back(std::move(path));
    spelled.push_back(ok);
    if (paths.size() >= 256) break;
  }
  if (paths.empty()) return {};
  std::vector<std::string> names = paths[pick % paths.size()];
  pick /= paths.size();
  if (pick % 3 == 1) {
    for (std::string& name : names) {
      for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  if (pick % 5 == 2) names.push_back(pick % 2 ? "0" : "a");
  return names;
}

}  // namespace

void CheckRoundTrip(Format format, const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xemetadata::LoadOptions load;
  load.format = format;
  if (size % 2 == 1) load.on_duplicate = xemetadata::OnDuplicate::kKeepLast;
  xemetadata::SaveOptions save;
  save.format = format;
  save.indent = (size & 2) != 0;

  Root first;
  const xemetadata::Result loaded = xemetadata::Load(first.get(), text, load);
  if (!loaded) {
    const xemetadata::Error& error = loaded.error();
    if (!Untouched(first.get())) Fail(format, "a failed load changed the tree");
    if (error.message.empty()) Fail(format, "an error without a message");
    if (error.kind == xemetadata::ErrorKind::kSyntax &&
        !InText(text, error.line, error.column)) {
      Fail(format,
           "a syntax error placed outside the input: " + error.ToString());
    }
    if (error.kind != xemetadata::ErrorKind::kSyntax &&
        error.kind != xemetadata::ErrorKind::kOutOfMemory) {
      Fail(format, "a load answered " + error.ToString());
    }
    return;
  }

  // Loading again with `replace` over other children gives the same tree;
  // so does loading the same text again over the loaded tree (a merge in
  // which every item meets itself, siblings of one name in order) for JSON
  // and INI, whose sections meet the first item of their name.
  Root replaced;
  replaced.get()->AddItem("\\zz")->SetValue("1");
  xemetadata::LoadOptions replacing = load;
  replacing.replace = true;
  if (!xemetadata::Load(replaced.get(), text, replacing)) {
    Fail(format, "a load with replace failed where a plain one did not");
  }
  std::string difference = Difference(first.get(), replaced.get(), false);
  if (!difference.empty()) Fail(format, "a replacing load: " + difference);
  if (format != Format::kXem) {
    if (!xemetadata::Load(replaced.get(), text, load)) {
      Fail(format, "loading the same text again failed");
    }
    difference = Difference(first.get(), replaced.get(), false);
    if (!difference.empty()) Fail(format, "a merge of itself: " + difference);
  }

  std::string saved;
  const xemetadata::Result written =
      xemetadata::Save(first.get(), &saved, save);
  if (!written) {
    // Every tree holds in the native form, and a tree loaded from JSON
    // holds in JSON; INI cannot hold every name its sections give.
    if (format != Format::kIni) {
      Fail(format,
           "a loaded tree cannot be saved: " + written.error().ToString());
    }
    if (written.error().kind != xemetadata::ErrorKind::kUnsupported) {
      Fail(format, "a save answered " + written.error().ToString());
    }
    if (!saved.empty()) Fail(format, "a failed save wrote text");
    return;
  }

  Root second;
  const xemetadata::Result reloaded =
      xemetadata::Load(second.get(), saved, load);
  if (!reloaded) {
    Fail(format, "the saved text does not load: " +
                     reloaded.error().ToString() + "\n--- saved:\n" + saved);
  }
  difference = Difference(first.get(), second.get(), format == Format::kIni);
  if (!difference.empty()) {
    Fail(format,
         "the reloaded tree differs: " + difference + "\n--- saved:\n" + saved);
  }
  std::string again;
  if (!xemetadata::Save(second.get(), &again, save)) {
    Fail(format, "a reloaded tree cannot be saved");
  }
  if (format != Format::kIni) {
    if (again != saved) Fail(format, "the same tree saved to other bytes");
    return;
  }
  // An INI reload may list an item that has a value and children before
  // siblings that only have a section, which moves its section too; from
  // the first reload on, the order stays and so do the bytes.
  Root third;
  if (!xemetadata::Load(third.get(), again, load)) {
    Fail(format, "the saved text of a reload does not load");
  }
  const std::string drift =
      Difference(second.get(), third.get(), /*ini_order=*/true);
  if (!drift.empty()) Fail(format, "the second reload differs: " + drift);
  std::string last;
  if (!xemetadata::Save(third.get(), &last, save) || last != again) {
    Fail(format, "the same tree saved to other bytes");
  }
}

void CheckLoadToward(Format format, const std::uint8_t* data,
                     std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // INI keys repeat under each option; the size picks one.
  const OnDuplicate on_duplicate = format != Format::kIni
                                       ? OnDuplicate::kKeepAll
                                   : size % 3 == 1 ? OnDuplicate::kKeepLast
                                   : size % 3 == 2 ? OnDuplicate::kError
                                                   : OnDuplicate::kKeepAll;
  std::vector<std::string> names;
  std::string expected;
  {
    Root root;
    xemetadata::LoadOptions options;
    options.format = format;
    options.on_duplicate = on_duplicate;
    const xemetadata::Result result =
        xemetadata::Load(root.get(), text, options);
    if (result.ok()) {
      names = PickPath(root.get(), std::hash<std::string_view>()(text));
      // Refusing repeated keys, a load builds everything.
      expected = on_duplicate == OnDuplicate::kError
                     ? Lines(root.get())
                     : CutLines(root.get(), names);
    } else {
      names = {"a"};
      expected = "error: " + result.error().ToString();
    }
  }
  std::string path;
  for (const std::string& name : names) path += '\\' + name;
  if (path.empty()) path = "\\";
  for (const bool fast : {true, false}) {
    if (!fast && format != Format::kJson) break;
    const std::string cut =
        AnswerToward(format, text, path, fast, on_duplicate);
    if (cut != expected) {
      Fail(format, "the load toward " + path +
                       (fast ? "" : " (RapidJSON's reader)") +
                       " differs:\nexpected: " + expected + "\ngot: " + cut);
    }
  }
}

}  // namespace textfuzz
