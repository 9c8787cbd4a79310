// The lower bound for get and put: one hash map from the ASCII-folded full
// path to the value and the path as first written, which walks hand out as
// the store does. It has no tree, so listing children scans every key.
#ifndef XEMETADATA_BENCHMARKS_ADAPTERS_FLAT_MAP_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_ADAPTERS_FLAT_MAP_ADAPTER_H_

#include <cstddef>
#include <string>
#include <unordered_map>

#include "adapters/TextNumbers.h"

namespace bench {

class FlatMapAdapter : public TextTypedValues<FlatMapAdapter> {
 public:
  static const char* Name() { return "flat map"; }

  void Put(const std::string& path, const std::string& value) {
    Entry& entry = map_[Fold(path)];
    if (entry.path.empty()) entry.path = path;
    entry.value = value;
  }
  const char* Get(const std::string& path) const {
    auto found = map_.find(Fold(path));
    return found != map_.end() ? found->second.value.c_str() : nullptr;
  }

  // Every child of `path`; `sum` grows by the lengths of their paths and
  // values (no key is built: a child walk hands out items, not keys).
  std::size_t Children(const std::string& path, std::size_t* sum) const {
    const std::string base = Below(path);
    std::size_t count = 0;
    for (const auto& entry : map_) {
      const std::string& folded = entry.first;
      if (!IsBelow(folded, base, true)) continue;
      *sum += folded.size() + entry.second.value.size();
      ++count;
    }
    return count;
  }
  template <class Visit>
  std::size_t ValuedChildren(const std::string& path,
                             const Visit& visit) const {
    return Scan(path, true, visit);
  }
  template <class Visit>
  std::size_t ValuedItems(const std::string& path, const Visit& visit) const {
    return Scan(path, false, visit);
  }

  void MergeFrom(const std::string& prefix, const FlatMapAdapter& source) {
    const std::string base = Fold(prefix);
    for (const auto& entry : source.map_) {
      if (entry.second.value.empty()) continue;
      Entry& merged = map_[base + entry.first];
      if (merged.path.empty()) merged.path = prefix + entry.second.path;
      merged.value = entry.second.value;
    }
  }

 private:
  const std::string& Fold(const std::string& path) const {
    scratch_.assign(path);
    for (char& c : scratch_) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return scratch_;
  }

  // The folded prefix of the paths below `path`: "" for the root.
  std::string Below(const std::string& path) const {
    std::string base = Fold(path);
    if (base != "\\")
      base += '\\';
    else
      base.clear();
    return base;
  }
  // True when the folded path `key` is below the prefix `base` (a child of
  // it when `childOnly`).
  static bool IsBelow(const std::string& key, const std::string& base,
                      bool childOnly) {
    if (key.compare(0, base.size(), base) != 0) return false;
    return !childOnly || key.find('\\', base.size() + 1) == std::string::npos;
  }

  struct Entry {
    std::string path;  // as first written
    std::string value;
  };

  // Valued items below `path`, direct children only or the whole subtree:
  // visit(key, keySize, value, valueSize) for each, the key being `path`
  // followed by the rest of the item's path as written.
  template <class Visit>
  std::size_t Scan(const std::string& path, bool childrenOnly,
                   const Visit& visit) const {
    const std::string base = Below(path);
    const std::size_t kept = base.empty() ? 0 : base.size() - 1;
    std::size_t count = 0;
    std::string key;
    for (const auto& entry : map_) {
      if (!IsBelow(entry.first, base, childrenOnly)) continue;
      const std::string& value = entry.second.value;
      if (value.empty()) continue;
      key.assign(path).append(entry.second.path, kept, std::string::npos);
      visit(key.data(), key.size(), value.data(), value.size());
      ++count;
    }
    return count;
  }

  std::unordered_map<std::string, Entry> map_;
  mutable std::string scratch_;
};

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_FLAT_MAP_ADAPTER_H_
