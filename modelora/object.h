// The base of the stand-in host's objects: a COM object that is counted while it lives, so
// tests can see that every reference handed to the plug-in came back.
#pragma once

#include <atomic>

#include "platform/com/object.h"

namespace modelora {

// Host objects alive right now.
long LiveObjects();

namespace detail {
extern std::atomic<long> g_liveObjects;
}

template <typename... Is>
class HostObject : public kola::ComObject<Is...> {
 protected:
  HostObject() { ++detail::g_liveObjects; }
  ~HostObject() override { --detail::g_liveObjects; }
};

}  // namespace modelora
