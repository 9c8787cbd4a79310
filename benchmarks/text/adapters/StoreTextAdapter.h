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
  StoreTree() : root_(Metadata::Create(nullptr)) {}
  ~StoreTree() {
    if (root_ != nullptr) root_->Release();
  }
  StoreTree(const StoreTree&) = delete;
  StoreTree& operator=(const StoreTree&) = delete;
  Metadata* root() const { return root_; }

 private:
  Metadata* root_;
};

// A store with the layout record of the text loaded into it.
struct StoreTreeWithLayout : StoreTree {
  xemetadata::Layout layout;
};

template <xemetadata::Format kFormat>
struct StoreText {
  static constexpr bool kSameShape = true;
  using Tree = StoreTree;
  static const char* Name() { return "XEMetadata"; }
  // With `layout` not null the load keeps its record there.
  static bool Load(std::string_view text, Tree* tree, std::string* error,
                   xemetadata::Layout* layout = nullptr) {
    xemetadata::LoadOptions options;
    options.format = kFormat;
    options.layout = layout;
    const xemetadata::Result result =
        xemetadata::Load(tree->root(), text, options);
    if (!result) *error = result.error().ToString();
    return result.ok();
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
  // With `layout` not null the save writes the recorded text back.
  static std::size_t Save(const Tree& tree, std::string* error,
                          const xemetadata::Layout* layout = nullptr) {
    xemetadata::SaveOptions options;
    options.format = kFormat;
    options.layout = layout;
    std::string out;
    const xemetadata::Result result =
        xemetadata::Save(tree.root(), &out, options);
    if (!result) {
      *error = result.error().ToString();
      return 0;
    }
    return out.size();
  }
  static std::uint64_t Items(const Tree& tree) {
    return CountItems(tree.root());
  }
};

// Loads that keep the layout record, and saves that write it back.
template <xemetadata::Format kFormat>
struct StoreTextWithLayout {
  static constexpr bool kSameShape = true;
  using Tree = StoreTreeWithLayout;
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    return StoreText<kFormat>::Load(text, tree, error, &tree->layout);
  }
  static std::size_t Save(const Tree& tree, std::string* error) {
    return StoreText<kFormat>::Save(tree, error, &tree.layout);
  }
  static std::uint64_t Items(const Tree& tree) {
    return CountItems(tree.root());
  }
};

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_STORE_TEXT_ADAPTER_H_
