// Differential fuzz target: decodes its input into operations over two
// stores (and the items detached from them), runs each on the library and on
// a plain model written from the documented rules, and compares every
// answer, every byte of every caller buffer and, every few operations, every
// tree. An operation may run with an allocation failure armed; it must then
// give the full answer or a documented failure answer, and leave the trees
// as they were (or, for operations that create items, part-way). Any
// difference aborts with a description; at the end no block may be live.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "FaultInjection.h"
#include "ForeignItem.h"
#include "XEMetadata/XEMetadata.h"
#include "helper/HelperLibrary.h"
#include "store/SiblingIndex.h"

namespace {

// The model's bookkeeping and the tree dumps are not what the fuzzer should
// steer by: leave them out of coverage, which also keeps each run quick.
#define XEMETADATA_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// ---- The model --------------------------------------------------------------

struct Node {
  // Names and values are compared byte for byte when trees are dumped, so a letter-case difference
  // that a lookup ignores still counts as a difference here. An empty value marks an item that the
  // value and tree walks pass over.
  std::string name;
  std::string value;
  std::vector<std::unique_ptr<Node>> children;  // in list order
};
using NodePtr = std::unique_ptr<Node>;

// Folds the letters A to Z alone and leaves other bytes as they are, so the pool names \xc3\xa4
// and \xc3\x84 stay two different names.
XEMETADATA_NO_COVERAGE char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Names match ignoring A-Z case; an empty name matches nothing.
XEMETADATA_NO_COVERAGE bool SameName(const std::string& name,
                                     const std::string& component) {
  // The empty-name test matters after a rename to the empty string: such an item stays in its list
  // and in the dumps, but no path component can select it.
  if (name.empty() || name.size() != component.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Fold(name[i]) != Fold(component[i])) return false;
  }
  return true;
}

bool ValidPath(const char* path) { return path != nullptr && path[0] == '\\'; }

std::vector<std::string> Components(const char* path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Answers the first match in list order, which decides the result when a rename has given two
// siblings the same name. A miss is reported as the size of the list, so callers compare with that
// before they index.
std::size_t FindIndex(const Node& parent, const std::string& component) {
  for (std::size_t i = 0; i < parent.children.size(); ++i) {
    if (SameName(parent.children[i]->name, component)) return i;
  }
  return parent.children.size();
}

// The item at `path` below `top`, with its parent and index in the parent's
// list (parent null for `top` itself).
struct Found {
  Node* item = nullptr;
  Node* parent = nullptr;
  std::size_t index = 0;
};

// A path resolves only if each component is found in turn. The single backslash is the top itself,
// answered with a null parent, so a caller that edits the parent's list must rule the top out
// first.
Found Resolve(Node* top, const char* path) {
  Found none;
  if (!ValidPath(path)) return none;
  if (std::strcmp(path, "\\") == 0) return Found{top, nullptr, 0};
  const std::vector<std::string> parts = Components(path);
  // Two or more backslashes with no name between them are a valid path but resolve to nothing
  // here, unlike the single backslash handled above.
  if (parts.empty()) return none;
  Found at{top, nullptr, 0};
  for (const std::string& part : parts) {
    const std::size_t i = FindIndex(*at.item, part);
    if (i == at.item->children.size()) return none;
    at = Found{at.item->children[i].get(), at.item, i};
  }
  return at;
}

// Answers the existing item if there is one, otherwise creates each missing component on the way
// down. For a path of two backslashes Resolve finds nothing, yet the loop then runs zero times and
// the top is answered, so an add through that path reaches the top although a lookup does not.
Node* ModelAddItem(Node* top, const char* path) {
  if (Found f = Resolve(top, path); f.item != nullptr) return f.item;
  if (!ValidPath(path)) return nullptr;
  Node* at = top;
  for (const std::string& part : Components(path)) {
    const std::size_t i = FindIndex(*at, part);
    if (i == at->children.size()) {
      // A new item goes to the end of the list, takes its name in the letter case the path used
      // and has no value. That order is what the dumps and walks later compare.
      at->children.push_back(NodePtr(new Node{part, "", {}}));
    }
    at = at->children[i].get();
  }
  return at;
}

// The start counts too, so a lone top gives 1.
XEMETADATA_NO_COVERAGE std::size_t CountItems(const Node& top) {
  std::size_t count = 1;
  for (const NodePtr& child : top.children) count += CountItems(*child);
  return count;
}

// The most children any item below `top` (or `top` itself) has.
XEMETADATA_NO_COVERAGE std::size_t LongestListBelow(const Node& top) {
  std::size_t longest = top.children.size();
  for (const NodePtr& child : top.children) {
    longest = std::max(longest, LongestListBelow(*child));
  }
  return longest;
}

// Counts the inputs that built a list long enough to be indexed, and prints
// the count in libFuzzer's final-statistics form when the process exits.
struct IndexedInputs {
  // The total gathers over all inputs of the process. It is printed from the destructor of the
  // namespace-scope object below, which runs at normal process exit and therefore not after an
  // abort.
  unsigned long count = 0;
  ~IndexedInputs() {
    std::fprintf(stderr, "stat::inputs_with_indexed_lists: %lu\n", count);
  }
};
IndexedInputs indexedInputs;

// Counts the SetFirstChild calls of each kind that the model answers false
// (a loop, an item still linked elsewhere, a foreign object) and the
// accepted ones that hand over a linked item below the target, printed as
// libFuzzer's final statistics are.
struct RelinkCalls {
  // Relink raises these counters from the model's classification of the call, not from what the
  // library answered.
  unsigned long loops = 0;
  unsigned long linkedElsewhere = 0;
  unsigned long foreign = 0;
  unsigned long below = 0;
  ~RelinkCalls() {
    std::fprintf(stderr, "stat::relinks_refused_loop: %lu\n", loops);
    std::fprintf(stderr, "stat::relinks_refused_linked: %lu\n",
                 linkedElsewhere);
    std::fprintf(stderr, "stat::relinks_refused_foreign: %lu\n", foreign);
    std::fprintf(stderr, "stat::relinks_accepted_below: %lu\n", below);
  }
};
RelinkCalls relinkCalls;

// An item contains itself by this test. Callers that mean strictly below have to exclude equality
// on their own, as form 3 of Relink does.
XEMETADATA_NO_COVERAGE bool Contains(const Node* top, const Node* item) {
  if (top == item) return true;
  for (const NodePtr& child : top->children) {
    if (Contains(child.get(), item)) return true;
  }
  return false;
}

// Copies the item and what hangs under it through the public getters. Siblings of the starting
// item are not followed, so cloning a handle takes that one tree only.
XEMETADATA_NO_COVERAGE NodePtr Clone(const Metadata* item) {
  NodePtr node(new Node{item->GetName(), item->GetValue(), {}});
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    node->children.push_back(Clone(child));
  }
  return node;
}

// Post-order list of (key, value) of the valued items of `item`, at most
// `maxDepth` levels below the start, as the tree walk yields them.
void TreeWalk(const Node& item, const std::string& key, int depth, int maxDepth,
              std::vector<std::pair<std::string, std::string>>* out) {
  // Children are visited before the item's own value is added, which gives the post-order. With
  // maxDepth 0 only the start can appear; with 9, an item nine levels below the start is still
  // listed and its children are not.
  if (depth < maxDepth) {
    for (const NodePtr& child : item.children) {
      TreeWalk(*child, key + "\\" + child->name, depth + 1, maxDepth, out);
    }
  }
  // An item without a value adds no entry, though its descendants have already been visited and
  // listed.
  if (!item.value.empty()) out->emplace_back(key, item.value);
}

// ---- Dumps, for comparing whole trees --------------------------------------

XEMETADATA_NO_COVERAGE void Escape(const std::string& text, std::string* out) {
  // The loop variable is unsigned so that bytes from 0x80 up compare as large numbers and are
  // written as two hex digits; with a signed char they would be sign-extended when printed.
  for (unsigned char c : text) {
    // The percent sign is escaped along with the unprintable bytes, so a literal %41 in a text
    // cannot look like an escaped byte. Newlines are escaped too, which keeps one line per item in
    // the dump.
    if (c >= 0x20 && c < 0x7f && c != '%') {
      *out += static_cast<char>(c);
    } else {
      // Four bytes hold the percent sign, two hex digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      *out += hex;
    }
  }
}

