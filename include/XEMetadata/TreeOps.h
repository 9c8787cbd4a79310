/// @file
/// Operations on whole trees over the store's interface, header-only: names
/// compared as the store compares them, children found and appended by exact
/// name, walks, copies and comparisons of subtrees, the pairing of two child
/// lists, and the escaping of names and values for people to read.
///
/// As with Conveniences.h (which includes this header), nothing here is part
/// of the library's binary interface: every function is inline and reaches
/// the store only through its virtual operations. Walks are iterative, so a
/// chain of any depth is safe. Needs C++17; the core headers stay C++11.
///
/// Items answered are borrowed: they belong to their tree. Out of memory:
/// any operation may throw std::bad_alloc (from its own texts and lists, or
/// from the store's path lookups); those that answer null or false when
/// memory runs out say so. Either way the tree is left as it was.
#ifndef XEMETADATA_TREE_OPS_H_
#define XEMETADATA_TREE_OPS_H_

#if __cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#error "XEMetadata/TreeOps.h needs C++17 (the core headers need C++11)"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "XEMetadata/Metadata.h"

namespace xemetadata {

// Names.

/// `c` with an ASCII capital letter turned lower-case, as the store compares
/// names; every other byte (UTF-8 included) as it is.
constexpr char FoldAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `name` folded byte by byte with FoldAscii: names the store takes for the
/// same have the same folded name, so it serves as a key in tables.
inline std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

/// True when the store takes `a` and `b` for the same name: equal once ASCII
/// letter case is folded.
inline bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

/// True when a path can reach a child of this name: not empty, without a
/// backslash (and without NUL, which no name holds). A store holds children
/// of any other name too; only walks and the functions below find them.
inline bool IsPathName(std::string_view name) noexcept {
  // One pass, no calls: loads ask this for every name, most of them short.
  for (const char c : name) {
    if (c == '\\' || c == '\0') return false;
  }
  return !name.empty();
}

// Implementation details of the tree operations.
namespace detail {

// `\name`, the path of a child named `name`: on the stack when it is short,
// as it is made for every item a load adds.
class ChildPath {
 public:
  explicit ChildPath(std::string_view name) {
    if (name.size() + 2 <= sizeof short_) {
      short_[0] = '\\';
      if (!name.empty()) std::memcpy(short_ + 1, name.data(), name.size());
      short_[name.size() + 1] = '\0';
      text_ = short_;
    } else {
      long_.reserve(name.size() + 1);
      long_ += '\\';
      long_ += name;
      text_ = long_.c_str();
    }
  }
  ChildPath(const ChildPath&) = delete;
  ChildPath& operator=(const ChildPath&) = delete;
  const char* c_str() const noexcept { return text_; }

