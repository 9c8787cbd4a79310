// Counts the heap bytes that the store (through the helper allocator) and
// every other party (through operator new, or the counting malloc below for
// libraries that take their own memory functions) hold, and the highest
// count since the last ResetPeak, so that a load's peak can be set against
// the tree it leaves. Bytes are usable bytes of each live block as the C
// heap reports them. Single-threaded, as the benchmarks are.
#ifndef XEMETADATA_BENCHMARKS_TEXT_HEAP_PEAK_H_
#define XEMETADATA_BENCHMARKS_TEXT_HEAP_PEAK_H_

#include <cstddef>

namespace textbench {

// Bytes currently held by counted blocks.
long long HeapBytes();
// The highest HeapBytes() since the last ResetPeak (or the start).
long long PeakBytes();
// Starts a new peak at the current count.
void ResetPeak();

// malloc/realloc/free that keep the counts, for libraries that take their
// own memory functions.
void* CountedMalloc(std::size_t size);
void* CountedRealloc(void* block, std::size_t size);
void CountedFree(void* block);

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_HEAP_PEAK_H_