// Writes one line per item, indented by its depth, so a child and a sibling of the same name give
// different dumps. DumpLibrary must keep exactly this format, because the two texts are compared
// as strings.
XEMETADATA_NO_COVERAGE void DumpModel(const Node& node, int depth,
                                      std::string* out) {
  out->append(static_cast<std::size_t>(depth), ' ');
  Escape(node.name, out);
  *out += '=';
  Escape(node.value, out);
  *out += '\n';
  for (const NodePtr& child : node.children) DumpModel(*child, depth + 1, out);
}

// Reads the tree through GetFirstChild and GetNext and recurses for each child. The siblings of
// the starting item are left out, as in Clone.
XEMETADATA_NO_COVERAGE void DumpLibrary(const Metadata* item, int depth,
                                        std::string* out) {
  out->append(static_cast<std::size_t>(depth), ' ');
  Escape(item->GetName(), out);
  *out += '=';
  Escape(item->GetValue(), out);
  *out += '\n';
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    DumpLibrary(child, depth + 1, out);
  }
}

// The abort ends the process at the first difference, which is how libFuzzer learns that the
// current input is a finding and saves it.
[[noreturn]] void Diverge(const char* what, const std::string& library,
                          const std::string& model) {
  std::fprintf(stderr, "DIVERGENCE in %s\n--- library:\n%s\n--- model:\n%s\n",
               what, library.c_str(), model.c_str());
  std::abort();
}

// ---- Inputs -----------------------------------------------------------------

const char* const kTexts[] = {
    "",
    "x",
    "TRUE",
    "false",
    "False",
    "0",
    "17",
    "-1",
    "yes",
    " 5",
    "5 ",
    "+5",
    "-0",
    "0x10",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "4294967295",
    "4294967296",
    "18446744073709551615",
    "18446744073709551616",
    "32767",
    "32768",
    "-32768",
    "-32769",
    "1e308",
    "1e309",
    "-4.9e-324",
    "nan",
    "-INF",
    "3.5",
    "0.1",
    "\xff\x80\xc3\xa4",
    "a value long enough to need a heap block of its own, and then some more"};

// Names: a pool of two hundred, paired so that many differ only in letter
// case, plus a few that no path can reach or that compare exactly.
std::string PoolName(std::uint8_t pick) {
  // Picks 0 to 99 and 100 to 199 run through the same numbers. Pick 7 gives nM7 and pick 107 gives
  // Nm7, one name when case is ignored. A number divisible by 3 takes another prefix: 9 and 109
  // both give N39, an exact duplicate.
  if (pick < 200) {
    const int number = pick % 100;
    std::string name = (pick / 100) != 0 ? "Nm" : "nM";
    if (number % 3 == 0) name = "N" + std::to_string(number / 3);
    return name + std::to_string(number);
  }
  // The empty name and the one holding a backslash behave differently by use. Inside a path the
  // first adds no component and the second splits into two; given to SetName they become the
  // item's literal name, which no path component can match.
  static const char* const kOdd[] = {"x",
                                     "X",
                                     "\xc3\xa4",
                                     "\xc3\x84",
                                     "a long item name beyond small buffers",
                                     "",
                                     "back\\slash",
                                     "dot.name",
                                     " space"};
  return kOdd[pick % (sizeof kOdd / sizeof kOdd[0])];
}

constexpr unsigned kBufferSize = 300;

// The state of both sides: handle 0 and 1 are the two stores, later
// handles are items detached from them and still held by the fuzzer.
struct World {
  // The two vectors run in parallel: index i must mean the same tree in both, so entries are added
  // and erased at the same position on both sides. Each library pointer stands for one hold that
  // the fuzzer has to release or hand over; the model's nodes free themselves.
  std::vector<Metadata*> library;
  std::vector<NodePtr> model;
  std::string failureName;  // the operation that ran with a failure armed

  std::string DumpAllLibrary() const {
    std::string out;
    for (std::size_t i = 0; i < library.size(); ++i) {
      // The heading line with the handle number separates the trees, so an item that moved from
      // one handle to another shows up as a difference.
      out += "#" + std::to_string(i) + "\n";
      DumpLibrary(library[i], 0, &out);
    }
    return out;
  }
  std::string DumpAllModel() const {
    std::string out;
    for (std::size_t i = 0; i < model.size(); ++i) {
      out += "#" + std::to_string(i) + "\n";
      DumpModel(*model[i], 0, &out);
    }
    return out;
  }
  // Compares the text dumps first and then checks the index of each item reachable from each
  // handle. Both dumps are built on each call, so the caller runs it only now and then.
  void Compare(const char* when) const {
    const std::string a = DumpAllLibrary();
    const std::string b = DumpAllModel();
    if (a != b) Diverge(when, a, b);
    // Every list's index agrees with the list: lookups answering right now
    // could still hide a count gone wrong.
    for (const Metadata* top : library) {
      // An explicit work list replaces recursion. The order of visits does not matter, since each
      // item is checked by itself.
      std::vector<const Metadata*> work = {top};
      while (!work.empty()) {
        const Metadata* item = work.back();
        work.pop_back();
        if (!xemeta::SiblingIndex::Consistent(
                static_cast<const xemeta::MetadataItem*>(item))) {
          Diverge(when, "an index out of step with its list", "none");
        }
        for (const Metadata* c = item->GetFirstChild(); c != nullptr;
             c = c->GetNext()) {
          work.push_back(c);
        }
      }
    }
  }
  // Merges can double a tree; past this size the growing operations are
  // skipped, so that each input stays quick.
  std::size_t LongestList() const {
    // Measured on the model, which agrees with the library whenever Run asks, because it asks
    // right after a comparison.
    std::size_t longest = 0;
    for (const NodePtr& top : model) {
      longest = std::max(longest, LongestListBelow(*top));
    }
    return longest;
  }
  // The test is made before an operation starts, so the total may still pass the limit inside one:
  // at 790 items a batch of 100 runs and can end near 890.
  bool Crowded() const {
    std::size_t count = 0;
    for (const NodePtr& top : model) count += CountItems(*top);
    return count > 800;
  }
  // After a failure the model takes the library's trees.
  void Resync() {
    // Rebuilds the model in handle order, so the indexes match again even when a detach failed on
    // one side only. This destroys all former nodes, so a Node pointer taken before it must not be
    // used afterwards.
    model.clear();
    for (const Metadata* item : library) model.push_back(Clone(item));
  }
};

