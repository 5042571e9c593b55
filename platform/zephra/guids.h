// The host architecture's GUIDs: interface identifiers, and the node-type, attribute,
// connector and component GUIDs that host objects are addressed by.
#pragma once

#include "platform/com/guid.h"

// ---- Host and services
inline constexpr IID IID_IZsHost = MakeGuid("{9F671E59-638B-4897-9F1D-1492F3BF9228}");
inline constexpr IID IID_IZsLoaderService = MakeGuid("{961CB989-B6ED-49EC-888E-E0863E766367}");
inline constexpr IID IID_IZsUIService = MakeGuid("{37E9A09F-5917-478F-BF6C-3E29C78431F5}");
inline constexpr IID IID_IZsSceneService = MakeGuid("{1882ADED-F854-4186-9882-615D486C3DE9}");

// ---- Matrices and vectors
inline constexpr IID IID_IZsMatrix = MakeGuid("{CA305E60-1E32-4565-A388-7BF97C40C707}");
inline constexpr IID IID_IZsVector = MakeGuid("{2C6E2DE1-0F81-4EAF-946A-F09A6C9A7067}");
inline constexpr IID IID_IZsVector3 = MakeGuid("{FF4D75F8-3846-4636-8083-BB60D44FB01A}");

// Interfaces the system calls only through a pointer it was handed, never by IID: the host
// does not publish these identifiers, so the stand-in host defines its own.
inline constexpr IID IID_IZsObjectService = MakeGuid("{85947C44-0929-454F-BEDF-D333AA95D5AD}");
inline constexpr IID IID_IZsCommandService = MakeGuid("{1EDF75E5-9FDE-4B2D-B454-91E8117CAD14}");
inline constexpr IID IID_IZsUpVector = MakeGuid("{837AAD20-A472-4181-BA3A-CC1C7D79FE5D}");
