#include "platform/base/alloc_fault.h"

#include <atomic>

namespace kola {
namespace {
// Allocations left before the chosen one; 0 means none is chosen.
std::atomic<uint32_t> g_untilFailure{0};
}  // namespace

void FailNthAllocation(uint32_t n) { g_untilFailure.store(n); }

bool AllocationShouldFail() {
  uint32_t left = g_untilFailure.load();
  while (left != 0) {
    if (g_untilFailure.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

}  // namespace kola
