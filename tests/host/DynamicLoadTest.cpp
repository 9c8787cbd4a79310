// A host that links neither library: it loads XEMetadata at run time,
// resolves Metadata::Create by its exported name, runs a typical request
// through the virtual interface only, and unloads the library again.
#include <gtest/gtest.h>

#include "XEMetadata/XEMetadata.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The exported name of the static member function Metadata::Create.
constexpr char kCreateSymbol[] = "_ZN8Metadata6CreateEPS_";

using CreateFunction = Metadata* (*)(Metadata*);

class Module {
 public:
  explicit Module(const char* file) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(file);
#else
    handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~Module() { Unload(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Loaded() const { return handle_ != nullptr; }

  CreateFunction Create() const {
#if defined(_WIN32)
    // Through void (*)(): the one function pointer type every other one may
    // be cast from and to without a warning.
    auto symbol =
        reinterpret_cast<void (*)()>(GetProcAddress(handle_, kCreateSymbol));
#else
    void* symbol = dlsym(handle_, kCreateSymbol);
#endif
    return reinterpret_cast<CreateFunction>(symbol);
  }

  // True when the library was unloaded without complaint.
  bool Unload() {
    if (handle_ == nullptr) return true;
#if defined(_WIN32)
    const bool ok = FreeLibrary(handle_) != 0;
#else
    const bool ok = dlclose(handle_) == 0;
#endif
    handle_ = nullptr;
    return ok;
  }

  // True while some part of the process still holds the library.
  static bool Resident(const char* file) {
#if defined(_WIN32)
    return GetModuleHandleA(file) != nullptr;
#else
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
  }

 private:
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

TEST(DynamicLoad, TypicalRequestThenCleanUnload) {
  const char* file = XEMETADATA_LIBRARY_FILE;
  ASSERT_FALSE(Module::Resident(file)) << "linked in, not loaded at run time";
  Module library(file);
  ASSERT_TRUE(library.Loaded()) << file;
  CreateFunction create = library.Create();
  ASSERT_NE(create, nullptr) << kCreateSymbol << " is not exported";

  Metadata* root = create(nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(create(root), root);  // a second hold on the same root
  root->Release();
  EXPECT_TRUE(root->IsEmpty());
  EXPECT_STREQ(root->GetName(), "");
  ASSERT_TRUE(root->AddValue("\\A\\B", "x"));
  EXPECT_STREQ(root->GetValue("\\a\\b"), "x");
  PathEnumerator* walk = root->CreateTreeEnumerator("\\A");
  ASSERT_NE(walk, nullptr);
  char key[16];
  char value[16];
  EXPECT_EQ(walk->Next(key, sizeof key, value, sizeof value),
            root->GetItem("\\A\\B"));
  EXPECT_STREQ(key, "\\A\\B");
  EXPECT_STREQ(value, "x");
  EXPECT_EQ(walk->Next(key, sizeof key, value, sizeof value), nullptr);
  delete walk;
  root->Release();

  EXPECT_TRUE(library.Unload());
  EXPECT_FALSE(Module::Resident(file)) << "still loaded after unloading";
}

}  // namespace
