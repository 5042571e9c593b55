/*
 * Implements critical sections over a heap-allocated recursive mutex, plus interlocked counts.
 * Initialisation clears the lock before it can fail, so a failed section still deletes cleanly.
 * Enter and leave do nothing when the section or its lock is null. Deletion tells the process-wide
 * hook before it frees the lock.
 */
#include "platform/win/sync.h"

#include <mutex>
#include <new>

#include "platform/base/alloc_fault.h"

struct CriticalSectionLock {
  std::recursive_mutex mutex;
};

namespace kola {
namespace {
CriticalSectionHook& DeleteHook() {
  static CriticalSectionHook hook;
  return hook;
}
}  // namespace

void SetCriticalSectionDeleteHook(CriticalSectionHook hook) { DeleteHook() = std::move(hook); }
}  // namespace kola

BOOL InitializeCriticalSectionEx(CRITICAL_SECTION* section, DWORD, DWORD) {
  if (!section) return FALSE;
  section->lock = nullptr;
  // Checked before allocating so tests can force this path; the section stays empty.
  if (kola::AllocationShouldFail()) return FALSE;
  section->lock = new (std::nothrow) CriticalSectionLock;
  return section->lock ? TRUE : FALSE;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  if (section && section->lock) section->lock->mutex.lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (section && section->lock) section->lock->mutex.unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (!section) return;
  // The hook runs before the lock is freed, so it sees the section still intact.
  if (const auto& hook = kola::DeleteHook()) hook(section);
  delete section->lock;
  section->lock = nullptr;
}

// A LONG is 32-bit and suitably aligned, so the atomic view of it is lock-free.
LONG InterlockedIncrement(LONG volatile* value) {
  // Returns the new value, as InterlockedIncrement does: a count of 4 becomes 5, and 5 is
  // returned.
  return __atomic_add_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}
