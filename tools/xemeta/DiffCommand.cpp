// diff A B: one line per difference between two trees.
//
// Pairing: the children of two paired items pair by name ignoring ASCII
// case, the n-th child of A with a name with the n-th child of B with that
// name; the tops pair with each other. A paired item whose value differs is
// `~`; an unpaired child of A is `-` with everything below it, an unpaired
// child of B `+` with everything below it.
//
// Order: A's items in document order (an item before its children); after
// the children of a paired item (and their subtrees), its unpaired children
// of B in B's order. Paths use A's names, and B's for items only in B.
//
// Lines: `+ PATH = VALUE`, `- PATH = VALUE`, `~ PATH: OLD -> NEW`, names and
// values escaped as walk escapes them, and besides ':' in names and '>' in
// values as \x3a and \x3e: then a path holds no ": " and no " = ", a value
// no " -> ", and every line splits one way.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Load.h"
#include "Output.h"
#include "Paths.h"
#include "Report.h"
#include "Status.h"

namespace xemeta_tool {

namespace {

struct DiffArguments {
  std::string a;
  std::string b;
  InputOptions input;
};

std::string_view ValueOf(const Metadata* item) {
  return std::string_view(item->GetValue(), item->GetValueLength());
}

// The children of a paired item of A and B, paired, and how far the walk
// has come through them.
struct Level {
  xemetadata::PairedChildren children;
  std::size_t next = 0;         // the next entry of children.pairs to visit
  std::size_t path_length = 0;  // of the paired item's shown path
};

// Writes `escaped`, a text in the native form's escapes, with every `also`
// byte as \xHH too. Escapes never hold ':' or '>', so the text still reads
// back to the same bytes, and holds no `also` of its own.
void WriteAlsoEscaped(Output* out, std::string_view escaped, char also) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'x', kHex[(also >> 4) & 15], kHex[also & 15]};
  for (std::size_t at = escaped.find(also); at != std::string_view::npos;
       at = escaped.find(also)) {
    out->Write(escaped.substr(0, at));
    out->Write(std::string_view(escape, sizeof escape));
    escaped.remove_prefix(at + 1);
  }
  out->Write(escaped);
}

class DiffWriter {
 public:
  explicit DiffWriter(Output* out) : out_(out) {}
  bool any() const { return any_; }

  void Only(char sign, const std::string& path, const Metadata* item) {
    any_ = true;
    out_->Write(sign);
    out_->Write(' ');
    WritePath(path);
    out_->Write(" = ");
    WriteValue(ValueOf(item));
    out_->Write('\n');
  }

  // An item and everything below it, all on one side.
  void Subtree(char sign, std::string* path, const Metadata* item) {
    Only(sign, *path, item);
    ForEachPathBelow(
        item, path,
        [this, sign](const std::string& shown, const Metadata* below) {
          Only(sign, shown, below);
        });
  }

  void CompareValues(const std::string& path, const Metadata* a,
                     const Metadata* b) {
    if (ValueOf(a) == ValueOf(b)) return;
    any_ = true;
    out_->Write("~ ");
    WritePath(path);
    out_->Write(": ");
    WriteValue(ValueOf(a));
    out_->Write(" -> ");
    WriteValue(ValueOf(b));
    out_->Write('\n');
  }

 private:
  void WritePath(const std::string& path) {
    WriteAlsoEscaped(out_, ShownPath(path), ':');
  }

  void WriteValue(std::string_view value) {
    escaped_.clear();
    xemetadata::AppendEscaped(value, xemetadata::EscapeMode::kValue, &escaped_);
    WriteAlsoEscaped(out_, escaped_, '>');
  }

  Output* out_;
  std::string escaped_;  // a value's escapes, kept for its capacity
  bool any_ = false;
};

// Writes the differences of the two trees; true when there are any.
// Iterative: one Level per depth of paired items.
bool DiffTrees(const Metadata* a, const Metadata* b, Output* out) {
  DiffWriter writer(out);
  std::string path;
  writer.CompareValues(path, a, b);
  std::vector<Level> levels(1);
  levels.back().children = xemetadata::PairChildren(*a, *b);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.children.pairs.size()) {
      const auto [from_a, from_b] = level.children.pairs[level.next++];
      path.resize(level.path_length);
      AppendName(&path, from_a->GetName());
      if (from_b == nullptr) {
        writer.Subtree('-', &path, from_a);
        continue;
      }
      writer.CompareValues(path, from_a, from_b);
      if (from_a->GetFirstChild() != nullptr ||
          from_b->GetFirstChild() != nullptr) {
        Level below;
        below.path_length = path.size();
        below.children = xemetadata::PairChildren(*from_a, *from_b);
        levels.push_back(std::move(below));  // `level` is stale from here
      }
      continue;
    }
    for (const Metadata* from_b : level.children.only_b) {
      path.resize(level.path_length);
      AppendName(&path, from_b->GetName());
      writer.Subtree('+', &path, from_b);
    }
    levels.pop_back();
  }
  return writer.any();
}

int RunDiff(const DiffArguments& arguments) {
  if (arguments.a == "-" && arguments.b == "-") {
    return UsageError("standard input can be read once");
  }
  xemetadata::Handle a = NewTree();
  if (int status = LoadInput(arguments.a, arguments.input, a.get())) {
    return status;
  }
  xemetadata::Handle b = NewTree();
  if (int status = LoadInput(arguments.b, arguments.input, b.get())) {
    return status;
  }
  Output out;
  const bool differ = DiffTrees(a.get(), b.get(), &out);
  LeaveToProcessExit(std::move(a));
  LeaveToProcessExit(std::move(b));
  if (int status = out.Finish()) return status;
  return differ ? kNo : kOk;
}

}  // namespace

void AddDiffCommand(CLI::App& tool, int* status) {
  auto arguments = std::make_shared<DiffArguments>();
  CLI::App* command =
      tool.add_subcommand("diff", "print the differences between A and B");
  command->add_option("A", arguments->a, "the old file, - for stdin")
      ->required();
  command->add_option("B", arguments->b, "the new file, - for stdin")
      ->required();
  AddInputOptions(command, &arguments->input);
  command->footer(
      "One line per difference between A and B, which may be in different\n"
      "formats:\n"
      "  + PATH = VALUE      only in B\n"
      "  - PATH = VALUE      only in A\n"
      "  ~ PATH: OLD -> NEW  the value changed\n"
      "Names compare ignoring case; the n-th child of a name in A pairs with\n"
      "the n-th child of that name in B. Names and values are escaped as in\n"
      "walk, and besides ':' in names as \\x3a and '>' in values as \\x3e:\n"
      "so a line splits one way, its path ending at the first \": \" or\n"
      "\" = \", OLD at the first \" -> \".\n"
      "Lines follow A's order; items only in B come after their parent's\n"
      "other children. Exit status 0 when the same, 1 when different.\n"
      "\n"
      "Example:\n"
      "  xemeta diff old.json new.ini\n"
      "  ~ \\Servers\\Main\\Port: 8080 -> 8081\n"
      "  + \\Servers\\Backup = ");
  command->callback([arguments, status] { *status = RunDiff(*arguments); });
}

}  // namespace xemeta_tool
