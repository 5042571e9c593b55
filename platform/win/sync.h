// Critical sections and interlocked counts. A critical section owns a heap-allocated lock;
// making one is a platform allocation, so it can be made to fail in tests.
#pragma once

#include <functional>

#include "platform/base/types.h"

struct CriticalSectionLock;
struct CRITICAL_SECTION {
  CriticalSectionLock* lock = nullptr;
};

// FALSE (with `section` left empty) when the lock cannot be had.
BOOL InitializeCriticalSectionEx(CRITICAL_SECTION* section, DWORD spinCount, DWORD flags);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
// Accepts a section that was never initialised or whose initialisation failed.
void DeleteCriticalSection(CRITICAL_SECTION* section);

LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);

namespace kola {
// Sees every critical section deleted from now on, so a test can tell when a module's
// state went away relative to other exit work; an empty hook turns it off.
using CriticalSectionHook = std::function<void(const CRITICAL_SECTION* section)>;
void SetCriticalSectionDeleteHook(CriticalSectionHook hook);
}  // namespace kola
