// The typical request again, written with the C++17 conveniences: the
// handle releases the store, the ranges own and delete their enumerators,
// and running out of memory shows as std::bad_alloc.
#include "XEMetadata/Conveniences.h"

#include <cstdio>
#include <new>

int main() try {
  using namespace xemetadata;

  Handle store = Handle::NewStore();
  if (!store) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  store->AddValue("\\A\\B", "x");
  store->AddValue("\\A\\Port", 8080);
  store->AddValue("\\A\\Ratio", 0.25, false);

  // Typed reads: a default for a missing item, or an optional.
  std::printf("port %d, retries %d\n", ValueOr(store, "\\a\\port", 80),
              ValueOr(store, "\\A\\Retries", 3));
  if (auto ratio = Value<double>(store, "\\A\\Ratio")) {
    std::printf("ratio %g\n", *ratio);
  }

  // Every valued item below \A, children before parents.
  for (auto& [key, value] : TreeValues(store, "\\A")) {
    std::printf("walk: %s = %s\n", key.c_str(), value.c_str());
  }
  for (const Metadata& child : Children(store, "\\A")) {
    std::printf("child: %s\n", child.GetName());
  }

  // A copy of the handle is another hold on the same store.
  Handle shared = store;
  shared->AddValue("\\A\\B\\C", "y");
  std::printf("%s", Dump(store).c_str());
  return 0;  // both handles end their holds: the store is destroyed
} catch (const std::bad_alloc&) {
  std::fprintf(stderr, "out of memory\n");
  return 1;
}