 private:
  char short_[128];
  std::string long_;
  const char* text_;
};

// AddItem answered a new item when it is not the former last child and has
// no follower: an existing item is either the last child or has one.
inline bool IsNewLast(const Metadata* item, const Metadata* last) noexcept {
  return item != last && item->GetNext() == nullptr;
}

template <class Item>
Item* FindChildIn(Item& parent, std::string_view name) {
  if (IsPathName(name)) return parent.GetItem(detail::ChildPath(name).c_str());
  for (Metadata* child = parent.GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    if (SameName(child->GetName(), name)) return child;
  }
  return nullptr;
}

}  // namespace detail

// Children.

/// The last child of `parent` (borrowed), or null when it has none; walks
/// the list of children.
inline Metadata* LastChild(const Metadata& parent) noexcept {
  Metadata* last = nullptr;
  for (Metadata* c = parent.GetFirstChild(); c != nullptr; c = c->GetNext()) {
    last = c;
  }
  return last;
}

///@{
/// The first child of `parent` whose name meets `name` (SameName), or null.
/// A path name is looked up in the store's index; other names are scanned
/// for.
inline const Metadata* FindChild(const Metadata& parent,
                                 std::string_view name) {
  return detail::FindChildIn(parent, name);
}
inline Metadata* FindChild(Metadata& parent, std::string_view name) {
  return detail::FindChildIn(parent, name);
}
///@}

/// A path `\NAME` that names no child of `parent`, under which an item can
/// be made or singled out for a moment (NAME starts with the byte 0x01).
inline std::string UnusedChildPath(const Metadata& parent) {
  std::string path("\\\x01", 2);
  while (parent.GetItem(path.c_str()) != nullptr) path += '\x01';
  return path;
}

/// A new last child of `parent` named exactly `name` (borrowed, owned by
/// parent), also when a sibling's name meets it or no path can spell it.
/// Null, parent unchanged, when memory runs out or `name` holds a NUL byte.
/// `last`, when given, holds parent's last child (null for none) and is kept
/// up to date: that saves a lookup per call.
inline Metadata* AppendChild(Metadata& parent, std::string_view name,
                             Metadata** last = nullptr) {
  const bool path_name = IsPathName(name);
  if (!path_name && name.find('\0') != std::string_view::npos) return nullptr;
  if (path_name) {
    const detail::ChildPath path(name);
    if (last != nullptr) {
      Metadata* item = parent.AddItem(path.c_str());
      if (item == nullptr) return nullptr;
      if (detail::IsNewLast(item, *last)) return *last = item;
    } else if (parent.GetItem(path.c_str()) == nullptr) {
      return parent.AddItem(path.c_str());
    }
  }
  // AddItem would answer the sibling that has the name already, or cannot
  // spell the name at all: the item is made under a name no sibling has,
  // then renamed.
  const std::string exact(name);
  const std::string path = UnusedChildPath(parent);
  Metadata* item = parent.AddItem(path.c_str());
  if (item == nullptr) return nullptr;
  if (!item->SetName(exact.c_str())) {
    parent.DeleteItem(path.c_str());
    return nullptr;
  }
  if (last != nullptr) *last = item;
  return item;
}

/// As FindOrAppendChild for a caller that has the child's path at hand:
/// `path` is a backslash and a name a path can spell (IsPathName), and
/// `last` is required. Builders that add many items keep such paths in a
/// buffer of their own; this saves a copy per call.
inline Metadata* FindOrAppendChildAt(Metadata& parent, const char* path,
                                     bool* created, Metadata** last) {
  *created = false;
  Metadata* item = parent.AddItem(path);
  if (item == nullptr || !detail::IsNewLast(item, *last)) return item;
  *created = true;
  return *last = item;
}

/// The first child of `parent` whose name meets `name` (SameName) or, when
/// none does, a new last child named exactly `name` (borrowed); *created
/// (when given) says which. `last` as for AppendChild. Null, parent
/// unchanged, when memory runs out or `name` holds a NUL byte.
inline Metadata* FindOrAppendChild(Metadata& parent, std::string_view name,
                                   bool* created = nullptr,
                                   Metadata** last = nullptr) {
  if (created != nullptr) *created = false;
  Metadata* item = nullptr;
  if (IsPathName(name) && last != nullptr) {
    bool made = false;
    item = FindOrAppendChildAt(parent, detail::ChildPath(name).c_str(), &made,
                               last);
    if (item == nullptr || !made) return item;
  } else {
    item = FindChild(parent, name);
    if (item != nullptr) return item;
    item = AppendChild(parent, name, last);
    if (item == nullptr) return nullptr;
  }
  if (created != nullptr) *created = true;
  return item;
}

/// True when `item` has children and they are named exactly "0", "1",
/// "2", ... in list order: the shape a JSON array loads as, and the one a
/// JSON save writes as an array.
inline bool NamedLikeArray(const Metadata& item) noexcept {
  const Metadata* child = item.GetFirstChild();
  if (child == nullptr) return false;
  // The decimal digits of the next index, counted up in place.
  char digits[24] = {'0'};
  std::size_t size = 1;
  for (; child != nullptr; child = child->GetNext()) {
    const char* name = child->GetName();
    std::size_t k = 0;
    while (k < size && name[k] == digits[k]) ++k;
    if (k != size || name[size] != '\0') return false;
    std::size_t i = size;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) {
      ++digits[i - 1];
    } else {
      digits[size++] = '0';
      digits[0] = '1';
    }
  }
  return true;
}

/// Destroys `child`, a child of `parent`, with its subtree; siblings whose
/// names meet its name stay. False, nothing changed, when `child` is no
/// child of `parent` or memory ran out while singling it out.
inline bool RemoveChild(Metadata& parent, Metadata& child) {
  const std::string_view name = child.GetName();
  if (IsPathName(name)) {
    const detail::ChildPath path(name);
    if (parent.GetItem(path.c_str()) == &child) {
      return parent.DeleteItem(path.c_str());
    }
  }
  // A path cannot single the child out: it is renamed so that one can.
  const Metadata* c = parent.GetFirstChild();
  while (c != nullptr && c != &child) c = c->GetNext();
  if (c == nullptr) return false;
  const std::string path = UnusedChildPath(parent);
  if (!child.SetName(path.c_str() + 1)) return false;
  return parent.DeleteItem(path.c_str());
}

