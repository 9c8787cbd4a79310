// What the formats share inside the library: the loaded tree under
// construction, locations in the input, progress reports and error values.
#ifndef XEMETADATA_TEXT_INTERNAL_H_
#define XEMETADATA_TEXT_INTERNAL_H_

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SavedText.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/TreeOps.h"

namespace xemetadata {
namespace detail {

// The 1-based line and byte column of `offset` in `text`.
struct Location {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};
Location LocationOf(std::string_view text, std::size_t offset);

Error SyntaxError(Format format, std::string_view text, std::size_t offset,
                  std::string message);
Error OutOfMemory(Format format);
Error UsageError(Format format, std::string message);
Error UnsupportedError(Format format, std::string item, std::string message);

// Calls a progress callback at most about a hundred times a second. Tick is
// cheap enough to call for every item: it looks at the clock only every few
// thousand calls.
class Progress {
 public:
  // A save's progress may drain the text it makes (SavedText::Drain) at
  // each tick.
  Progress(const ProgressCallback& callback, std::uint64_t total,
           SavedText* drain = nullptr)
      : callback_(callback), total_(total), drain_(drain) {}
  void Tick(std::uint64_t done) {
    if (drain_ != nullptr) drain_->Drain();
    if (Due()) Report(done);
  }
  // Tick without the drain, for savers that still hold a place in the text
  // and drain it themselves where they hold none (drain()).
  void Count(std::uint64_t done) {
    if (Due()) Report(done);
  }
  SavedText* drain() const { return drain_; }
  // True every few thousand calls when a callback is set: for callers whose
  // count of work done costs something to find.
  bool Due() { return callback_ && ++calls_ % 4096 == 0; }
  // Calls back unless it did so less than 10 ms ago.
  void Report(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(10)) return;
    last_ = now;
    callback_(done, total_);
  }
  void Done() {
    if (callback_) callback_(total_, total_);
  }

 private:
  const ProgressCallback& callback_;
  std::uint64_t total_;
  SavedText* drain_;
  std::uint64_t calls_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// A child's name as a load adds it: the name and, when a path can name the
// child (IsPathName), that path: a backslash and the name, NUL-terminated.
struct ChildName {
  std::string_view name;
  const char* path = nullptr;
};

// The names of one item's children so far, as a load adds them: Unseen
// answers true when no earlier name can meet `name` (equal ignoring ASCII
// case), told from the length and the bytes at both ends and the middle
// with bit 0x20 set (which folds every capital onto its small letter, and a
// few other bytes onto others); names it mistakes for one another answer
// false, and the load looks for them in the store. 256 bits: items with a
// few dozen children are common, and with much fewer bits most of them would
// be set and every later name mistaken.
class NameFilter {
 public:
  bool Unseen(std::string_view name) {
    std::uint32_t hash = static_cast<std::uint32_t>(name.size());
    if (!name.empty()) {
      const auto at = [&name](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]) |
                                          0x20u);
      };
      hash = hash * 31 + at(0);
      hash = hash * 31 + at(name.size() - 1);
      hash = hash * 31 + at(name.size() / 2);
    }
    const std::uint32_t slot = hash * 0x9E3779B1u >> 24;
    std::uint64_t& word = bits_[slot >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (slot & 63);
    const bool unseen = (word & bit) == 0;
    word |= bit;
    return unseen;
  }

 private:
  std::uint64_t bits_[4] = {};
};

// Texts made NUL-terminated for the store in one block, reused from one item
// to the next: a load makes one for every name and value it adds.
class StoreText {
 public:
  // `text`, NUL-terminated; valid until the next call.
  const char* Set(std::string_view text) { return Put(0, text); }
  // The child name `name`, with its path when a path can name it; valid
  // until the next call.
  ChildName Name(std::string_view name) {
    const char* path = Put('\\', name);
    return {std::string_view(path + 1, name.size()),
            IsPathName(name) ? path : nullptr};
  }
  // The same for a name known to hold no backslash and no NUL.
  ChildName PlainName(std::string_view name) {
    const char* path = Put('\\', name);
    return {std::string_view(path + 1, name.size()),
            name.empty() ? nullptr : path};
  }

