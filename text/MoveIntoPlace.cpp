// Moving a loaded tree into its target.
//
// A load builds its tree in a fresh store; only when the whole input has
// been read does the tree move into the target. Replacing the children (or
// filling a target that has none) takes only link operations, which cannot
// fail: the holder is detached from the fresh store, made the target's only
// child, and then its own children are made the target's children, which
// destroys the holder alone. Its cost grows with the number of top-level
// items (the store indexes the new list of children), not with what lies
// below them.
//
// Merging into a target that has children runs in three phases. The plan
// pairs loaded items with the target's items that they meet by name and
// changes nothing. The preparation does everything that needs memory: it
// makes the top item of every loaded subtree that meets nothing as a new
// child of its target parent (with its name and value), detaches those
// subtrees from the fresh store, and then gives met items their loaded
// values. Should memory run out there, the new items are deleted and the old
// values put back, so the target is as before. The commit only links: each
// new item takes its loaded subtree's children with two SetFirstChild calls.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

namespace {

// Gives `into` the children of `from` (detached, owned by the caller, which
// is destroyed by it): two link operations, no memory.
void AdoptChildren(Metadata* into, Metadata* from) {
  into->SetFirstChild(from);
  into->SetFirstChild(from->GetFirstChild());
}

Result Replace(Metadata* target, LoadedTree* loaded, bool clear,
               Format format) {
  Metadata* holder = loaded->TakeHolder();
  if (holder == nullptr) return OutOfMemory(format);
  if (loaded->has_value() && !target->SetValue(holder->GetValue())) {
    holder->Release();
    return OutOfMemory(format);
  }
  if (holder->GetFirstChild() == nullptr) {
    if (clear) target->SetFirstChild(nullptr);
    holder->Release();
    return Result();
  }
  AdoptChildren(target, holder);
  return Result();
}

// The three phases of a merge; see the file's notes.
class Merger {
 public:
  Merger(Metadata* target, LoadedTree* loaded, Format format)
      : target_(target), loaded_(loaded), format_(format) {}
  ~Merger() { Undo(); }

  Result Run() {
    Plan();
    if (!Prepare()) {
      Undo();
      return OutOfMemory(format_);
    }
    Commit();
    return Result();
  }

 private:
  struct Add {
    Metadata* parent;  // in the target
    Metadata* from;    // loaded's parent in the fresh store
    Metadata* loaded;  // in the fresh store; detached once prepared
    Metadata* made = nullptr;
    bool detached = false;
  };
  struct Take {
    Metadata* item;  // in the target
    Metadata* loaded;
    std::string old_value;
    bool done = false;
  };

  // The first child of `parent` named like `loaded` that no earlier loaded
  // sibling met, or null.
  Metadata* Match(Metadata* parent, const Metadata* loaded) {
    const std::string_view name = loaded->GetName();
    // Loaded siblings meet one another only when the loaded tree has such
    // names; otherwise the first child of the name is free.
    const bool track = loaded_->has_duplicates();
    if (!IsPathName(name)) return MatchOdd(parent, name, track);
    path_.assign(1, '\\');
    path_.append(name);
    for (Metadata* child = parent->GetItem(path_.c_str()); child != nullptr;
         child = child->GetNext()) {
      if (!SameName(child->GetName(), name)) continue;
      if (!track) return child;
      if (met_.insert(child).second) return child;
    }
    return nullptr;
  }

  // As Match for names no path reaches: the parent's children of such
  // names are listed once, by folded name, so that many stay linear.
  Metadata* MatchOdd(Metadata* parent, std::string_view name, bool track) {
    auto [table, made] = odd_.try_emplace(parent);
    if (made) {
      for (Metadata* child = parent->GetFirstChild(); child != nullptr;
           child = child->GetNext()) {
        if (!IsPathName(child->GetName())) {
          table->second[FoldedName(child->GetName())].push_back(child);
        }
      }
    }
    auto found = table->second.find(FoldedName(name));
    if (found == table->second.end()) return nullptr;
    for (Metadata* child : found->second) {
      if (!track) return child;
      if (met_.insert(child).second) return child;
    }
    return nullptr;
  }

