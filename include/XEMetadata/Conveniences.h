/// @file
/// C++17 conveniences over the store's interfaces, header-only: an owning
/// handle, owning enumerator pointers, range adaptors over the three walks,
/// typed reads with a default or as std::optional, and a text dump. It
/// includes XEMetadata/TreeOps.h, the operations on whole trees.
///
/// Nothing here is part of the library's binary interface: every function is
/// inline and reaches the store only through Metadata::Create and the virtual
/// operations. The core headers stay C++11; only this one needs C++17.
///
/// Out of memory: the range adaptors throw std::bad_alloc, both when the
/// enumerator cannot be made and when a step cannot copy its texts, so a
/// failed walk never looks like a short or empty one. Path lookups may throw
/// std::bad_alloc as the operations they call do; nothing leaks either way.
#ifndef XEMETADATA_CONVENIENCES_H_
#define XEMETADATA_CONVENIENCES_H_

#if __cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#error "XEMetadata/Conveniences.h needs C++17 (the core headers need C++11)"
#endif

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "XEMetadata/TreeOps.h"
#include "XEMetadata/XEMetadata.h"

/// The C++17 conveniences; see XEMetadata/Conveniences.h.
namespace xemetadata {

/// Owns one hold on a store's root or on a detached item and ends it with
/// Release on scope exit. Copying takes another hold (Metadata::Create(p));
/// moving transfers the hold. Never give it an item that lies in a tree.
class Handle {
 public:
  /// An empty handle.
  Handle() noexcept = default;

  /// The root of a new, empty store; an empty handle when out of memory.
  static Handle NewStore() noexcept { return Adopt(Metadata::Create(nullptr)); }
  /// Takes over a hold the caller already has (a new root, a DetachItem
  /// result); null gives an empty handle.
  static Handle Adopt(Metadata* item) noexcept {
    Handle handle;
    handle.item_ = item;
    return handle;
  }
  /// Takes one more hold on item with Metadata::Create(item).
  static Handle Share(Metadata* item) noexcept {
    return Adopt(item != nullptr ? Metadata::Create(item) : nullptr);
  }

  /// Another hold on the same item (none when other is empty).
  Handle(const Handle& other) noexcept : Handle(Share(other.item_)) {}
  /// Takes other's hold; other becomes empty.
  Handle(Handle&& other) noexcept
      : item_(std::exchange(other.item_, nullptr)) {}
  /// Ends this hold and takes a copy or the moved hold of other.
  Handle& operator=(Handle other) noexcept {
    swap(other);
    return *this;
  }
  /// Ends the hold, if any.
  ~Handle() { reset(); }

  /// Exchanges the holds of two handles.
  void swap(Handle& other) noexcept { std::swap(item_, other.item_); }
  /// Ends the hold now; the handle becomes empty.
  void reset() noexcept {
    if (item_ != nullptr) std::exchange(item_, nullptr)->Release();
  }
  /// Gives the hold to the caller, who must Release it; the handle becomes
  /// empty.
  Metadata* release() noexcept { return std::exchange(item_, nullptr); }

  /// The held item (borrowed), or null.
  Metadata* get() const noexcept { return item_; }
  /// The held item; the handle must not be empty.
  Metadata& operator*() const noexcept { return *item_; }
  /// The held item; the handle must not be empty.
  Metadata* operator->() const noexcept { return item_; }
  /// True when the handle holds an item.
  explicit operator bool() const noexcept { return item_ != nullptr; }
  /// The held item, so a handle passes where a Metadata& is taken; the
  /// handle must not be empty.
  operator Metadata&() const noexcept { return *item_; }