 private:
  const char* Put(char lead, std::string_view text) {
    const std::size_t size = text.size() + (lead != 0 ? 2 : 1);
    if (size > capacity_) {
      capacity_ = std::max(size, 2 * capacity_);
      data_.reset(new char[capacity_]);
    }
    char* at = data_.get();
    if (lead != 0) *at++ = lead;
    Copy(at, text.data(), text.size());
    at[text.size()] = '\0';
    return data_.get();
  }

  // memcpy, inline for the short texts most names and values are: two
  // copies that may overlap cover any size from half their width to it.
  static void Copy(char* to, const char* from, std::size_t size) {
    const auto pair = [&](auto word) {
      constexpr std::size_t kWidth = sizeof word;
      decltype(word) tail;
      std::memcpy(&word, from, kWidth);
      std::memcpy(&tail, from + size - kWidth, kWidth);
      std::memcpy(to, &word, kWidth);
      std::memcpy(to + size - kWidth, &tail, kWidth);
    };
    if (size >= 8) {
      if (size > 16) {
        std::memcpy(to, from, size);
      } else {
        pair(std::uint64_t{});
      }
    } else if (size >= 4) {
      pair(std::uint32_t{});
    } else if (size != 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// A fresh store with a holder item under which a load builds its tree, and
// the ways to add items to it. Every call may throw std::bad_alloc; a null
// answer means out of memory too.
class LoadedTree {
 public:
  LoadedTree() = default;
  ~LoadedTree();
  LoadedTree(const LoadedTree&) = delete;
  LoadedTree& operator=(const LoadedTree&) = delete;

  // Makes the store; false when out of memory.
  bool Init();
  // Starts again with an empty store; false when out of memory.
  bool Reset();
  // The item that stands for the load's target.
  Metadata* holder() const { return holder_; }
  // Set when the load gives the target a value (a top-level scalar).
  void set_has_value() { has_value_ = true; }
  bool has_value() const { return has_value_; }

  // The child of `parent` named `name` (compared ignoring ASCII case): the
  // existing one (*created false) or a new last child (*created true).
  // `*last` is parent's last child, kept up to date.
  Metadata* FindOrAdd(Metadata* parent, Metadata** last, const ChildName& name,
                      bool* created);
  // A new last child of `parent` named exactly `name`, even when a sibling
  // of that name exists already.
  Metadata* AddNew(Metadata* parent, Metadata** last, const ChildName& name);
  // The item of FindOrAdd, holding `value` (an existing one takes it): an
  // item without children is made with its value in one call.
  Metadata* FindOrAddValue(Metadata* parent, Metadata** last,
                           const ChildName& name, const char* value,
                           bool* created);
  // The item of AddNew, holding `value`. `distinct`: the caller knows that
  // no sibling's name meets `name` (array elements, say), as it is when
  // `parent` has no children yet; else the store is asked. The item is made
  // in one call whenever no sibling's name meets `name`.
  Metadata* AddNewValue(Metadata* parent, Metadata** last,
                        const ChildName& name, const char* value,
                        bool distinct);
  // The same for names the caller has no path for.
  Metadata* FindOrAdd(Metadata* parent, Metadata** last, std::string_view name,
                      bool* created) {
    return FindOrAdd(parent, last, names_.Name(name), created);
  }
  Metadata* AddNew(Metadata* parent, Metadata** last, std::string_view name) {
    return AddNew(parent, last, names_.Name(name));
  }
  Metadata* AddNewValue(Metadata* parent, Metadata** last,
                        std::string_view name, const char* value,
                        bool distinct) {
    return AddNewValue(parent, last, names_.Name(name), value, distinct);
  }
  // Says that children of an item were destroyed during the load, which
  // ends the shortcut for names a path cannot express (their table could
  // name destroyed items).
  void ForgetOddNames() {
    odd_names_.clear();
    odd_names_valid_ = false;
  }
  // Hands the holder (detached, owned by the caller) out of the store.
  Metadata* TakeHolder();
  // True when some siblings of the loaded tree have names that meet.
  bool has_duplicates() const { return has_duplicates_; }
  // The layout record the load fills, or null when none was asked for.
  LayoutRecord* layout() const { return layout_; }
  void set_layout(LayoutRecord* layout) { layout_ = layout; }
  // The names of the path the load builds toward (LoadOptions::only):
  // empty, everything is built. A format that does not prune ignores them.
  const std::vector<std::string_view>& only() const { return only_; }
  void set_only(std::vector<std::string_view> only) { only_ = std::move(only); }

 private:
  Handle store_;
  Metadata* holder_ = nullptr;
  bool has_value_ = false;
  bool has_duplicates_ = false;
  LayoutRecord* layout_ = nullptr;
  std::vector<std::string_view> only_;
  // Items named so that no path reaches them, by their parent and folded
  // name, so that finding them stays constant-time.
  std::unordered_map<std::string, Metadata*> odd_names_;
  bool odd_names_valid_ = true;
  StoreText names_;  // paths of the names callers give without one
};

// The names of a store path, as the store splits it: at backslashes, runs
// of them counting as one, none empty; the path ends at a NUL.
inline std::vector<std::string_view> PathNames(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while ((at = path.find_first_not_of('\\', at)) != std::string_view::npos) {
    const std::size_t end = std::min(path.find('\\', at), path.size());
    names.push_back(path.substr(at, end - at));
    at = end;
  }
  return names;
}

// What a load toward a path (LoadedTree::only) builds of one item's
// children: all of them; only the first whose name meets the path's name at
// the item's depth (the store's lookup takes the first), and what that child
// reaches; or none.
struct PathReach {
  enum Kind : std::uint8_t { kAll, kPath, kNone };
  Kind kind = kAll;
  bool matched = false;     // kPath: the child on the path has come
  std::uint32_t level = 0;  // kPath: the index in the path of its name

  // The reach of the item loaded into: all, or the path's first name.
  static PathReach Top(const std::vector<std::string_view>& path) {
    return {path.empty() ? kAll : kPath, false, 0};
  }
  // True while a child of a pruned item may still be built.
  bool Waiting() const { return kind == kPath && !matched; }
  // The reach of the next child, named `name`, noting a match; kNone when
  // that child is not built.
  PathReach Child(std::string_view name,
                  const std::vector<std::string_view>& path) {
    if (kind == kAll) return {};
    if (!Waiting() || !SameName(name, path[level])) return {kNone, false, 0};
    matched = true;
    const std::uint32_t next = level + 1;
    return {next == path.size() ? kAll : kPath, false, next};
  }
};

// A text read in pieces, for loads that need no more of it at a time than
// a line (INI). Next reads the next bytes into buffer[0, size) and says how
// many in *got: 0 at the end only.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual Result Next(char* buffer, std::size_t size, std::size_t* got) = 0;
  // The size of the whole text, for progress reports.
  virtual std::uint64_t size() const = 0;
};

// Moves the loaded tree into `target`: replaces its children or merges.
// Nothing changes unless it answers ok.
Result MoveIntoPlace(Metadata* target, LoadedTree* loaded, bool replace,
                     Format format);

// The item path used in save errors: `\` for the saved item, else each name
// escaped as EscapeText does, an empty name as "".
std::string ItemPath(const std::vector<const Metadata*>& items);

// The formats: JSON in json/ (what its files share in json/Json.h), INI in
// Ini.cpp, the native form in Xem.cpp. Loads build below loaded->holder();
// saves write the whole text to *out (appending); those into a SavedText
// drain it as they go.
Result LoadJson(std::string_view text, const LoadOptions& options,
                LoadedTree* loaded);
Result SaveJson(const Metadata* item, const SaveOptions& options,
                SavedText* out);
Result LoadIni(std::string_view text, const LoadOptions& options,
               LoadedTree* loaded);
// The same, the text read from `source` a few lines at a time; on an error
// the rest is read too, so that a failing read is the error, as when the
// whole text is read first. No layout record.
Result LoadIni(TextSource& source, const LoadOptions& options,
               LoadedTree* loaded);
Result SaveIni(const Metadata* item, const SaveOptions& options,
               std::string* out);
Result LoadXem(std::string_view text, const LoadOptions& options,
               LoadedTree* loaded);
Result SaveXem(const Metadata* item, const SaveOptions& options,
               SavedText* out);
// A load of the native form given its input part by part (a file read in
// parts, which is never held whole): each Take reads the whole lines of
// `text`, the bytes not taken before followed by new ones, all of them
// when `end`; *took: the bytes it read, which the next text leaves out.
// The input's length `size` is for progress. No layout record: its offsets
// would name bytes no longer held.
class XemParts {
 public:
  XemParts(std::uint64_t size, const LoadOptions& options, LoadedTree* loaded);
  ~XemParts();
  Result Take(std::string_view text, bool end, std::size_t* took);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_INTERNAL_H_
