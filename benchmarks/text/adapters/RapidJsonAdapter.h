// RapidJSON: DOM parse (its default pooled allocator over a counting
// malloc) and Writer.
#ifndef XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_RAPID_JSON_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_RAPID_JSON_ADAPTER_H_

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HeapPeak.h"

namespace textbench {

// RapidJSON's CrtAllocator, counted.
class CountedCrtAllocator {
 public:
  // Tells RapidJSON that blocks from this allocator have to be given back through Free.
  static const bool kNeedFree = true;
  void* Malloc(size_t size) { return size ? CountedMalloc(size) : nullptr; }
  void* Realloc(void* block, size_t, size_t size) {
    // A shrink to nothing frees the block and answers null, matching Malloc(0), so no zero-sized
    // request reaches the counting functions.
    if (size == 0) {
      CountedFree(block);
      return nullptr;
    }
    return CountedRealloc(block, size);
  }
  static void Free(void* block) { CountedFree(block); }
  // The allocator has no state, so any instance can free a block that another one obtained.
  bool operator==(const CountedCrtAllocator&) const { return true; }
  bool operator!=(const CountedCrtAllocator&) const { return false; }
};

// The pool's chunks and the parser's stack both draw on the counted allocator, so both show up in
// the count.
struct RapidJson {
  static constexpr bool kSameShape = true;
  using Tree = rapidjson::GenericDocument<
      rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountedCrtAllocator>,
      CountedCrtAllocator>;
  static const char* Name() { return "RapidJSON"; }
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    tree->Parse(text.data(), text.size());
    if (tree->HasParseError()) {
      *error = rapidjson::GetParseError_En(tree->GetParseError());
      return false;
    }
    return true;
  }
  static std::size_t Save(const Tree& tree, std::string*) {
    // The output buffer and the writer's nesting stack use the counted allocator as well; their
    // defaults would allocate outside the count.
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, CountedCrtAllocator>
        buffer;
    rapidjson::Writer<decltype(buffer), rapidjson::UTF8<>, rapidjson::UTF8<>,
                      CountedCrtAllocator>
        writer(buffer);
    tree.Accept(writer);
    return buffer.GetSize();
  }
  static std::uint64_t Items(const Tree& tree) {
    std::uint64_t count = 0;
    // The document is a value itself, so the walk starts from it without counting it. Scalars fall
    // through both tests below and add no further work.
    std::vector<const Tree::ValueType*> open{&tree};
    while (!open.empty()) {
      const Tree::ValueType* next = open.back();
      open.pop_back();
      if (next->IsObject()) {
        for (const auto& member : next->GetObject()) {
          ++count;
          open.push_back(&member.value);
        }
      } else if (next->IsArray()) {
        for (const auto& element : next->GetArray()) {
          ++count;
          open.push_back(&element);
        }
      }
    }
    return count;
  }
};

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_RAPID_JSON_ADAPTER_H_