  static bool TakesValue(const Metadata* loaded) {
    return loaded->GetFirstChild() == nullptr || loaded->GetValueLength() != 0;
  }

  void Plan() {
    Metadata* holder = loaded_->holder();
    if (loaded_->has_value()) takes_.push_back({target_, holder, {}, false});
    std::vector<std::pair<Metadata*, Metadata*>> work{{target_, holder}};
    while (!work.empty()) {
      auto [parent, from] = work.back();
      work.pop_back();
      for (Metadata* child = from->GetFirstChild(); child != nullptr;
           child = child->GetNext()) {
        Metadata* met = Match(parent, child);
        if (met == nullptr) {
          adds_.push_back({parent, from, child, nullptr, false});
          continue;
        }
        if (TakesValue(child) &&
            std::strcmp(met->GetValue(), child->GetValue()) != 0) {
          takes_.push_back({met, child, {}, false});
        }
        if (child->GetFirstChild() != nullptr) work.emplace_back(met, child);
      }
    }
  }

  bool Prepare() {
    try {
      Metadata* last_parent = nullptr;
      Metadata* last = nullptr;
      for (Add& add : adds_) {
        if (add.parent != last_parent) {
          last_parent = add.parent;
          last = LastChild(*add.parent);
        }
        if (!Make(&add, &last)) return false;
        if (add.loaded->GetFirstChild() != nullptr && !Detach(&add)) {
          return false;
        }
      }
      for (Take& take : takes_) {
        take.old_value.assign(take.item->GetValue());
        if (!take.item->SetValue(take.loaded->GetValue())) return false;
        take.done = true;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Makes add's new item below its parent, named and valued as loaded.
  bool Make(Add* add, Metadata** last) {
    add->made = AppendChild(*add->parent, add->loaded->GetName(), last);
    if (add->made == nullptr) return false;
    return add->loaded->GetValueLength() == 0 ||
           add->made->SetValue(add->loaded->GetValue());
  }

  // Unlinks add's loaded subtree from the fresh store (renaming it there
  // when a path cannot single it out).
  bool Detach(Add* add) {
    Metadata* loaded = add->loaded;
    Metadata* from = add->from;
    path_ = UnusedChildPath(*from);
    if (!loaded->SetName(path_.c_str() + 1)) return false;
    if (from->DetachItem(path_.c_str()) != loaded) return false;
    add->detached = true;
    return true;
  }

  void Commit() {
    for (Add& add : adds_) {
      if (add.detached) {
        AdoptChildren(add.made, add.loaded);
        add.detached = false;
      }
      add.made = nullptr;
    }
    for (Take& take : takes_) take.done = false;
    adds_.clear();
    takes_.clear();
  }

  // Puts the target back as it was. Deleting needs no memory; putting a
  // value back, or singling out an item whose name meets a sibling's, may.
  void Undo() {
    for (auto take = takes_.rbegin(); take != takes_.rend(); ++take) {
      if (take->done) take->item->SetValue(take->old_value.c_str());
    }
    takes_.clear();
    for (auto add = adds_.rbegin(); add != adds_.rend(); ++add) {
      if (add->detached) add->loaded->Release();
      if (add->made == nullptr) continue;
      try {
        RemoveChild(*add->parent, *add->made);
      } catch (const std::bad_alloc&) {
      }
    }
    adds_.clear();
  }

  Metadata* target_;
  LoadedTree* loaded_;
  Format format_;
  std::vector<Add> adds_;
  std::vector<Take> takes_;
  std::unordered_set<const Metadata*> met_;
  std::unordered_map<const Metadata*,
                     std::unordered_map<std::string, std::vector<Metadata*>>>
      odd_;
  std::string path_;
};

}  // namespace

Result MoveIntoPlace(Metadata* target, LoadedTree* loaded, bool replace,
                     Format format) {
  try {
    if (replace || target->GetFirstChild() == nullptr) {
      return Replace(target, loaded, replace, format);
    }
    Merger merger(target, loaded, format);
    return merger.Run();
  } catch (const std::bad_alloc&) {
    return OutOfMemory(format);
  }
}

}  // namespace detail
}  // namespace xemetadata
