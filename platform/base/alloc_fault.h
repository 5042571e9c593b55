// Fault injection for the platform's allocations (BSTRs and what later layers allocate
// through it), so that out-of-memory paths can be driven from tests.
#pragma once

#include <cstdint>

namespace kola {

// Makes the n-th platform allocation from now fail (1 = the next one); 0 turns it off.
void FailNthAllocation(uint32_t n);

// Counts one allocation; true when this one is the one chosen to fail.
bool AllocationShouldFail();

// Arms a failure for the lifetime of a scope and disarms it afterwards.
class ScopedAllocationFailure {
 public:
  explicit ScopedAllocationFailure(uint32_t n) { FailNthAllocation(n); }
  ~ScopedAllocationFailure() { FailNthAllocation(0); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace kola
