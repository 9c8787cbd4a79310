// The store loaded and saved by the text-formats library, in one format.
#ifndef XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_STORE_TEXT_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_STORE_TEXT_ADAPTER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "TreeEntries.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/XEMetadata.h"

namespace textbench {

// A fresh store's root, released with the tree.
class StoreTree {
 public:
  // Create can answer null, which the destructor allows for; callers of root() get that null too.
  StoreTree() : root_(Metadata::Create(nullptr)) {}
  ~StoreTree() {
    if (root_ != nullptr) root_->Release();
  }
  // A copy would release the one hold a second time.
  StoreTree(const StoreTree&) = delete;
  StoreTree& operator=(const StoreTree&) = delete;
  Metadata* root() const { return root_; }

 private:
  Metadata* root_;
};

// A load or save of `root` with `layout` (null: none); the error's text
// in *error on failure.
inline bool LoadStoreText(Metadata* root, std::string_view text,
                          xemetadata::Format format, xemetadata::Layout* layout,
                          std::string* error) {
  xemetadata::LoadOptions options;
  options.format = format;
  options.layout = layout;
  const xemetadata::Result result = xemetadata::Load(root, text, options);
  if (!result) *error = result.error().ToString();
  return result.ok();
}
inline std::size_t SaveStoreText(const Metadata* root,
                                 xemetadata::Format format,
                                 const xemetadata::Layout* layout,
                                 std::string* error) {
  xemetadata::SaveOptions options;
  options.format = format;
  options.layout = layout;
  std::string out;
  const xemetadata::Result result = xemetadata::Save(root, &out, options);
  if (!result) {
    *error = result.error().ToString();
    return 0;
  }
  return out.size();
}

template <xemetadata::Format kFormat>
struct StoreText {
  static constexpr bool kSameShape = true;
  using Tree = StoreTree;
  static const char* Name() { return "XEMetadata"; }
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    return LoadStoreText(tree->root(), text, kFormat, nullptr, error);
  }
  static bool LoadFile(const std::string& path, Tree* tree,
                       std::string* error) {
    xemetadata::LoadOptions options;
    options.format = kFormat;
    const xemetadata::Result result =
        xemetadata::LoadFile(tree->root(), path, options);
    if (!result) *error = result.error().ToString();
    return result.ok();
  }
  static std::size_t Save(const Tree& tree, std::string* error) {
    return SaveStoreText(tree.root(), kFormat, nullptr, error);
  }
  static std::uint64_t Items(const Tree& tree) {
    return CountItems(tree.root());
  }
};

// A store and the layout record of the text it was loaded from.
struct RecordedStoreTree {
  StoreTree store;
  xemetadata::Layout layout;
};

// Loads that keep a layout record, and saves that write the recorded text
// back.
template <xemetadata::Format kFormat>
struct StoreTextWithLayout {
  static constexpr bool kSameShape = true;
  using Tree = RecordedStoreTree;
  static const char* Name() { return "XEMetadata-layout"; }
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    return LoadStoreText(tree->store.root(), text, kFormat, &tree->layout,
                         error);
  }
  static std::size_t Save(const Tree& tree, std::string* error) {
    return SaveStoreText(tree.store.root(), kFormat, &tree.layout, error);
  }
  static std::uint64_t Items(const Tree& tree) {
    return CountItems(tree.store.root());
  }
};

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_STORE_TEXT_ADAPTER_H_
