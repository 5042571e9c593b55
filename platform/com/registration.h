// Whether a library registers itself for the current user only. Off unless the caller
// turns it on, as with a per-user registration switch; libraries read it when they
// register their type libraries.
#pragma once

namespace kola {
bool PerUserRegistration();
void SetPerUserRegistration(bool perUser);
}  // namespace kola