class Fuzz {
 public:
  Fuzz(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  void Run() {
    // Taken before the stores are made and compared after the last release, so the difference
    // covers what the operations in between left behind.
    const long liveAtStart = faults::LiveBlocks();
    for (int i = 0; i < 2; ++i) {
      Metadata* root = Metadata::Create(nullptr);
      // No failure is armed at this point, so a null answer has no permitted cause and ends the
      // run at once.
      if (root == nullptr) std::abort();
      w_.library.push_back(root);
      w_.model.push_back(NodePtr(new Node));
    }
    int steps = 0;
    std::size_t longest = 0;
    // A run ends when the input is used up or after 400 operations, whichever comes first. An
    // operation that finds too little input left still runs, as FuzzedDataProvider then gives
    // fallback values.
    while (in_.remaining_bytes() > 0 && steps < 400) {
      Step(in_.ConsumeIntegral<std::uint8_t>());
      // Whole trees are compared after every eighth operation, as doing so each time would cost
      // far more than the operations. A difference in a tree may therefore come from any of the
      // eight steps before the report.
      if (++steps % 8 == 0) {
        w_.Compare("tree comparison");
        longest = std::max(longest, w_.LongestList());
      }
    }
    w_.Compare("final tree comparison");
    longest = std::max(longest, w_.LongestList());
    // The list length is sampled only at the comparisons, so a list that grew and shrank between
    // two of them is not counted. An input adds at most one to the counter.
    if (longest >= xemeta::SiblingIndex::kIndexFrom) ++indexedInputs.count;
    // Each handle left in the list carries one hold. Handles given away through SetFirstChild were
    // erased there, so they are not released a second time here.
    for (Metadata* item : w_.library) item->Release();
    if (faults::LiveBlocks() != liveAtStart) {
      Diverge("live blocks at the end", std::to_string(faults::LiveBlocks()),
              std::to_string(liveAtStart));
    }
  }

 private:
  // ---- Decoding -------------------------------------------------------------

  std::size_t Handle() {
    // The range is inclusive, and the two stores stay in the list for the whole run because only
    // entries from index 2 up are removed. The size is therefore at least 2 and the subtraction
    // cannot wrap.
    return in_.ConsumeIntegralInRange<std::size_t>(0, w_.library.size() - 1);
  }

  std::string Text() {
    const std::uint8_t pick = in_.ConsumeIntegral<std::uint8_t>();
    const std::size_t count = sizeof kTexts / sizeof kTexts[0];
    // Picks below 200 choose from the table, where the boundary numbers and boolean words are; the
    // rest take free bytes from the input.
    if (pick < 200) return kTexts[pick % count];
    std::string text = in_.ConsumeRandomLengthString(40);
    // The library gets the text as a null-terminated string. Cutting at the first null byte keeps
    // the model from storing bytes the library would not see; with no null byte, find answers npos
    // and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
  }

  // A path below model item `top`: components mostly name existing
  // children (letter case flipped at times), so that paths hit; some forms
  // are invalid or name no component at all.
  std::string Path(const Node* top) {
    const std::uint8_t form = in_.ConsumeIntegral<std::uint8_t>();
    switch (form % 16) {
      case 0:
        return "\\";
      case 1:
        return "\\\\";
      case 2:
        return "";
      case 3:
        return "Rel\\x";
      default:
        break;
    }
    // Gives one to five components.
    const int depth = 1 + in_.ConsumeIntegralInRange<int>(0, 4);
    std::string path = (form & 0x10) != 0 ? "\\\\" : "\\";
    const Node* at = top;
    for (int d = 0; d < depth; ++d) {
      if (d > 0) path += (form & 0x20) != 0 && d == 1 ? "\\\\" : "\\";
      const std::uint8_t pick = in_.ConsumeIntegral<std::uint8_t>();
      // The top bit of the pick asks for a pool name, the next one flips the letter case. With
      // three children, pick 0x45 is 69: 69 % 3 = 0 takes the first child, and bit 0x40 flips its
      // letters. Names come from the model, so decoding does not depend on the library's answers.
      if (at != nullptr && !at->children.empty() && (pick & 0x80) == 0) {
        const Node* child = at->children[pick % at->children.size()].get();
        std::string name = child->name;
        if ((pick & 0x40) != 0) {
          for (char& c : name) {
            if (c >= 'a' && c <= 'z')
              c = c - 'a' + 'A';
            else if (c >= 'A' && c <= 'Z')
              c = c - 'A' + 'a';
          }
        }
        path += name;
        at = child;
      } else {
        path += PoolName(in_.ConsumeIntegral<std::uint8_t>());
        // After a pool name the position is unknown, so all later components come from the pool as
        // well, even if the name happened to exist.
        at = nullptr;
      }
    }
    if ((form & 0x40) != 0) path += "\\";
    return path;
  }

  // null for the form that passes no path at all.
  const char* PathArg(const std::string& path, bool allowNull) {
    // The relative form 3 path doubles as the sign for a null argument; the generated forms start
    // with a backslash and cannot be mistaken for it. The result points into the caller's string,
    // which must outlive its use.
    return allowNull && path == "Rel\\x" ? nullptr : path.c_str();
  }

  // A buffer size for a text of `length` bytes: 0, 1, short, exact, one
  // short of exact, or large; never more than the buffers hold (texts can
  // grow longer than a buffer through appends).
  unsigned Size(std::size_t length) {
    // For a text of 10 bytes the six cases give 0, 1, 6, 11, 10 and 300. Size 11 just holds the
    // text with its null, and size 10 forces the last byte to be cut off.
    std::size_t size = kBufferSize;
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        size = 0;
        break;
      case 1:
        size = 1;
        break;
      case 2:
        size = length / 2 + 1;
        break;
      case 3:
        size = length + 1;
        break;
      case 4:
        size = length;
        break;
      default:
        break;
    }
    return static_cast<unsigned>(std::min<std::size_t>(size, kBufferSize));
  }

  // The model's truncating copy. The size includes the terminating null, so abc into 3 bytes gives
  // ab, and size 0 writes nothing, not even a null. Bytes behind the null are left alone, which
  // the comparison of the full buffer relies on.
  static void Strcpyn(char* buffer, const std::string& text, unsigned size) {
    if (size == 0) return;
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
  }

  struct Buffer {
    char bytes[kBufferSize];
    // The known fill makes each untouched byte visible. Seen returns all 300 bytes, nulls
    // included, so a write beyond the given size or behind the terminator changes the answer
    // string.
    Buffer() { std::memset(bytes, '#', sizeof bytes); }
    std::string Seen() const { return std::string(bytes, sizeof bytes); }
  };

  // ---- Running one operation on both sides ---------------------------------

  enum class Kind {
    kPlain,    // a failure answers as listed, trees unchanged
    kPath,     // also std::bad_alloc may pass
    kPartial,  // also items the full run makes may stay
  };

  // Runs `model` (which updates the model and answers the full answer),
  // then `library` with any armed failure. Without a failure the answers
  // must agree; with one, the library's answer may instead be one of
  // `failures` (or bad_alloc for path operations), with the trees as
  // described by `kind`.
  template <class Model, class Library>
  void Both(const char* name, Kind kind,
            const std::vector<std::string>& failures, Model model,
            Library library) {
    std::string before;
    // The model still equals the library here, so its dump serves as the state from before the
    // operation. It has to be taken before the model runs, since that applies the whole operation.
    if (armed_) before = w_.DumpAllModel();
    // The model runs first and outside the armed window, so its own allocations neither use up the
    // countdown nor fail.
    const std::string expected = model();
    std::string got;
    bool triggered = false;
    if (armed_) {
      faults::FailAt(failAt_, failMode_);
      // An armed failure serves one call of this method. Operations that do not come through here,
      // or return early, leave it armed for the next one that does.
      armed_ = false;
      try {
        got = library();
      } catch (const std::bad_alloc&) {
        got = "bad_alloc";
      }
      // The hook is disarmed before the dumps and comparisons below, whose allocations must not be
      // the ones to fail.
      triggered = faults::Triggered();
      faults::Disarm();
    } else {
      got = library();
    }
    // An armed failure that was not reached, for instance the 30th allocation of an operation that
    // makes three, counts as a normal run and needs the exact answer.
    if (!triggered) {
      if (got != expected) Diverge(name, got, expected);
      return;
    }
    const std::string now = w_.DumpAllLibrary();
    // The library may absorb a failure. If both the answer and the trees are those of the full
    // run, the model is already right and no rebuild is needed.
    if (got == expected && now == w_.DumpAllModel()) return;
    // An exception passes only for the path kinds; for a plain operation it is a divergence unless
    // its text is in the list.
    const bool thrown = got == "bad_alloc" && kind != Kind::kPlain;
    bool listed = thrown;
    for (const std::string& f : failures) listed = listed || got == f;
    if (!listed) Diverge(name, "failure answer " + got, expected);
    // Partial operations may keep items made before the failure, so their trees are not compared
    // with the earlier state. The others must have changed nothing.
    if (kind != Kind::kPartial && now != before) {
      Diverge(name, "after a failure:\n" + now, before);
    }
    // The model has already carried out the whole operation while the library stopped early, so
    // the model is replaced by a copy of the library's trees before the next step.
    w_.Resync();
  }

  // Callers use this before Both, so the lookup happens outside the armed window and the failure
  // can only strike the item's own method.
  Metadata* LibraryItem(std::size_t handle, const std::string& path) {
    return w_.library[handle]->GetItem(path.c_str());
  }

  // ---- Operations
  // -------------------------------------------------------------

