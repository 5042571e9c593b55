// VARIANT by name only, for interfaces that pass one through a pointer. Whoever defines the
// full VARIANT names its struct tagVARIANT, so both spellings stay one type.
#pragma once

struct tagVARIANT;
using VARIANT = tagVARIANT;
