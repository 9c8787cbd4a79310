// A host's typical request, checked step by step; exits non-zero at the
// first step that does not answer as promised.
#include <cstdio>
#include <cstring>

#include "XEMetadata/XEMetadata.h"

static int Fail(const char* step) {
  std::fprintf(stderr, "host: %s failed\n", step);
  return 1;
}

int main() {
  Metadata* root = Metadata::Create(0);
  if (root == 0) return Fail("Create");
  if (!root->AddValue("\\A\\B", "x")) return Fail("AddValue");
  const char* text = root->GetValue("\\a\\b");
  if (text == 0 || std::strcmp(text, "x") != 0) return Fail("GetValue");

  PathEnumerator* walk = root->CreateTreeEnumerator("\\A");
  if (walk == 0) return Fail("CreateTreeEnumerator");
  char key[64];
  char value[64];
  if (walk->Next(key, sizeof key, value, sizeof value) == 0 ||
      std::strcmp(key, "\\A\\B") != 0 || std::strcmp(value, "x") != 0) {
    return Fail("first Next");
  }
  if (walk->Next(key, sizeof key, value, sizeof value) != 0) {
    return Fail("last Next");
  }
  delete walk;

  root->Release();
  std::printf("host: typical request answered\n");
  return 0;
}
