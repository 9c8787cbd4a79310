// Boost.PropertyTree's case-insensitive tree, with backslash paths.
#ifndef XEMETADATA_BENCHMARKS_ADAPTERS_IPTREE_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_ADAPTERS_IPTREE_ADAPTER_H_

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>

namespace bench {

class IptreeAdapter {
 public:
  static const char* Name() { return "iptree"; }

  void Put(const std::string& path, const std::string& value) {
    tree_.put(Path(path), value);
  }
  const char* Get(const std::string& path) const {
    auto child = tree_.get_child_optional(Path(path));
    return child ? child->data().c_str() : nullptr;
  }

  void PutInt(const std::string& path, int v) { tree_.put(Path(path), v); }
  void PutLong(const std::string& path, long v) { tree_.put(Path(path), v); }
  void PutDouble(const std::string& path, double v) {
    tree_.put(Path(path), v);
  }
  void PutBool(const std::string& path, bool v) { tree_.put(Path(path), v); }
  bool GetInt(const std::string& path, int* v) const { return Read(path, v); }
  bool GetLong(const std::string& path, long* v) const { return Read(path, v); }
  bool GetDouble(const std::string& path, double* v) const {
    return Read(path, v);
  }
  bool GetBool(const std::string& path, bool* v) const { return Read(path, v); }

  std::size_t Children(const std::string& path, std::size_t* sum) const {
    auto level = tree_.get_child_optional(Path(path));
    if (!level) return 0;
    std::size_t count = 0;
    for (const auto& child : *level) {
      *sum += child.first.size();
      ++count;
    }
    return count;
  }
  // visit(key, keySize, value, valueSize) for each valued child; a key is
  // `path`, a backslash and the name, as the store writes it.
  template <class Visit>
  std::size_t ValuedChildren(const std::string& path,
                             const Visit& visit) const {
    auto level = tree_.get_child_optional(Path(path));
    if (!level) return 0;
    std::size_t count = 0;
    std::string key;
    for (const auto& child : *level) {
      const std::string& value = child.second.data();
      if (value.empty()) continue;
      key.assign(path).append("\\").append(child.first);
      visit(key.data(), key.size(), value.data(), value.size());
      ++count;
    }
    return count;
  }
  // visit for each valued item of the subtree at `path`, keys grown from
  // `path` itself: from the root they begin with two backslashes, as the
  // store's do.
  template <class Visit>
  std::size_t ValuedItems(const std::string& path, const Visit& visit) const {
    const boost::property_tree::iptree* start = &tree_;
    if (path != "\\") {
      auto found = tree_.get_child_optional(Path(path));
      if (!found) return 0;
      start = &*found;
    }
    std::size_t count = 0;
    std::string key = path;
    Walk(*start, &key, [&](const std::string& k, const std::string& v) {
      visit(k.data(), k.size(), v.data(), v.size());
      ++count;
    });
    return count;
  }

  // No merge of its own: every valued item is put again by path.
  void MergeFrom(const std::string& prefix, const IptreeAdapter& source) {
    std::string key = prefix;
    Walk(source.tree_, &key, [&](const std::string& k, const std::string& v) {
      tree_.put(Path(k), v);
    });
  }

 private:
  using Tree = boost::property_tree::iptree;

  static Tree::path_type Path(const std::string& path) {
    return Tree::path_type(path.substr(1), '\\');
  }

  template <class T>
  bool Read(const std::string& path, T* v) const {
    boost::optional<T> value = tree_.get_optional<T>(Path(path));
    if (!value) return false;
    *v = *value;
    return true;
  }

  // Valued items after their children, keys grown from *key.
  template <class Visit>
  static void Walk(const Tree& item, std::string* key, const Visit& visit) {
    const std::size_t length = key->size();
    for (const auto& child : item) {
      key->append("\\").append(child.first);
      Walk(child.second, key, visit);
      key->resize(length);
    }
    if (!item.data().empty()) visit(*key, item.data());
  }

  Tree tree_;
};

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_IPTREE_ADAPTER_H_