/// As FindOrAppendValue for a caller that has the child's path at hand, as
/// for FindOrAppendChildAt.
inline Metadata* FindOrAppendValueAt(Metadata& parent, const char* path,
                                     const char* value, bool* created,
                                     Metadata** last) {
  *created = false;
  if (!parent.AddValue(path, value)) return nullptr;
  // A new item is the new last child; otherwise the item of the name, which
  // took the value.
  Metadata* added =
      *last != nullptr ? (*last)->GetNext() : parent.GetFirstChild();
  if (added == nullptr) return parent.GetItem(path);
  *created = true;
  return *last = added;
}

/// The first child of `parent` whose name meets `name` (SameName), given the
/// value `value` (a NUL-terminated text), or, when none does, a new last
/// child named exactly `name` holding `value` (borrowed); *created (when
/// given) says which. `last` as for AppendChild. A new child with a path
/// name is made in one call (AddValue), its value in its own block: the
/// cheapest way to add an item without children when the caller knows that
/// no sibling has the name yet. Null, parent unchanged, when memory runs out
/// or `name` holds a NUL byte.
inline Metadata* FindOrAppendValue(Metadata& parent, std::string_view name,
                                   const char* value, bool* created = nullptr,
                                   Metadata** last = nullptr) {
  if (created != nullptr) *created = false;
  if (IsPathName(name) && last != nullptr) {
    bool made = false;
    Metadata* item = FindOrAppendValueAt(
        parent, detail::ChildPath(name).c_str(), value, &made, last);
    if (created != nullptr) *created = made;
    return item;
  }
  bool made = false;
  Metadata* item = FindOrAppendChild(parent, name, &made, last);
  if (item == nullptr) return nullptr;
  if (!item->SetValue(value)) {
    if (made) RemoveChild(parent, *item);
    if (made && last != nullptr) *last = LastChild(parent);
    return nullptr;
  }
  if (created != nullptr) *created = made;
  return item;
}

// Walks.

/// A walk over the items below a top item: each item before its children,
/// children in list order, never past the top's own siblings. It borrows the
/// tree, which must outlive it and must not change during the walk.
class ItemWalk {
 public:
  /// A walk below `top`; nothing is read before the first Next.
  explicit ItemWalk(const Metadata& top) noexcept : top_(&top) {}

  /// The next item (borrowed), or null at the end and ever after. Throws
  /// std::bad_alloc when the list of open levels cannot grow; the walk then
  /// stays where it was.
  const Metadata* Next() {
    if (current_ == nullptr) {
      if (started_) return nullptr;
      started_ = true;
      return current_ = top_->GetFirstChild();
    }
    if (const Metadata* child = current_->GetFirstChild()) {
      open_.push_back(current_);
      return current_ = child;
    }
    // Up to the nearest open level that has a next sibling.
    while (current_->GetNext() == nullptr && !open_.empty()) {
      current_ = open_.back();
      open_.pop_back();
    }
    return current_ = current_->GetNext();
  }

  /// The depth of the item Next answered last: 1 for the top's children.
  std::size_t depth() const noexcept { return open_.size() + 1; }

 private:
  const Metadata* top_;
  const Metadata* current_ = nullptr;
  bool started_ = false;
  std::vector<const Metadata*> open_;  // the current item's parents below top
};

/// Calls visit(item, depth) with every item below `top` (a const Metadata&,
/// depth 1 for top's children) in ItemWalk's order. The tree must not change
/// meanwhile.
template <class Visit>
void ForEachBelow(const Metadata& top, Visit&& visit) {
  ItemWalk walk(top);
  while (const Metadata* item = walk.Next()) visit(*item, walk.depth());
}

/// The number of items in `top`'s subtree, `top` included: 1 for an item
/// without children.
inline std::uint64_t CountItems(const Metadata& top) {
  std::uint64_t count = 1;
  ItemWalk walk(top);
  while (walk.Next() != nullptr) ++count;
  return count;
}

// Copies and comparisons.

/// True when `a` and `b` hold the same value and the same items below them:
/// names equal byte for byte, in the same order, with the same values, at
/// every depth. The two items' own names are not compared.
inline bool TreesEqual(const Metadata& a, const Metadata& b) {
  auto same_value = [](const Metadata& x, const Metadata& y) {
    return x.GetValueLength() == y.GetValueLength() &&
           std::memcmp(x.GetValue(), y.GetValue(), x.GetValueLength()) == 0;
  };
  if (!same_value(a, b)) return false;
  // Two trees are equal when their walks give the same names and values at
  // the same depths.
  ItemWalk walk_a(a);
  ItemWalk walk_b(b);
  for (;;) {
    const Metadata* x = walk_a.Next();
    const Metadata* y = walk_b.Next();
    if (x == nullptr || y == nullptr) return x == y;
    if (walk_a.depth() != walk_b.depth() ||
        std::strcmp(x->GetName(), y->GetName()) != 0 || !same_value(*x, *y)) {
      return false;
    }
  }
}

