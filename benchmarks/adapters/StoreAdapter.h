// The store under test, driven through its public interface only.
#ifndef XEMETADATA_BENCHMARKS_ADAPTERS_STORE_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_ADAPTERS_STORE_ADAPTER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "XEMetadata/XEMetadata.h"

namespace bench {

// Owns one root for its whole life: created in the constructor, released in the destructor.
// Copying is deleted because two adapters holding the same root would each release it. The Put and
// Get methods carry the value's type in their names, while the type of the argument or out pointer
// selects the AddValue or GetValue overload.
class StoreAdapter {
 public:
  static const char* Name() { return "XEMetadata"; }

  StoreAdapter() : root_(Metadata::Create(nullptr)) {}
  ~StoreAdapter() { root_->Release(); }
  StoreAdapter(const StoreAdapter&) = delete;
  StoreAdapter& operator=(const StoreAdapter&) = delete;

  void Put(const std::string& path, const std::string& value) {
    root_->AddValue(path.c_str(), value.c_str());
  }
  const char* Get(const std::string& path) const {
    return root_->GetValue(path.c_str());
  }

  void PutInt(const std::string& path, int v) {
    root_->AddValue(path.c_str(), v);
  }
  void PutLong(const std::string& path, long v) {
    root_->AddValue(path.c_str(), v);
  }
  void PutDouble(const std::string& path, double v) {
    root_->AddValue(path.c_str(), v, false);
  }
  void PutBool(const std::string& path, bool v) {
    root_->AddValue(path.c_str(), v);
  }
  bool GetInt(const std::string& path, int* v) const {
    return root_->GetValue(path.c_str(), v);
  }
  bool GetLong(const std::string& path, long* v) const {
    return root_->GetValue(path.c_str(), v);
  }
  bool GetDouble(const std::string& path, double* v) const {
    return root_->GetValue(path.c_str(), v);
  }
  bool GetBool(const std::string& path, bool* v) const {
    return root_->GetValue(path.c_str(), v);
  }

  // Every child of `path`; `sum` grows by the lengths of their names.
  std::size_t Children(const std::string& path, std::size_t* sum) const {
    // The enumerator belongs to this call, and the unique_ptr deletes it on return. The loop adds
    // to *sum without clearing it, so the caller must set it first; one sum can then run over
    // several calls.
    std::unique_ptr<ItemEnumerator> walk(
        root_->CreateChildEnumerator(path.c_str()));
    std::size_t count = 0;
    while (const Metadata* item = walk->NextItem()) {
      *sum += std::strlen(item->GetName());
      ++count;
    }
    return count;
  }
  // The valued children, with key and value texts as a host reads them:
  // visit(key, keySize, value, valueSize) for each.
  template <class Visit>
  std::size_t ValuedChildren(const std::string& path,
                             const Visit& visit) const {
    // Drain only borrows the enumerator, so this unique_ptr has to outlive the call.
    std::unique_ptr<PathEnumerator> walk(
        root_->CreateValueEnumerator(path.c_str()));
    return Drain(walk.get(), visit);
  }
  // Every valued item of the subtree at `path`, with keys and values.
  template <class Visit>
  std::size_t ValuedItems(const std::string& path, const Visit& visit) const {
    std::unique_ptr<PathEnumerator> walk(
        root_->CreateTreeEnumerator(path.c_str()));
    return Drain(walk.get(), visit);
  }

  // The const on source covers only its pointer: Merge receives the same non-const root that
  // source itself works on.
  void MergeFrom(const std::string& prefix, const StoreAdapter& source) {
    root_->Merge(prefix.c_str(), source.root_);
  }

 private:
  // The shared loop of ValuedChildren and ValuedItems, which differ only in the enumerator they
  // pass. One key and one value string serve every step, so visit must copy whatever it wants to
  // keep beyond its call.
  template <class Visit>
  static std::size_t Drain(PathEnumerator* walk, const Visit& visit) {
    MetaString key;
    MetaString value;
    std::size_t count = 0;
    while (walk->Next(key, value) != nullptr) {
      visit(key.data(), key.size(), value.data(), value.size());
      ++count;
    }
    return count;
  }

  Metadata* root_;
};

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_STORE_ADAPTER_H_
