// The host's inner object for a package's command. A package command aggregates it, so the
// host sees a full node behind the command: it follows COM's aggregation rules. The object
// handed back is its non-delegating IUnknown, which alone counts the inner object's own
// references; its node and command-node interfaces delegate QueryInterface, AddRef and
// Release to the outer object, which it never holds a reference to.
#pragma once

#include <atomic>
#include <string>

#include "platform/zephra/scene.h"
#include "platform/zephra/ui.h"

namespace modelora {

// Makes an inner command node aggregated into `outer`; `*inner` receives its
// non-delegating IUnknown with one reference. E_INVALIDARG without an outer object.
HRESULT CreateCommandNode(IUnknown* outer, IUnknown** inner);

}  // namespace modelora
