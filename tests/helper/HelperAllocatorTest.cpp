// MetaString storage comes from the helper library, and failures show as
// std::bad_alloc whichever form the helper reports them in.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "XEMetadata/MetaString.h"

namespace {

using xetest::StoreTest;

class HelperAllocatorTest : public StoreTest {};

TEST_F(HelperAllocatorTest, StringsLiveInHelperMemory) {
  const long before = faults::LiveBlocks();
  {
    MetaString text(100, 'x');
    EXPECT_EQ(faults::LiveBlocks(), before + 1);
  }
  EXPECT_EQ(faults::LiveBlocks(), before);
}

TEST_F(HelperAllocatorTest, BothFailureFormsThrowBadAlloc) {
  for (faults::Mode mode : faults::kAllModes) {
    faults::Scope fail(1, mode);
    EXPECT_THROW(MetaString(100, 'x'), std::bad_alloc)
        << faults::ModeName(mode);
  }
}

TEST_F(HelperAllocatorTest, RequestsBeyondUnsignedThrowInsteadOfTruncating) {
  if (sizeof(std::size_t) <= sizeof(unsigned)) {
    GTEST_SKIP() << "size_t is no wider than unsigned here";
  }
  HelperAllocator<std::uint32_t> allocator;
  const unsigned long before = faults::Allocations();
  // (UINT_MAX / 4 + 1) elements of 4 bytes would truncate to 0 bytes.
  EXPECT_THROW(allocator.allocate(static_cast<std::size_t>(UINT_MAX) / 4 + 1),
               std::bad_alloc);
  EXPECT_EQ(faults::Allocations(), before) << "the helper was asked anyway";
}

}  // namespace
