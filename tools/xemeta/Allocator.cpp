// Built only when the tool allocates through mimalloc (CMakeLists.txt).
// Its segments go on large OS pages, an option mimalloc reads as it maps
// its first segment; setting it while the tool's statics are made, before
// main, puts nearly all of a run's memory there.
#include <mimalloc.h>

namespace {

const bool large_os_pages = (mi_option_enable(mi_option_large_os_pages), true);

}  // namespace