 private:
  Metadata* item_ = nullptr;
};

/// An owned child enumerator. The default deleter is the right one: the
/// virtual destructor runs and the memory goes back to the helper library.
using ItemEnumeratorPtr = std::unique_ptr<ItemEnumerator>;
/// An owned tree or valued-children enumerator (deleted as ItemEnumeratorPtr).
using PathEnumeratorPtr = std::unique_ptr<PathEnumerator>;

/// Owns CreateChildEnumerator(path); null when out of memory.
inline ItemEnumeratorPtr MakeChildEnumerator(const Metadata& item,
                                             const char* path) {
  return ItemEnumeratorPtr(item.CreateChildEnumerator(path));
}
/// Owns CreateTreeEnumerator(path); null when out of memory.
inline PathEnumeratorPtr MakeTreeEnumerator(const Metadata& item,
                                            const char* path) {
  return PathEnumeratorPtr(item.CreateTreeEnumerator(path));
}
/// Owns CreateValueEnumerator(path); null when out of memory.
inline PathEnumeratorPtr MakeValueEnumerator(const Metadata& item,
                                             const char* path) {
  return PathEnumeratorPtr(item.CreateValueEnumerator(path));
}

/// Implementation details of the conveniences.
namespace detail {

// The input iterator of a range: a view of the range's current entry. All
// iterators of one range share its state; the end iterator has no range.
template <class Range>
class WalkIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename Range::Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = const value_type&;

  WalkIterator() noexcept = default;
  explicit WalkIterator(Range* range) noexcept : range_(range) {}
  reference operator*() const noexcept { return range_->Current(); }
  pointer operator->() const noexcept { return &range_->Current(); }
  WalkIterator& operator++() {
    range_->Step();
    return *this;
  }
  friend bool operator==(const WalkIterator& a,
                         const WalkIterator& b) noexcept {
    return a.AtEnd() == b.AtEnd();
  }
  friend bool operator!=(const WalkIterator& a,
                         const WalkIterator& b) noexcept {
    return !(a == b);
  }

 private:
  bool AtEnd() const noexcept { return range_ == nullptr || range_->AtEnd(); }
  Range* range_ = nullptr;
};

}  // namespace detail

/// One valued item of a walk: its key (full path) and its value.
struct KeyValue {
  MetaString key;    ///< The item's key, as the enumerator builds it.
  MetaString value;  ///< The item's value.
};

/// A single-pass range over a path enumerator's valued items; made by
/// TreeValues and ValuedChildren. It borrows the store, which must outlive
/// it and must not change while it is walked.
class PathRange {
 public:
  /// The entries the range hands out.
  using Entry = KeyValue;
  /// Input iterator over the walk; all iterators of a range share its state.
  /// Its increment throws std::bad_alloc when a step's texts cannot be copied.
  using iterator = detail::WalkIterator<PathRange>;

  /// Takes an enumerator; throws std::bad_alloc when it is null (the factory
  /// ran out of memory).
  explicit PathRange(PathEnumeratorPtr walk) : walk_(std::move(walk)) {
    if (walk_ == nullptr) throw std::bad_alloc();
  }

  /// The first valued item (the range is single-pass: later calls resume).
  iterator begin() {
    if (!started_) {
      started_ = true;
      Step();
    }
    return iterator(this);
  }
  /// The end of the walk.
  iterator end() noexcept { return iterator(); }
  /// The item of the current entry (borrowed), or null at the end.
  const Metadata* item() const noexcept { return current_; }

 private:
  friend iterator;
  const KeyValue& Current() const noexcept { return entry_; }
  bool AtEnd() const noexcept { return current_ == nullptr; }
  void Step() {
    current_ = walk_->Next(entry_.key, entry_.value);
    // A null answer with a current item left means the texts did not fit.
    if (current_ == nullptr && walk_->GetValueSize() != 0) {
      throw std::bad_alloc();
    }
  }

  PathEnumeratorPtr walk_;
  KeyValue entry_;
  const Metadata* current_ = nullptr;
  bool started_ = false;
};

/// A single-pass range over the children of an item; made by Children. It
/// borrows the store, which must outlive it and keep the items ahead of it.
class ChildRange {
 public:
  /// The entries the range hands out.
  using Entry = Metadata;
  /// Input iterator over the children; all iterators share the range's state.
  using iterator = detail::WalkIterator<ChildRange>;

  /// Takes an enumerator; throws std::bad_alloc when it is null (the factory
  /// ran out of memory).
  explicit ChildRange(ItemEnumeratorPtr walk) : walk_(std::move(walk)) {
    if (walk_ == nullptr) throw std::bad_alloc();
  }