/// Gives `to` the value of `from` and a copy of every item below `from`:
/// names exactly (siblings of one name stay apart), values, order; from's
/// own name is not copied. False, `to` unchanged, when `to` has children or
/// lies below `from`, or when memory runs out. Never throws.
inline bool CopyTree(const Metadata& from, Metadata& to) {
  if (to.GetFirstChild() != nullptr) return false;
  if (&from == &to) return true;
  try {
    // copies[d] is the copy of the item at depth d of the walk (0: `to`),
    // lasts[d] its last child so far.
    std::vector<Metadata*> copies{&to};
    std::vector<Metadata*> lasts{nullptr};
    ItemWalk walk(from);
    bool copied = true;
    while (const Metadata* item = walk.Next()) {
      if (item == &to) {
        copied = false;
        break;
      }
      const std::size_t depth = walk.depth();
      copies.resize(depth);
      lasts.resize(depth);
      Metadata* copy =
          AppendChild(*copies.back(), item->GetName(), &lasts.back());
      if (copy == nullptr ||
          (item->GetValueLength() != 0 && !copy->SetValue(item->GetValue()))) {
        copied = false;
        break;
      }
      copies.push_back(copy);
      lasts.push_back(nullptr);
    }
    if (copied && to.SetValue(from.GetValue())) return true;
  } catch (const std::bad_alloc&) {
  }
  to.SetFirstChild(nullptr);  // only links: cannot fail
  return false;
}

// Pairing.

/// A child of one item and its partner among the children of another, null
/// when it has none (made by PairChildren).
struct ChildPair {
  const Metadata* a;  ///< The child of the first item.
  const Metadata* b;  ///< Its partner, or null.
};

/// The children of two items as PairChildren pairs them (all borrowed).
struct PairedChildren {
  /// Every child of the first item in list order, each with its partner.
  std::vector<ChildPair> pairs;
  /// The children of the second item that no child of the first took, in
  /// list order.
  std::vector<const Metadata*> only_b;
};

/// The children of `a` paired with those of `b` by name ignoring ASCII case
/// (SameName): the n-th child of a name in `a` with the n-th child of that
/// name in `b`. Throws std::bad_alloc when out of memory.
inline PairedChildren PairChildren(const Metadata& a, const Metadata& b) {
  PairedChildren paired;
  std::vector<const Metadata*> b_children;
  for (const Metadata* c = b.GetFirstChild(); c != nullptr; c = c->GetNext()) {
    b_children.push_back(c);
  }
  std::vector<bool> taken(b_children.size(), false);
  // Below this many children of b, a scan pairs faster than a table.
  constexpr std::size_t kScanLimit = 8;
  const bool scan = b_children.size() <= kScanLimit;
  // The places of each folded name among b's children, in order, and how
  // many of them a's children have taken so far.
  struct Places {
    std::vector<std::size_t> at;
    std::size_t used = 0;
  };
  std::unordered_map<std::string, Places> by_name;
  if (!scan) {
    for (std::size_t i = 0; i < b_children.size(); ++i) {
      by_name[FoldedName(b_children[i]->GetName())].at.push_back(i);
    }
  }
  for (const Metadata* c = a.GetFirstChild(); c != nullptr; c = c->GetNext()) {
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
    paired.pairs.push_back({c, partner});
  }
  for (std::size_t i = 0; i < b_children.size(); ++i) {
    if (!taken[i]) paired.only_b.push_back(b_children[i]);
  }
  return paired;
}

// Escaping for people to read.

/// What AppendEscaped escapes a text as.
enum class EscapeMode {
  kValue,  ///< A value: '=' stays as it is.
  kName,   ///< A name: '=' becomes `\=`, so that it ends no name.
};

/// Appends `bytes` to `*out` as people read texts and the native `.xem` form
/// holds them: printable ASCII as it is, `\\` for the backslash, `\t` `\n`
/// `\r`, `\xHH` (lower-case hex) for every other byte, and in kName mode `\=`
/// for '='. The result reads back to the same bytes.
inline void AppendEscaped(std::string_view bytes, EscapeMode mode,
                          std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool name = mode == EscapeMode::kName;
  std::size_t plain = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && !(name && c == '=')) continue;
    out->append(bytes.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '\\':
        out->append("\\\\");
        break;
      case '=':
        out->append("\\=");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      default:
        out->append("\\x");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
    }
  }
  out->append(bytes.data() + plain, bytes.size() - plain);
}

}  // namespace xemetadata

#endif  // XEMETADATA_TREE_OPS_H_
