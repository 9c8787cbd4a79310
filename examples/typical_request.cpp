// A host's typical request: create a store, add a value by path, read it
// back in another letter case, walk the subtree, merge it elsewhere, release.
#include <cstdio>

#include "XEMetadata/XEMetadata.h"

int main() {
  // 1. A new store: its root has an empty name and value.
  Metadata* root = Metadata::Create(nullptr);
  if (root == nullptr) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }

  // 2. \A\B = x: both items are created on the way.
  if (!root->AddValue("\\A\\B", "x")) {
    std::fprintf(stderr, "AddValue failed\n");
    root->Release();
    return 1;
  }
  std::printf("AddValue \\A\\B = x\n");

  // 3. Names compare ignoring case: \a\b is the same item.
  const char* text = root->GetValue("\\a\\b");
  std::printf("GetValue \\a\\b -> %s\n", text != nullptr ? text : "(none)");

  // 4. Walk every valued item below \A; the host owns the enumerator.
  PathEnumerator* walk = root->CreateTreeEnumerator("\\A");
  if (walk != nullptr) {
    char key[256];
    char value[256];
    while (walk->Next(key, sizeof key, value, sizeof value) != nullptr) {
      std::printf("walk: %s = %s\n", key, value);
    }
    delete walk;
  }

  // A merge copies every valued item of a tree below a prefix.
  Metadata* copy = Metadata::Create(nullptr);
  if (copy != nullptr && copy->Merge("\\Backup", root)) {
    std::printf("merged: \\Backup\\A\\B = %s\n",
                copy->GetValue("\\backup\\a\\b"));
  }
  if (copy != nullptr) copy->Release();

  // 5. The last hold ends: the root, A and B are destroyed.
  root->Release();
  std::printf("released\n");
  return 0;
}