  void Step(std::uint8_t op) {
    // Maps the byte onto 22 operations; 45, for example, is 1 after the modulo and writes a typed
    // value by path, creating items. Changing the count or the order gives saved inputs another
    // meaning.
    switch (op % 22) {
      case 0:
        return AddValueText();
      case 1:
        return TypedWrite(/*create=*/true);
      case 2:
        return TypedWrite(/*create=*/false);
      case 3:
        return SetOnItem();
      case 4:
        return Append();
      case 5:
        return TypedRead();
      case 6:
        return TextRead();
      case 7:
        return AddItem();
      case 8:
        return Lookup();
      case 9:
        return Detach();
      case 10:
        return Delete();
      case 11:
        return Rename();
      case 12:
        return Relink();
      case 13:
        return ReleaseDetached();
      case 14:
        return ChildWalk();
      case 15:
      case 16:
        return ValueWalk(op % 22 == 16);
      case 17:
        return MergeOp();
      case 18:
        return AddBatch();
      case 19:
        // Only stores the request: the allocation to fail, from the 1st to the 41st, and the mode.
        // The hook itself is set in Both, around the library call.
        armed_ = true;
        failAt_ = 1 + in_.ConsumeIntegralInRange<unsigned long>(0, 40);
        failMode_ = faults::kAllModes[in_.ConsumeIntegralInRange<int>(0, 3)];
        return;
      case 20:
        return w_.Compare("tree comparison on request");
      default:
        return Holds();
    }
  }

