// Large inputs make trees of hundreds of megabytes, and the kernel's page
// faults on that memory take a good part of a command's time. glibc's
// malloc backs its memory with transparent huge pages when its tunable
// glibc.malloc.hugetlb=1 is set, which it reads only at start-up.
#ifndef XEMETA_HUGE_PAGES_H_
#define XEMETA_HUGE_PAGES_H_

namespace xemeta {

// When an argument names a regular file of at least 16 MB and the tunable is
// not set (by the user either: GLIBC_TUNABLES=glibc.malloc.hugetlb=0 keeps
// the default), starts the tool again in this process with the tunable set.
// Returns when that is not needed, not possible (not Linux with glibc, under
// valgrind) or fails.
void RestartWithHugePagesForLargeInput(int argc, char** argv);

}  // namespace xemeta

#endif  // XEMETA_HUGE_PAGES_H_
