// nlohmann::json: parse and dump.
#ifndef XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_NLOHMANN_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_NLOHMANN_ADAPTER_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace textbench {

struct Nlohmann {
  static constexpr bool kSameShape = true;
  using Tree = nlohmann::json;
  static const char* Name() { return "nlohmann"; }
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    *tree = Tree::parse(text, nullptr, false);
    // With exceptions turned off, a syntax error comes back as a discarded value instead of a
    // throw.
    if (tree->is_discarded()) {
      *error = "nlohmann::json::parse failed";
      return false;
    }
    return true;
  }
  static std::size_t Save(const Tree& tree, std::string*) {
    // Dumps the whole text in memory and keeps just its length.
    return tree.dump().size();
  }
  static std::uint64_t Items(const Tree& tree) {
    std::uint64_t count = 0;
    std::vector<const Tree*> open{&tree};
    while (!open.empty()) {
      const Tree* next = open.back();
      open.pop_back();
      // Iterating a scalar in this library yields the scalar itself, so without this test the walk
      // would push the same value again and never end.
      if (!next->is_structured()) continue;
      for (const Tree& child : *next) {
        ++count;
        open.push_back(&child);
      }
    }
    return count;
  }
};

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_NLOHMANN_ADAPTER_H_