  void AddValueText() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const std::string text = Text();
    Both(
        "AddValue(text)", Kind::kPartial, {"false"},
        [&] {
          // An invalid path gives null and the answer false; any other path creates what is
          // missing, or reuses an existing item and overwrites its value.
          Node* item = ModelAddItem(w_.model[h].get(), path.c_str());
          if (item == nullptr) return std::string("false");
          item->value = text;
          return std::string("true");
        },
        [&] {
          return std::string(w_.library[h]->AddValue(path.c_str(), text.c_str())
                                 ? "true"
                                 : "false");
        });
  }

  // A typed value, its text as stored, and a writer for each side.
  struct Typed {
    // The type selects which field is used and how it is narrowed: 0 and 1 read ul, 2 to 5 read l,
    // and 6 and 7 both fall to the default branches and write d with the flag full.
    int type;
    unsigned long ul;
    long l;
    double d;
    bool full;
  };

  Typed NextTyped() {
    Typed t{};
    t.type = in_.ConsumeIntegralInRange<int>(0, 7);
    static const long kEdges[] = {
        0, 1, -1, 32767, -32768, 2147483647, -2147483647 - 1, 65535, 100};
    if (in_.ConsumeBool()) {
      t.l = kEdges[in_.ConsumeIntegralInRange<int>(0, 8)];
    } else {
      t.l = in_.ConsumeIntegral<long>();
    }
    // Reusing the signed number brings its edge cases to the unsigned types as well: -1 turns into
    // the largest unsigned long.
    t.ul = in_.ConsumeBool() ? static_cast<unsigned long>(t.l)
                             : in_.ConsumeIntegral<unsigned long>();
    static const double kDoubles[] = {0.0,     -0.0,     1.0 / 3.0,     1e300,
                                      -1e-300, 4.9e-324, 123456789.125, 1.5};
    t.d = in_.ConsumeBool() ? kDoubles[in_.ConsumeIntegralInRange<int>(0, 7)]
                            : in_.ConsumeFloatingPoint<double>();
    t.full = in_.ConsumeBool();
    return t;
  }

  // Gives the text the store should hold after a typed write. The casts must be the same as in
  // KeyedWrite and ItemWrite, or the two sides would write different numbers: -1 in ul is
  // 4294967295 as a 32-bit unsigned int, and 65535 in l is -1 as a 16-bit short.
  static std::string TypedText(const Typed& t) {
    switch (t.type) {
      case 0:
        return std::to_string(t.ul);
      case 1:
        return std::to_string(static_cast<unsigned int>(t.ul));
      case 2:
        // Comparing with != 0 covers negative odd numbers, where the remainder is -1.
        return t.l % 2 != 0 ? "TRUE" : "FALSE";
      case 3:
        return std::to_string(static_cast<short>(t.l));
      case 4:
        return std::to_string(static_cast<int>(t.l));
      case 5:
        return std::to_string(t.l);
      default: {
        // 15 significant digits in the general layout, or the shortest text
        // that reads back, plain or with an exponent, whichever is shorter.
        char text[64];
        // With full set, one third gives 0.333333333333333, otherwise 0.3333333333333333.
        // std::to_chars writes no terminating null, so the string is built up to r.ptr.
        const std::to_chars_result r =
            t.full ? std::to_chars(text, text + sizeof text, t.d,
                                   std::chars_format::general, 15)
                   : std::to_chars(text, text + sizeof text, t.d);
        return std::string(text, r.ptr);
      }
    }
  }

  // Writes through the keyed slots: AddValue when `create`, else SetValue.
  static bool KeyedWrite(Metadata* store, const char* path, const Typed& t,
                         bool create) {
    // Each branch gives the argument its exact type, because the static type alone decides which
    // overload runs. Passing t.l straight to the int branch would test the long overload twice.
    switch (t.type) {
      case 0:
        return create ? store->AddValue(path, t.ul)
                      : store->SetValue(path, t.ul);
      case 1: {
        const unsigned int v = static_cast<unsigned int>(t.ul);
        return create ? store->AddValue(path, v) : store->SetValue(path, v);
      }
      case 2: {
        const bool v = t.l % 2 != 0;
        return create ? store->AddValue(path, v) : store->SetValue(path, v);
      }
      case 3: {
        const short v = static_cast<short>(t.l);
        return create ? store->AddValue(path, v) : store->SetValue(path, v);
      }
      case 4: {
        const int v = static_cast<int>(t.l);
        return create ? store->AddValue(path, v) : store->SetValue(path, v);
      }
      case 5:
        return create ? store->AddValue(path, t.l) : store->SetValue(path, t.l);
      default:
        return create ? store->AddValue(path, t.d, t.full)
                      : store->SetValue(path, t.d, t.full);
    }
  }

  // The same conversions as KeyedWrite, applied to the overloads that work on the item itself and
  // therefore take no path.
  static bool ItemWrite(Metadata* item, const Typed& t) {
    switch (t.type) {
      case 0:
        return item->SetValue(t.ul);
      case 1: {
        const unsigned int v = static_cast<unsigned int>(t.ul);
        return item->SetValue(v);
      }
      case 2:
        return item->SetValue(t.l % 2 != 0);
      case 3:
        return item->SetValue(static_cast<short>(t.l));
      case 4:
        return item->SetValue(static_cast<int>(t.l));
      case 5:
        return item->SetValue(t.l);
      default:
        return item->SetValue(t.d, t.full);
    }
  }

  void TypedWrite(bool create) {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const Typed t = NextTyped();
    Both(
        create ? "AddValue(typed)" : "SetValue(path, typed)",
        create ? Kind::kPartial : Kind::kPath, {"false"},
        [&] {
          // AddValue creates the missing items, while SetValue needs the item to exist and answers
          // false otherwise. That is also why only the creating form may leave extra items after a
          // failure.
          Node* item = create ? ModelAddItem(w_.model[h].get(), path.c_str())
                              : Resolve(w_.model[h].get(), path.c_str()).item;
          if (item == nullptr) return std::string("false");
          item->value = TypedText(t);
          return std::string("true");
        },
        [&] {
          return std::string(KeyedWrite(w_.library[h], path.c_str(), t, create)
                                 ? "true"
                                 : "false");
        });
  }

  // SetValue on the item itself, text or typed, and the keyed text form.
  void SetOnItem() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const bool typed = in_.ConsumeBool();
    const bool keyed = !typed && in_.ConsumeBool();
    const Typed t = NextTyped();
    // For a typed write the model stores the expected text of the number, so both forms share one
    // model lambda.
    const std::string text = typed ? TypedText(t) : Text();
    Metadata* item = keyed ? nullptr : LibraryItem(h, path);
    // The keyed slot answers false for a missing item and for a failed allocation alike, so its
    // false is written as none on both occasions. On an item already looked up the two cases
    // differ: none means there was nothing to call, and false is accepted only after a failure.
    Both(
        "SetValue", keyed ? Kind::kPath : Kind::kPlain,
        {keyed ? "none" : "false"},
        [&] {
          Node* found = Resolve(w_.model[h].get(), path.c_str()).item;
          if (found == nullptr) return std::string("none");
          found->value = text;
          return std::string("true");
        },
        [&] {
          if (keyed) {
            return std::string(
                w_.library[h]->SetValue(path.c_str(), text.c_str()) ? "true"
                                                                    : "none");
          }
          if (item == nullptr) return std::string("none");
          const bool done =
              typed ? ItemWrite(item, t) : item->SetValue(text.c_str());
          return std::string(done ? "true" : "false");
        });
  }

  void Append() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const std::string text = Text();
    const bool keyed = in_.ConsumeBool();
    Metadata* item = keyed ? nullptr : LibraryItem(h, path);
    // Here a missing item and a failed append give the same answer, false. The tree comparison in
    // Both then makes sure that a failed append left the old value whole.
    Both(
        "AppendValue", keyed ? Kind::kPath : Kind::kPlain, {"false"},
        [&] {
          Node* found = Resolve(w_.model[h].get(), path.c_str()).item;
          if (found == nullptr) return std::string("false");
          found->value += text;
          return std::string("true");
        },
        [&] {
          if (keyed) {
            return std::string(
                w_.library[h]->AppendValue(path.c_str(), text.c_str())
                    ? "true"
                    : "false");
          }
          if (item == nullptr) return std::string("false");
          return std::string(item->AppendValue(text.c_str()) ? "true"
                                                             : "false");
        });
  }

  template <class T>
  static std::string Show(bool done, T out) {
    // The output variable is shown on failure too, so a read that answers false but changes it is
    // noticed.
    return std::string(done ? "true:" : "false:") + std::to_string(out);
  }

  // The conversion the documented rules give for each typed read.
  static std::string ModelTypedRead(const std::string& text, int type) {
    // The numeric reads call the helper conversions directly, so the comparison checks that
    // GetValue on the store agrees with them, including what they leave in the output variable.
    // The starting values must match those in LibraryTypedRead.
    const char* s = text.c_str();
    switch (type) {
      case 0: {
        unsigned long v = 7;
        return Show(StringToUnsignedLong(s, &v, nullptr, 10), v);
      }
      case 1: {
        unsigned int v = 7;
        return Show(StringToUnsignedInt(s, &v, nullptr), v);
      }
      case 2: {
        bool v = true;
        // The words true and false are accepted in any letter case before a number is tried: 17
        // reads as true and 0 as false, while yes is neither, so the read fails and the starting
        // value true is kept.
        if (SameName(text, "true")) return Show(true, true);
        if (SameName(text, "false")) return Show(true, false);
        int n = 0;
        if (!StringToInt(s, &n, nullptr)) return Show(false, v);
        return Show(true, n != 0);
      }
      case 3: {
        short v = 7;
        return Show(StringToShort(s, &v, nullptr), v);
      }
      case 4: {
        int v = 7;
        return Show(StringToInt(s, &v, nullptr), v);
      }
      case 5: {
        long v = 7;
        // The limits hold the read to the 32-bit range even where long is wider.
        return Show(StringToLong(s, &v, nullptr, -2147483647L - 1, 2147483647L),
                    v);
      }
      default: {
        double v = 7;
        const bool done = StringToDouble(s, &v, nullptr);
        // The raw bytes are compared instead of a number, as NaN is not equal to itself and -0.0
        // is equal to 0.0.
        char bits[32];
        std::memcpy(bits, &v, sizeof v);
        return std::string(done ? "true:" : "false:") +
               std::string(bits, sizeof v);
      }
    }
  }

  template <class T>
  static std::string LibraryRead(const Metadata* m, const char* path,
                                 bool keyed, T initial) {
    // Both sides must start from the same value, since it appears in the answer when the read
    // fails.
    T v = initial;
    const bool done = keyed ? m->GetValue(path, &v) : m->GetValue(&v);
    return Show(done, v);
  }

  static std::string LibraryTypedRead(const Metadata* m, const char* path,
                                      bool keyed, int type) {
    switch (type) {
      case 0:
        return LibraryRead<unsigned long>(m, path, keyed, 7);
      case 1:
        return LibraryRead<unsigned int>(m, path, keyed, 7);
      case 2:
        return LibraryRead<bool>(m, path, keyed, true);
      case 3:
        return LibraryRead<short>(m, path, keyed, 7);
      case 4:
        return LibraryRead<int>(m, path, keyed, 7);
      case 5:
        return LibraryRead<long>(m, path, keyed, 7);
      default: {
        double v = 7;
        const bool done = keyed ? m->GetValue(path, &v) : m->GetValue(&v);
        char bits[32];
        std::memcpy(bits, &v, sizeof v);
        return std::string(done ? "true:" : "false:") +
               std::string(bits, sizeof v);
      }
    }
  }

  // Typed reads on the item (no allocation) or by path (one path copy);
  // type 7 is GetValueLength.
  void TypedRead() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const int type = in_.ConsumeIntegralInRange<int>(0, 7);
    const bool keyed = in_.ConsumeBool();
    const Metadata* item = keyed ? nullptr : LibraryItem(h, path);
    // What a read of a missing item answers: false with out untouched.
    const std::string missing = type == 7 ? "0" : ModelTypedRead("junk", type);
    Both(
        "typed GetValue", Kind::kPath, {missing},
        [&] {
          const Node* found = Resolve(w_.model[h].get(), path.c_str()).item;
          // A keyed read of a missing item has an answer of its own, but without a path there is
          // no item to call, so both sides say none.
          if (found == nullptr) return keyed ? missing : std::string("none");
          if (type == 7) return std::to_string(found->value.size());
          return ModelTypedRead(found->value, type);
        },
        [&] {
          if (type == 7) {
            if (keyed) {
              return std::to_string(
                  w_.library[h]->GetValueLength(path.c_str()));
            }
            return item != nullptr ? std::to_string(item->GetValueLength())
                                   : std::string("none");
          }
          if (keyed) {
            return LibraryTypedRead(w_.library[h], path.c_str(), true, type);
          }
          return item != nullptr ? LibraryTypedRead(item, nullptr, false, type)
                                 : std::string("none");
        });
  }

  void TextRead() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const int form = in_.ConsumeIntegralInRange<int>(0, 3);
    // Looked up only to choose a size near the real length, so that the exact and the one-short
    // cases occur. The lambda resolves the path again for its answer.
    const Node* peek = Resolve(w_.model[h].get(), path.c_str()).item;
    const unsigned size = Size(peek != nullptr ? peek->value.size() : 8);
    // A null buffer is passed only together with size 0, where nothing may be written.
    const bool nullBuffer = size == 0 && in_.ConsumeBool();
    // The listed failures require untouched output: a buffer still full of the fill pattern, or a
    // string still holding old.
    Both(
        "text GetValue", Kind::kPath,
        {"null", "false" + Buffer().Seen(), "false:old", "0"},
        [&] {
          const Node* found = Resolve(w_.model[h].get(), path.c_str()).item;
          Buffer buffer;
          switch (form) {
            case 0:
              // The prefix keeps a stored text apart from the answer for a missing item.
              return found != nullptr ? "text:" + found->value
                                      : std::string("null");
            case 1:
              if (found == nullptr) return std::string("false") + buffer.Seen();
              Strcpyn(buffer.bytes, found->value, size);
              return "true" + buffer.Seen();
            case 2:
              return found != nullptr ? "true:" + found->value
                                      : std::string("false:old");
            default:
              return std::to_string(found != nullptr ? found->value.size() : 0);
          }
        },
        [&] {
          const Metadata* store = w_.library[h];
          Buffer buffer;
          switch (form) {
            case 0: {
              const char* text = store->GetValue(path.c_str());
              return text != nullptr ? "text:" + std::string(text)
                                     : std::string("null");
            }
            case 1: {
              const bool done = store->GetValue(
                  path.c_str(), nullBuffer ? nullptr : buffer.bytes, size);
              return (done ? "true" : "false") + buffer.Seen();
            }
            case 2: {
              MetaString out("old");
              const bool done = store->GetValue(path.c_str(), out);
              return (done ? "true:" : "false:") + std::string(out.c_str());
            }
            default:
              return std::to_string(store->GetValueLength(path.c_str()));
          }
        });
  }

  void AddItem() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    Both(
        "AddItem", Kind::kPartial, {"null"},
        [&] {
          const Node* item = ModelAddItem(w_.model[h].get(), path.c_str());
          // Answers with the item's stored name, so adding \a when A exists must give A, showing
          // that the old item was found and not renamed.
          return item != nullptr ? "item:" + item->name : std::string("null");
        },
        [&] {
          const Metadata* item = w_.library[h]->AddItem(path.c_str());
          return item != nullptr ? "item:" + std::string(item->GetName())
                                 : std::string("null");
        });
  }

  // GetItem in both slots, with what the found item says of itself.
  void Lookup() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const bool constSlot = in_.ConsumeBool();
    Both(
        "GetItem", Kind::kPath, {"null"},
        [&] {
          Found f = Resolve(w_.model[h].get(), path.c_str());
          if (f.item == nullptr) return std::string("null");
          // The top has no parent in the model and so no next sibling. For other items the
          // expected answer empty means neither a next sibling nor a child, which is what the
          // library's IsEmpty is checked against.
          const bool hasNext =
              f.parent != nullptr && f.index + 1 < f.parent->children.size();
          const bool hasChild = !f.item->children.empty();
          std::string answer = "item:" + f.item->name;
          answer += hasNext ? " next:" + f.parent->children[f.index + 1]->name
                            : " next:-";
          answer +=
              hasChild ? " child:" + f.item->children[0]->name : " child:-";
          return answer + (!hasNext && !hasChild ? " empty" : " full");
        },
        [&] {
          const Metadata* store = w_.library[h];
          const Metadata* item = constSlot
                                     ? store->GetItem(path.c_str())
                                     : w_.library[h]->GetItem(path.c_str());
          if (item == nullptr) return std::string("null");
          // The top of a tree never shows its siblings here.
          const Metadata* next = item == store ? nullptr : item->GetNext();
          std::string answer = "item:" + std::string(item->GetName());
          answer += next != nullptr ? " next:" + std::string(next->GetName())
                                    : " next:-";
          answer +=
              item->GetFirstChild() != nullptr
                  ? " child:" + std::string(item->GetFirstChild()->GetName())
                  : " child:-";
          const bool empty = item == store ? item->GetFirstChild() == nullptr
                                           : item->IsEmpty();
          return answer + (empty ? " empty" : " full");
        });
  }

  void Detach() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    // Keeps at most ten handles. The input for this step has been read by then, so skipping it
    // does not shift the decoding of what follows.
    if (w_.library.size() >= 10) return;
    Both(
        "DetachItem", Kind::kPath, {"null"},
        [&] {
          // Paths without a component would name the top, which has no parent to be taken from;
          // Resolve answers a null parent for it, so this test must come before the list is
          // edited.
          if (!ValidPath(path.c_str()) || Components(path.c_str()).empty())
            return std::string("null");
          Found f = Resolve(w_.model[h].get(), path.c_str());
          if (f.item == nullptr) return std::string("null");
          // The subtree is moved out before its slot is erased, because erasing the slot first
          // would destroy it.
          NodePtr taken = std::move(f.parent->children[f.index]);
          f.parent->children.erase(f.parent->children.begin() +
                                   static_cast<long>(f.index));
          const std::string answer = "item:" + taken->name;
          w_.model.push_back(std::move(taken));
          return answer;
        },
        [&] {
          Metadata* item = w_.library[h]->DetachItem(path.c_str());
          if (item == nullptr) return std::string("null");
          // The new handle goes to the end, the same index the model gave it. The suffix linked in
          // the next statement does not occur in the model's answer, so a detached item that still
          // points to a sibling is reported.
          w_.library.push_back(item);
          return "item:" + std::string(item->GetName()) +
                 (item->GetNext() != nullptr ? " linked" : "");
        });
  }

  void Delete() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    // Deleting a missing item counts as success, and the same answer is accepted when an
    // allocation failed; in that case the trees must be as before.
    Both(
        "DeleteItem", Kind::kPath, {"true"},
        [&] {
          if (!ValidPath(path.c_str())) return std::string("false");
          // A path without components leaves the top in place and still answers true.
          if (Components(path.c_str()).empty()) return std::string("true");
          Found f = Resolve(w_.model[h].get(), path.c_str());
          if (f.item != nullptr) {
            f.parent->children.erase(f.parent->children.begin() +
                                     static_cast<long>(f.index));
          }
          return std::string("true");
        },
        [&] {
          return std::string(w_.library[h]->DeleteItem(path.c_str()) ? "true"
                                                                     : "false");
        });
  }

  void Rename() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    std::string name = PoolName(in_.ConsumeIntegral<std::uint8_t>());
    // The tail makes the name too long for the inline space of common string types, so that
    // setting it has to allocate and can meet an armed failure.
    if (in_.ConsumeBool()) name += " and a tail that needs a block of its own";
    Metadata* item = LibraryItem(h, path);
    Both(
        "SetName", Kind::kPlain, {"false"},
        [&] {
          Node* found = Resolve(w_.model[h].get(), path.c_str()).item;
          if (found == nullptr) return std::string("none");
          // Names are not checked for duplicates, so two siblings may end up with the same name.
          // Lookups then find the first in the list, in the model as in the library.
          found->name = name;
          return std::string("true");
        },
        [&] {
          if (item == nullptr) return std::string("none");
          return std::string(item->SetName(name.c_str()) ? "true" : "false");
        });
  }

  // SetFirstChild with a held detached item, with an item below the target
  // (its chain of following siblings comes along), with null, with any item
  // of any held tree, or with an object the library did not make. The model
  // refuses, changing nothing, a loop (the target itself or an item holding
  // it), an item linked anywhere but below the target, and a foreign object.
  void Relink() {
    const std::size_t h = Handle();
    const std::string targetPath = Path(w_.model[h].get());
    const int form = in_.ConsumeIntegralInRange<int>(0, 4);
    const std::size_t source = Handle();
    // The library is called directly in this operation and not through Both, so an armed failure
    // stays pending and each answer here must be exact.
    Found target = Resolve(w_.model[h].get(), targetPath.c_str());
    if (target.item == nullptr) return;
    Metadata* libraryTarget = LibraryItem(h, targetPath);
    if (libraryTarget == nullptr) std::abort();
    if (form == 0) {
      // A held detached item; refused when the target lies inside it.
      if (source < 2) return;
      const bool done = libraryTarget->SetFirstChild(w_.library[source]);
      // Decided on the model before it changes. If the target lies in the handed tree the call
      // would close a loop, so the library must have refused and the model stays as it is.
      if (Contains(w_.model[source].get(), target.item)) {
        ++relinkCalls.loops;
        if (done)
          Diverge("SetFirstChild(detached holding it)", "true", "false");
        return;
      }
      // The old children go and the detached tree becomes the only child. The fuzzer's hold passes
      // to the target with it, so the handle is erased on both sides and not released later.
      target.item->children.clear();
      target.item->children.push_back(std::move(w_.model[source]));
      w_.model.erase(w_.model.begin() + static_cast<long>(source));
      w_.library.erase(w_.library.begin() + static_cast<long>(source));
      if (!done) Diverge("SetFirstChild(detached)", "false", "true");
      return;
    }
    if (form == 1) {
      const bool done = libraryTarget->SetFirstChild(nullptr);
      target.item->children.clear();
      if (!done) Diverge("SetFirstChild(null)", "false", "true");
      return;
    }
    if (form == 3) {
      // Any item of any held tree: a store's root or a detached item holding
      // the target is a loop; a linked item not below the target would have
      // two owners. The rest is handed over as forms 0 and 2 are.
      const std::string path = Path(w_.model[source].get());
      Found handed = Resolve(w_.model[source].get(), path.c_str());
      if (handed.item == nullptr) return;
      const bool below =
          handed.item != target.item && Contains(target.item, handed.item);
      // Stops before the library is called, because an accepted free top would need the handle
      // bookkeeping of form 0.
      if (handed.parent == nullptr && !Contains(handed.item, target.item)) {
        return;  // a free top: form 0 hands those over
      }
      Metadata* libraryHanded = w_.library[source]->GetItem(path.c_str());
      if (libraryHanded == nullptr) std::abort();
      const bool done = libraryTarget->SetFirstChild(libraryHanded);
      if (below) {
        ++relinkCalls.below;
        KeepFrom(target.item, handed);
        if (!done) Diverge("SetFirstChild(below)", "false", "true");
        return;
      }
      // Free tops have returned above, so a null parent here means that the handed item holds the
      // target. What remains is an item linked elsewhere.
      if (handed.parent == nullptr || Contains(handed.item, target.item)) {
        ++relinkCalls.loops;
      } else {
        ++relinkCalls.linkedElsewhere;
      }
      if (done) Diverge("SetFirstChild(loop or linked)", "true", "false");
      return;
    }
    if (form == 4) {
      // The object lives on the stack only until the end of this block, so an item that kept it as
      // a child would point to a dead object afterwards.
      xetest::ForeignItem foreign;
      ++relinkCalls.foreign;
      if (libraryTarget->SetFirstChild(&foreign)) {
        Diverge("SetFirstChild(foreign)", "true", "false");
      }
      return;
    }
    // The path starts at the target itself, so what it finds lies below it. A miss or the target
    // itself is skipped, and form 3 covers handing the target to itself.
    const std::string below = Path(target.item);
    Found chain = Resolve(target.item, below.c_str());
    if (chain.item == nullptr || chain.item == target.item) return;
    Metadata* libraryChain = libraryTarget->GetItem(below.c_str());
    if (libraryChain == nullptr) std::abort();
    const bool done = libraryTarget->SetFirstChild(libraryChain);
    ++relinkCalls.below;
    KeepFrom(target.item, chain);
    if (!done) Diverge("SetFirstChild(chain)", "false", "true");
  }

  // The model of an accepted relink of `handed`, which lies below `target`:
  // it and the siblings after it become the children, the rest goes.
  static void KeepFrom(Node* target, const Found& handed) {
    // If the target holds P with children a, b and c, and b is handed over, the target ends with b
    // and c, while P and a are destroyed. The kept items must be moved out before the assignment,
    // because it may destroy the parent they came from.
    std::vector<NodePtr> kept;
    for (std::size_t i = handed.index; i < handed.parent->children.size();
         ++i) {
      kept.push_back(std::move(handed.parent->children[i]));
    }
    // Cuts off the slots that the moves left null. This is needed when the parent survives for a
    // moment, and it also holds when the parent is the target itself.
    handed.parent->children.resize(handed.index);
    target->children = std::move(kept);
  }

  void ReleaseDetached() {
    // The first two handles are the stores, which stay until the end of the run. With three
    // handles the range below is 0 to 0 and selects index 2.
    if (w_.library.size() <= 2) return;
    const std::size_t h =
        2 + in_.ConsumeIntegralInRange<std::size_t>(0, w_.library.size() - 3);
    // An extra hold first: one Release must leave the item alive.
    Metadata* item = w_.library[h];
    // Create with an existing item answers the same pointer and adds a hold, so two releases are
    // now due.
    if (Metadata::Create(item) != item) std::abort();
    item->Release();
    if (std::strcmp(item->GetName(), w_.model[h]->name.c_str()) != 0) {
      Diverge("Create(p)", item->GetName(), w_.model[h]->name);
    }
    // Ends the fuzzer's own hold. Both entries are erased right after, so that the final release
    // loop does not meet this pointer again.
    item->Release();
    w_.library.erase(w_.library.begin() + static_cast<long>(h));
    w_.model.erase(w_.model.begin() + static_cast<long>(h));
  }

  // The child enumerator: each child's name and value into buffers of the
  // chosen sizes, or NextItem.
  void ChildWalk() {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const char* arg = PathArg(path, true);
    // Up to eight bytes are drawn ahead and reused in turn, as both sides must make the same
    // choice for the same child. With none left, each choice is 0.
    std::vector<std::uint8_t> choices = in_.ConsumeBytes<std::uint8_t>(8);
    Both(
        "child walk", Kind::kPlain, {"nowalk", "walk:"},
        [&] {
          // A null or unresolved path gives an empty walk, the bare prefix, and not a missing
          // enumerator.
          const Node* top =
              arg != nullptr ? Resolve(w_.model[h].get(), arg).item : nullptr;
          std::string answer = "walk:";
          if (top == nullptr) return answer;
          std::size_t i = 0;
          for (const NodePtr& child : top->children) {
            const std::uint8_t c =
                choices.empty() ? 0 : choices[i++ % choices.size()];
            answer += ChildStep(c, child->name, child->value);
          }
          return answer;
        },
        [&] {
          std::unique_ptr<ItemEnumerator> walk(
              w_.library[h]->CreateChildEnumerator(arg));
          // The failure covers the making of the enumerator only; the walk itself then runs
          // undisturbed.
          faults::Disarm();
          if (walk == nullptr) return std::string("nowalk");
          std::string answer = "walk:";
          for (std::size_t i = 0;; ++i) {
            const std::uint8_t c =
                choices.empty() ? 0 : choices[i % choices.size()];
            Buffer name;
            Buffer value;
            const unsigned sizes = c;
            const Metadata* item;
            // The lowest bit selects NextItem, which hands out the item itself; otherwise the name
            // and value are copied into buffers whose sizes come from the other bits.
            if ((c & 1) != 0) {
              item = walk->NextItem();
              if (item == nullptr) break;
              answer += "[" + std::string(item->GetName()) + "=" +
                        item->GetValue() + "]";
              continue;
            }
            item = walk->Next(name.bytes, NameSize(sizes), value.bytes,
                              ValueSize(sizes));
            if (item == nullptr) {
              // The call that reports the end must not write to the buffers.
              if (name.Seen() != Buffer().Seen()) return std::string("touched");
              break;
            }
            answer += "(" + name.Seen() + "|" + value.Seen() + ")";
          }
          // An enumerator that has reached its end must stay there when asked again.
          if (walk->NextItem() != nullptr) answer += "+more";
          return answer;
        });
  }

  static unsigned NameSize(unsigned c) {
    static const unsigned kSizes[] = {0, 1, 3, 8, 40, kBufferSize};
    // Choice 6 gives (6 >> 1) % 6 = 3 and so a size of 8. Size 0 and sizes shorter than the name
    // are included on purpose, to check the cut.
    return kSizes[(c >> 1) % 6];
  }
  static unsigned ValueSize(unsigned c) {
    static const unsigned kSizes[] = {0, 1, 2, 5, 17, 64, kBufferSize};
    return kSizes[(c >> 4) % 7];
  }

  static std::string ChildStep(std::uint8_t c, const std::string& name,
                               const std::string& value) {
    // The model's counterpart of one round in the library loop; both must decode the choice byte
    // and format the answer alike.
    if ((c & 1) != 0) return "[" + name + "=" + value + "]";
    Buffer n;
    Buffer v;
    Strcpyn(n.bytes, name, NameSize(c));
    Strcpyn(v.bytes, value, ValueSize(c));
    return "(" + n.Seen() + "|" + v.Seen() + ")";
  }

  // The value walks: Next in both forms with buffers of the chosen sizes,
  // then GetValueSize, GetKey and GetValue in their buffer forms.
  void ValueWalk(bool tree) {
    const std::size_t h = Handle();
    const std::string path = Path(w_.model[h].get());
    const char* arg = PathArg(path, true);
    std::vector<std::uint8_t> choices = in_.ConsumeBytes<std::uint8_t>(8);
    // The index wraps around, so a walk of any length has a choice for each item.
    auto choice = [&](std::size_t i) -> std::uint8_t {
      return choices.empty() ? 0 : choices[i % choices.size()];
    };
    Both(
        tree ? "tree walk" : "value walk", Kind::kPlain, {"nowalk", "walk:"},
        [&] {
          std::string base = arg != nullptr ? arg : "\\";
          while (base.size() > 1 && base.back() == '\\') base.pop_back();
          const Node* top = Resolve(w_.model[h].get(), base.c_str()).item;
          std::vector<std::pair<std::string, std::string>> items;
          // The tree walk reports items down to nine levels below its start, and the start itself
          // if it has a value. The value walk lists only the direct children that have one.
          if (top != nullptr && tree) TreeWalk(*top, base, 0, 9, &items);
          if (top != nullptr && !tree) {
            for (const NodePtr& child : top->children) {
              if (!child->value.empty())
                items.emplace_back(base + "\\" + child->name, child->value);
            }
          }
          std::string answer = "walk:";
          for (std::size_t i = 0; i < items.size(); ++i) {
            answer += WalkStep(choice(i), items[i].first, items[i].second);
          }
          return answer;
        },
        [&] {
          std::unique_ptr<PathEnumerator> walk(
              tree ? w_.library[h]->CreateTreeEnumerator(arg)
                   : w_.library[h]->CreateValueEnumerator(arg));
          if (walk == nullptr) return std::string("nowalk");
          std::string answer = "walk:";
          bool retried = false;
          // The index moves on only after an item was delivered, so a retry after a failed copy
          // uses the same choice byte and the same sizes.
          for (std::size_t i = 0;;) {
            const std::uint8_t c = choice(i);
            const Metadata* item;
            MetaString key("old key");
            MetaString value("old value");
            Buffer k;
            Buffer v;
            if ((c & 1) != 0) {
              item = walk->Next(key, value);
            } else {
              item = walk->Next(k.bytes, NameSize(c), v.bytes, ValueSize(c));
            }
            if (item == nullptr) {
              // A null answer, whether from the end or from a failed copy, must leave both strings
              // and both buffers as they were.
              if (key != "old key" || value != "old value" ||
                  k.Seen() != Buffer().Seen() || v.Seen() != Buffer().Seen()) {
                return std::string("touched on null");
              }
              // A failure to copy the texts: the next call gives the same
              // item again.
              if (faults::Triggered() && !retried) {
                faults::Disarm();
                // Allows a single retry; after it, a null answer is taken as the end of the walk.
                retried = true;
                continue;
              }
              break;
            }
            if ((c & 1) != 0) {
              answer += "{" + std::string(key.c_str()) + "=" + value.c_str();
            } else {
              answer += "{" + k.Seen() + "|" + v.Seen();
            }
            // The accessors read the same item.
            Buffer k2;
            Buffer v2;
            // Other shifts than in the Next call give the accessors sizes of their own, so a text
            // cut short there may be read whole here.
            const unsigned keySize = NameSize(c >> 3);
            const unsigned valueSize = ValueSize(c >> 2);
            const bool gotKey = walk->GetKey(keySize, k2.bytes);
            const bool gotValue = walk->GetValue(valueSize, v2.bytes);
            // A failed accessor may be called again for the same item without moving the walk, and
            // after the retry the buffers must hold the expected bytes.
            if ((!gotKey || !gotValue) && faults::Triggered()) {
              faults::Disarm();
              walk->GetKey(keySize, k2.bytes);
              walk->GetValue(valueSize, v2.bytes);
            }
            answer += "|" + std::to_string(walk->GetValueSize()) + "|" +
                      k2.Seen() + "|" + v2.Seen() + "}";
            ++i;
          }
          // After the end there is no further item and no current one, so the value size must read
          // 0.
          if (walk->Advance() != nullptr) answer += "+more";
          if (walk->GetValueSize() != 0) answer += "+current";
          return answer;
        });
  }

  static std::string WalkStep(std::uint8_t c, const std::string& key,
                              const std::string& value) {
    // Builds the expected text for one item. The size adds one for the terminating null: a value
    // of x gives 2.
    std::string answer;
    if ((c & 1) != 0) {
      answer = "{" + key + "=" + value;
    } else {
      Buffer k;
      Buffer v;
      Strcpyn(k.bytes, key, NameSize(c));
      Strcpyn(v.bytes, value, ValueSize(c));
      answer = "{" + k.Seen() + "|" + v.Seen();
    }
    Buffer k2;
    Buffer v2;
    Strcpyn(k2.bytes, key, NameSize(c >> 3));
    Strcpyn(v2.bytes, value, ValueSize(c >> 2));
    return answer + "|" + std::to_string(value.size() + 1) + "|" + k2.Seen() +
           "|" + v2.Seen() + "}";
  }

  // Merge of any held item (a store, a part of one, a detached item, even
  // one inside the destination) below a prefix.
  void MergeOp() {
    const std::size_t h = Handle();
    const std::size_t s = Handle();
    const std::string sourcePath = Path(w_.model[s].get());
    std::string prefix;
    // Besides real paths, this tries an empty prefix, which merges straight into the top, and a
    // relative one, which makes each destination path invalid.
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        prefix = "";
        break;
      case 1:
        prefix = "Rel";
        break;
      default:
        prefix = Path(w_.model[h].get());
        break;
    }
    // Checked after the input has been read and before anything changes. A merge of a tree into
    // itself can double it, so repeated merges would grow without bound.
    if (w_.Crowded()) return;
    const Metadata* librarySource = w_.library[s]->GetItem(sourcePath.c_str());
    const Node* modelSource =
        Resolve(w_.model[s].get(), sourcePath.c_str()).item;
    if (modelSource == nullptr) return;
    if (librarySource == nullptr) std::abort();
    Both(
        "Merge", Kind::kPartial, {"false"},
        [&] {
          std::vector<std::pair<std::string, std::string>> entries;
          // The entries are collected before the first write, because the source may lie inside
          // the destination and would otherwise change while it is walked. The source's own value
          // has the single backslash as its key, so with prefix \P it lands on P.
          TreeWalk(*modelSource, "\\", 0, 1 << 30, &entries);
          for (const auto& entry : entries) {
            const std::string destination = prefix + entry.first;
            Node* item = ModelAddItem(w_.model[h].get(), destination.c_str());
            // An invalid prefix fails at the first entry, while a source without any values gives
            // true whatever the prefix is.
            if (item == nullptr) return std::string("false");
            item->value = entry.second;
          }
          return std::string("true");
        },
        [&] {
          return std::string(w_.library[h]->Merge(prefix.c_str(), librarySource)
                                 ? "true"
                                 : "false");
        });
  }

  // Many children under one item at once, so that long sibling lists
  // (with names that differ only in case) come up often.
  void AddBatch() {
    const std::size_t h = Handle();
    const std::string parent = Path(w_.model[h].get());
    const int count = in_.ConsumeIntegralInRange<int>(1, 100);
    const std::uint8_t first = in_.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t step = in_.ConsumeIntegralInRange<std::uint8_t>(1, 7);
    if (w_.Crowded()) return;
    // These adds go straight to both sides without Both, so no failure strikes them and the
    // answers must agree each time.
    for (int i = 0; i < count; ++i) {
      const std::string path =
          parent + "\\" + PoolName(static_cast<std::uint8_t>(first + i * step));
      // Every fifth value, starting with the first, is empty, so long lists also hold items that
      // the walks must skip. When the name already exists this clears its earlier value.
      const std::string value = (i % 5 == 0) ? "" : std::to_string(i);
      Node* item = ModelAddItem(w_.model[h].get(), path.c_str());
      const bool done = w_.library[h]->AddValue(path.c_str(), value.c_str());
      if (done != (item != nullptr)) {
        Diverge("AddValue in a batch", done ? "true" : "false", path);
      }
      if (item != nullptr) item->value = value;
    }
  }

  // Holds on the stores themselves: Create(p) answers p and one Release
  // leaves it alive.
  void Holds() {
    const std::size_t h = Handle();
    Metadata* item = w_.library[h];
    // Tests the added hold on any handle, store or detached. Use of the item in later steps would
    // show if the release had ended its life.
    if (Metadata::Create(item) != item) std::abort();
    item->Release();
    Both(
        "Create(nullptr)", Kind::kPlain, {"null"},
        [] { return std::string("made"); },
        [] {
          Metadata* root = Metadata::Create(nullptr);
          if (root == nullptr) return std::string("null");
          // A fresh root must have no child, no sibling and an empty name; otherwise the answer
          // differs from the model's fixed one.
          const bool fresh = root->IsEmpty() && *root->GetName() == '\0';
          root->Release();
          return std::string(fresh ? "made" : "not empty");
        });
  }

  FuzzedDataProvider in_;
  World w_;
  // Set by one operation and consumed by the next that runs through Both, together with the two
  // fields after it.
  bool armed_ = false;
  unsigned long failAt_ = 0;
  faults::Mode failMode_ = faults::Mode::kNullOnce;
};

}  // namespace

// libFuzzer calls this once per input. A new Fuzz object each time means that no tree or armed
// request passes from one input to the next; only the statistics counters carry on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Fuzz(data, size).Run();
  return 0;
}
