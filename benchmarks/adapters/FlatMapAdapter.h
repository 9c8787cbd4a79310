// The lower bound for get and put: one hash map from the ASCII-folded full
// path to the value. It has no tree, so listing children scans every key.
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
    map_[Fold(path)] = value;
  }
  const char* Get(const std::string& path) const {
    auto found = map_.find(Fold(path));
    return found != map_.end() ? found->second.c_str() : nullptr;
  }

  std::size_t Children(const std::string& path, std::size_t* sum) const {
    return Scan(path, true, false, sum);
  }
  std::size_t ValuedChildren(const std::string& path, std::size_t* sum) const {
    return Scan(path, true, true, sum);
  }
  std::size_t ValuedItems(const std::string& path, std::size_t* sum) const {
    return Scan(path, false, true, sum);
  }

  void MergeFrom(const std::string& prefix, const FlatMapAdapter& source) {
    const std::string base = Fold(prefix);
    for (const auto& entry : source.map_) {
      if (!entry.second.empty()) map_[base + entry.first] = entry.second;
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

  // Keys below `path`: direct children only, or the whole subtree.
  std::size_t Scan(const std::string& path, bool childrenOnly, bool valued,
                   std::size_t* sum) const {
    std::string base = Fold(path);
    if (base != "\\")
      base += '\\';
    else
      base.clear();
    std::size_t count = 0;
    for (const auto& entry : map_) {
      const std::string& key = entry.first;
      if (key.compare(0, base.size(), base) != 0) continue;
      if (childrenOnly && key.find('\\', base.size() + 1) != std::string::npos)
        continue;
      if (valued && entry.second.empty()) continue;
      *sum += key.size() + entry.second.size();
      ++count;
    }
    return count;
  }

  std::unordered_map<std::string, std::string> map_;
  mutable std::string scratch_;
};

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_FLAT_MAP_ADAPTER_H_
