// The plug-in's connection to the host: the package pointer, and the operations that hand
// out the host, its object service, host-made commands and the host's other services.
// Every operation fails cleanly when the package has not been initialised yet.
#pragma once

#include <algorithm>

#include "platform/com/ptr.h"
#include "scene/host_link.h"

class ZpKOLAPlugin;

// The first package made while none was recorded; reset by that package's destructor.
extern ZpKOLAPlugin* g_package;

// The host and its object service, each with a reference of the caller's own; empty before
// the package is initialised.
kola::ComPtr<IZsHost> GetHost();
kola::ComPtr<IZsObjectService> GetObjectService();

namespace detail {
HRESULT CreateHostCommand(const IID& iid, void** out);
HRESULT FindHostService(const IID& iid, void** out);
}  // namespace detail

// A command object made by the host for interface I; one reference for the caller. The
// host's failure is returned; `*out` is null after any failure.
template <typename I>
HRESULT CreateHostCommand(I** out) {
  return detail::CreateHostCommand(InterfaceId<I>::value, reinterpret_cast<void**>(out));
}

// The first host service that answers I (exactly S_OK); E_FAIL with `*out` null when none
// does.
template <typename I>
HRESULT FindHostService(I** out) {
  return detail::FindHostService(InterfaceId<I>::value, reinterpret_cast<void**>(out));
}
