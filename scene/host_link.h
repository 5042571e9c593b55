// The three host pointers the package keeps from its initialisation until the library
// unloads. They live here, below the host side, because the matrix helpers need the
// object-creation service too; the host side sets them.
#pragma once

#include "platform/com/ptr.h"
#include "platform/zephra/core.h"

// Defined in this order in one place, so unloading releases them in the reverse order:
// the command service, then the object service, then the host.
extern kola::ComPtr<IZsHost> g_host;
extern kola::ComPtr<IZsObjectService> g_objectService;
extern kola::ComPtr<IZsCommandService> g_commandService;
