// A tree as a flat list of (parent, name, value) entries in document order,
// each entry after its parent: what the floor builds with the store's own
// calls, what the INI equivalent is made from, and what saved JSON is
// checked against. Texts live in one arena, each NUL-terminated; a name is
// kept behind a backslash so that it is also the path AddItem takes.
#ifndef XEMETADATA_BENCHMARKS_TEXT_TREE_ENTRIES_H_
#define XEMETADATA_BENCHMARKS_TEXT_TREE_ENTRIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Metadata;

namespace textbench {

class TreeEntries {
 public:
  struct Entry {
    std::uint32_t parent;  // index of the parent entry; entry 0 is the target
    std::uint32_t path;    // arena offset of "\name"
    std::uint32_t value;   // arena offset of the value
    bool plain;            // a path can name it: not empty, no backslash
    bool parent_of_some = false;  // some entry hangs below it
  };

  TreeEntries();

  // Entries of a JSON text, mapped as the text-formats library maps it
  // (members and elements "0", "1", ... in order, numbers as written,
  // TRUE/FALSE, null empty). False with *error set on malformed input.
  bool ParseJson(std::string_view text, std::string* error);

  // Appends an entry below `parent`; answers its index.
  std::uint32_t Add(std::uint32_t parent, std::string_view name,
                    std::string_view value);
  void SetValue(std::uint32_t index, std::string_view value);

  std::size_t size() const { return entries_.size(); }
  // Items below the target (entry 0 excluded).
  std::uint64_t items() const { return entries_.size() - 1; }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  const char* Path(const Entry& e) const { return arena_.data() + e.path; }
  const char* Name(const Entry& e) const { return Path(e) + 1; }
  const char* Value(const Entry& e) const { return arena_.data() + e.value; }

  // Same shape and texts, entry by entry.
  bool operator==(const TreeEntries& other) const;

  // Builds the tree below `target` with Metadata's own calls, each item
  // added below its already built parent by AddItem("\name"), then given
  // its value by SetValue. False when the store refused a call.
  bool Build(Metadata* target) const;
  // The same in the cheapest way the store offers (docs/HostGuide.md,
  // "Building large trees"): an item with a value and no children made with
  // it by AddValue("\name", value), the others as Build makes them. The
  // floor of every load.
  bool BuildValued(Metadata* target) const;

 private:
  std::uint32_t Text(std::string_view text, bool behind_backslash);
  bool Build(Metadata* target, bool valued) const;

  std::vector<Entry> entries_;
  std::string arena_;
};

// An INI-representable equivalent of `tree`: every item kept in place, with
// line breaks in names and values turned into spaces, leading and trailing
// white space trimmed, `=`, `[`, `]` and backslashes in names turned into
// `_`, a `_` before names starting with `;` or `#` and in place of empty
// names. The item count and shape stay those of the JSON tree.
TreeEntries IniEquivalent(const TreeEntries& tree);

// True when the subtrees below a and b (their values, and every item's
// name, value and order of children) are byte for byte the same; walks
// without recursion. With ini_order, b's children are taken in the order a
// reload of b's INI save gives: `key=value` items first, then items that
// only have a section. *where names the first difference.
bool SameTree(const Metadata* a, const Metadata* b, bool ini_order,
              std::string* where);
// Items below `item` (item excluded).
std::uint64_t CountItems(const Metadata* item);

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_TREE_ENTRIES_H_
