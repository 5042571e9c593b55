#include "scene/host_link.h"

// Order matters: static objects are destroyed in reverse order of definition.
kola::ComPtr<IZsHost> g_host;
kola::ComPtr<IZsObjectService> g_objectService;
kola::ComPtr<IZsCommandService> g_commandService;
