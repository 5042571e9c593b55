// Where a host installation is found: the registry value that names its folder, and the
// plug-in list below that folder. The installer writes the list; the host reads it.
#pragma once

#include "platform/base/types.h"

// Under HKEY_CURRENT_USER.
inline constexpr const OLECHAR* kHostRegistryKey = u"Software\\Fernwick Modelora76";
inline constexpr const OLECHAR* kHostFolderValue = u"AppDir";
// Relative to the host folder, with the platform's separator.
inline constexpr const char* kPluginListRelativePath = "Md/Scripts/Plugins.xml";
