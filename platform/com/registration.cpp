/*
 * Holds the per-user registration switch as one atomic flag, readable and settable from any
 * thread.
 */
#include "platform/com/registration.h"

#include <atomic>

namespace kola {
namespace {
std::atomic<bool> g_perUser{false};
}  // namespace

bool PerUserRegistration() { return g_perUser.load(); }
void SetPerUserRegistration(bool perUser) { g_perUser.store(perUser); }
}  // namespace kola