  /// The first child (the range is single-pass: later calls resume).
  iterator begin() noexcept {
    if (!started_) {
      started_ = true;
      Step();
    }
    return iterator(this);
  }
  /// The end of the walk.
  iterator end() noexcept { return iterator(); }

 private:
  friend iterator;
  const Metadata& Current() const noexcept { return *current_; }
  bool AtEnd() const noexcept { return current_ == nullptr; }
  void Step() noexcept { current_ = walk_->NextItem(); }

  ItemEnumeratorPtr walk_;
  const Metadata* current_ = nullptr;
  bool started_ = false;
};

/// Every valued item of the subtree at path, each after its children, as
/// (key, value); throws std::bad_alloc when out of memory.
inline PathRange TreeValues(const Metadata& item, const char* path) {
  return PathRange(MakeTreeEnumerator(item, path));
}
/// The valued children of the item at path, in list order, as (key, value);
/// throws std::bad_alloc when out of memory.
inline PathRange ValuedChildren(const Metadata& item, const char* path) {
  return PathRange(MakeValueEnumerator(item, path));
}
/// Every child of the item at path, in list order; throws std::bad_alloc
/// when out of memory.
inline ChildRange Children(const Metadata& item, const char* path) {
  return ChildRange(MakeChildEnumerator(item, path));
}

/// True for the types the store reads a value as (and std::string).
template <class T>
inline constexpr bool kReadable =
    std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned int> ||
    std::is_same_v<T, bool> || std::is_same_v<T, short> ||
    std::is_same_v<T, int> || std::is_same_v<T, long> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string>;

/// The value at path as T (a type of kReadable); nullopt when no item is
/// there or its text does not read as a T.
template <class T>
std::optional<T> Value(const Metadata& item, const char* path) {
  static_assert(kReadable<T>,
                "the store reads unsigned long, unsigned int, bool, short, "
                "int, long, double and std::string");
  if constexpr (std::is_same_v<T, std::string>) {
    const char* text = item.GetValue(path);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
  } else {
    T out{};
    if (!item.GetValue(path, &out)) return std::nullopt;
    return out;
  }
}

/// The value at path as T, or fallback when Value<T> answers nullopt.
template <class T>
T ValueOr(const Metadata& item, const char* path, T fallback) {
  std::optional<T> value = Value<T>(item, path);
  return value ? *std::move(value) : std::move(fallback);
}

/// The text at path (borrowed until it changes), or fallback when no item is
/// there.
inline const char* ValueOr(const Metadata& item, const char* path,
                           const char* fallback) {
  const char* text = item.GetValue(path);
  return text != nullptr ? text : fallback;
}

namespace detail {

inline void AppendLine(std::string& out, std::size_t depth,
                       const Metadata& item) {
  out.append(2 * depth, ' ');
  const char* name = item.GetName();
  if (*name == '\0') {
    out += "\"\"";
  } else {
    AppendEscaped(name, EscapeMode::kName, &out);
  }
  const char* value = item.GetValue();
  if (*value != '\0') {
    out += " = ";
    AppendEscaped(value, EscapeMode::kValue, &out);
  }
  out += '\n';
}

}  // namespace detail

/// A text of top and every item below it for debugging: a line per item in
/// tree order, two spaces of indent a level, "name = value" ("name" alone
/// when the value is empty, "" for an empty name). Names and values are
/// escaped by AppendEscaped, as EscapeText and `.xem` files show them.
inline std::string Dump(const Metadata& top) {
  std::string out;
  detail::AppendLine(out, 0, top);
  ForEachBelow(top, [&out](const Metadata& item, std::size_t depth) {
    detail::AppendLine(out, depth, item);
  });
  return out;
}

/// Dump of the item at path; "" when no item is there.
inline std::string Dump(const Metadata& item, const char* path) {
  const Metadata* top = item.GetItem(path);
  return top != nullptr ? Dump(*top) : std::string();
}

}  // namespace xemetadata

#endif  // XEMETADATA_CONVENIENCES_H_
