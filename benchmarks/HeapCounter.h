// Counts the heap bytes that the store (through the helper allocator) and
// the peers (through operator new or their own hooks) hold, so that the
// memory workload compares the same measure for everyone: usable bytes of
// each live block as the C heap reports them.
#ifndef XEMETADATA_BENCHMARKS_HEAP_COUNTER_H_
#define XEMETADATA_BENCHMARKS_HEAP_COUNTER_H_

#include <cstddef>

namespace bench {

// Bytes currently held by blocks counted since the program started.
long long HeapBytes();

// malloc/free that keep HeapBytes() up to date, for libraries that take
// their own memory functions.
void* CountedMalloc(std::size_t size);
void CountedFree(void* block);

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_HEAP_COUNTER_H_
