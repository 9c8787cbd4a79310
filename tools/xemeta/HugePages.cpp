#include "HugePages.h"

#include <cstdlib>  // first: it tells whether the C library is glibc
#include <cstring>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xemeta {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

constexpr off_t kLargeInput = off_t{16} << 20;

bool HasLargeFile(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    struct stat about;
    if (::stat(argv[i], &about) == 0 && S_ISREG(about.st_mode) &&
        about.st_size >= kLargeInput) {
      return true;
    }
  }
  return false;
}

}  // namespace

void RestartWithHugePagesForLargeInput(int argc, char** argv) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb")) {
    return;  // set by the user, or by the restart that brought us here
  }
  // Under valgrind the new image would run outside it.
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) {
    return;
  }
  if (!HasLargeFile(argc, argv)) return;
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = '\0';
  std::string value = "glibc.malloc.hugetlb=1";
  const std::string old_value = tunables != nullptr ? tunables : "";
  if (!old_value.empty()) value = old_value + ":" + value;
  if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  ::execv(self, argv);
  // Still here: go on as we are, with the environment as it was.
  if (tunables != nullptr) {
    ::setenv("GLIBC_TUNABLES", old_value.c_str(), 1);
  } else {
    ::unsetenv("GLIBC_TUNABLES");
  }
}

#else

void RestartWithHugePagesForLargeInput(int, char**) {}

#endif

}  // namespace xemeta
