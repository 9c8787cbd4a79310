// What INI's loader, its writer and the save that writes a recorded INI
// text back share: the line syntax's small pieces, what a save refuses, and
// the kinds of layout entries the loader notes.
#ifndef XEMETADATA_TEXT_INI_H_
#define XEMETADATA_TEXT_INI_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace xemetadata {
namespace detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Why INI cannot hold a name as a key (in_path false) or in a section's
// path (in_path true); null when it can.
const char* IniBadName(std::string_view name, bool in_path);
// Why INI cannot hold a value; null when it can.
const char* IniBadValue(std::string_view value);

// Writes trees as INI: `key=value` lines, and a section `[A\B]` for every
// item with children. The plain save writes a whole tree with it; the save
// of a recorded text writes the lines of new items with it, in the text's
// own line ends and spacing.
class IniWriter {
 public:
  IniWriter(const SaveOptions& options, std::string* out);

  // The whole tree below `root`: its keys, then the sections below it in
  // pre-order, a blank line before each header.
  Result Write(const Metadata* root);

  // Where lines go from now on.
  void set_out(std::string* out) { out_ = out; }
  // The line end, the text before a key and between a key and its value.
  void set_style(std::string_view eol, std::string_view indent,
                 std::string_view separator) {
    eol_ = eol;
    indent_ = indent;
    separator_ = separator;
  }
  // Says whether text comes before what is written: a header then gets a
  // blank line before it even when out is empty.
  void set_at_start(bool at_start) { at_start_ = at_start; }

  // The section of path's last item (it has children) and those below it,
  // in pre-order; `path` runs from a child of the saved item down, and is
  // as it was after the call.
  Result Sections(std::vector<const Metadata*>* path);
  // A header for `path`.
  Result Header(const std::vector<const Metadata*>& path);
  // The key lines of `item`'s section (`path` leads to item): one for each
  // child with a value, without children, or sharing its name with a
  // sibling (ignoring case: `name=` then keeps a section's item ahead of
  // later keys of its name).
  Result Keys(const Metadata* item, std::vector<const Metadata*>* path);
  // One `key=value` line for `child` of path's last item.
  Result KeyLine(const Metadata* child, std::vector<const Metadata*>* path);

 private:
  struct Siblings {
    const Metadata* first = nullptr;
    std::size_t count = 0;
  };
  void FoldedSiblings(const Metadata* item);

  const SaveOptions& options_;
  std::string* out_;
  Progress* progress_ = nullptr;
  std::uint64_t done_ = 0;
  std::string_view eol_ = "\n";
  std::string_view indent_;
  std::string_view separator_ = "=";
  bool at_start_ = true;
  // The children of the item whose keys are written, by folded name.
  std::unordered_map<std::string, Siblings> sections_;
};

// The kinds of the layout entries of INI texts.
enum IniEntry : std::uint8_t {
  // A `key = value` line: the name and value spans are the key's and the
  // value's. It makes its item, or gives an item made before its value.
  kIniKey = 1,
  // A section header `[A\B]`: the name span is the path's last name, the
  // value span the header from `[` to `]`. It makes that item (the
  // section's) or opens it again (the name span then empty).
  kIniSection = 2,
  // A name on a header's path before the last one that made its item
  // there (`A` of `[A\B]` when no A was there before).
  kIniPathPart = 3,
};

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_INI_H_
