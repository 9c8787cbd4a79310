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
#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const char* x, const char* y) {
  for (; *x != '\0' && FoldAscii(*x) == FoldAscii(*y); ++x, ++y) {
  }
  return FoldAscii(*x) == FoldAscii(*y);
}

std::string FoldedName(const char* name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

// The children of a paired item of A and B, paired; an unpaired child of A
// has a null partner.
struct Level {
  std::vector<std::pair<const Metadata*, const Metadata*>> pairs;
  std::vector<const Metadata*> only_b;
  std::size_t next = 0;         // the next entry of pairs to visit
  std::size_t path_length = 0;  // of the paired item's shown path
};

// Below this many children of B, a scan pairs faster than a map.
constexpr std::size_t kScanLimit = 8;

void PairChildren(const Metadata* a, const Metadata* b, Level* level) {
  std::vector<const Metadata*> b_children;
  for (const Metadata* c = b->GetFirstChild(); c != nullptr; c = c->GetNext()) {
    b_children.push_back(c);
  }
  std::vector<bool> taken(b_children.size(), false);
  // Occurrences of each folded name among B's children, in order, and how
  // many of them A has taken so far.
  struct Occurrences {
    std::vector<std::size_t> at;
    std::size_t used = 0;
  };
  std::unordered_map<std::string, Occurrences> by_name;
  const bool scan = b_children.size() <= kScanLimit;
  if (!scan) {
    for (std::size_t i = 0; i < b_children.size(); ++i) {
      by_name[FoldedName(b_children[i]->GetName())].at.push_back(i);
    }
  }
  for (const Metadata* c = a->GetFirstChild(); c != nullptr; c = c->GetNext()) {
    const Metadata* partner = nullptr;
    if (scan) {
      for (std::size_t i = 0; i < b_children.size(); ++i) {
        if (!taken[i] && SameName(c->GetName(), b_children[i]->GetName())) {
          taken[i] = true;
          partner = b_children[i];
          break;
        }
      }
    } else {
      auto found = by_name.find(FoldedName(c->GetName()));
      if (found != by_name.end() &&
          found->second.used < found->second.at.size()) {
        const std::size_t i = found->second.at[found->second.used++];
        taken[i] = true;
        partner = b_children[i];
      }
    }
    level->pairs.emplace_back(c, partner);
  }
  for (std::size_t i = 0; i < b_children.size(); ++i) {
    if (!taken[i]) level->only_b.push_back(b_children[i]);
  }
}

class DiffWriter {
 public:
  explicit DiffWriter(Output* out) : out_(out) {}
  bool any() const { return any_; }

  void Only(char sign, const std::string& path, const Metadata* item) {
    any_ = true;
    out_->Write(sign);
    out_->Write(' ');
    out_->Write(ShownPath(path));
    out_->Write(" = ");
    out_->Write(xemetadata::EscapeText(ValueOf(item)));
    out_->Write('\n');
  }

  // An item and everything below it, all on one side.
  void Subtree(char sign, std::string* path, const Metadata* item) {
    Only(sign, *path, item);
    ForEachBelow(item, path,
                 [this, sign](const std::string& shown, const Metadata* below) {
                   Only(sign, shown, below);
                 });
  }

  void CompareValues(const std::string& path, const Metadata* a,
                     const Metadata* b) {
    if (ValueOf(a) == ValueOf(b)) return;
    any_ = true;
    out_->Write("~ ");
    out_->Write(ShownPath(path));
    out_->Write(": ");
    out_->Write(xemetadata::EscapeText(ValueOf(a)));
    out_->Write(" -> ");
    out_->Write(xemetadata::EscapeText(ValueOf(b)));
    out_->Write('\n');
  }

 private:
  Output* out_;
  bool any_ = false;
};

// Writes the differences of the two trees; true when there are any.
// Iterative: one Level per depth of paired items.
bool DiffTrees(const Metadata* a, const Metadata* b, Output* out) {
  DiffWriter writer(out);
  std::string path;
  writer.CompareValues(path, a, b);
  std::vector<Level> levels(1);
  PairChildren(a, b, &levels.back());
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.pairs.size()) {
      const auto [from_a, from_b] = level.pairs[level.next++];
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
        PairChildren(from_a, from_b, &below);
        levels.push_back(std::move(below));  // `level` is stale from here
      }
      continue;
    }
    for (const Metadata* from_b : level.only_b) {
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
      "Values are escaped as in walk. Names compare ignoring case; the n-th\n"
      "child of a name in A pairs with the n-th child of that name in B.\n"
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
