// Host materials from material records: the colours and the first texture of five channels
// go into the material's named parameters, and the material takes its place in the node's
// material list. The parameter names and "type" values are the contract the export reads.
#pragma once

#include "platform/com/ptr.h"
#include "scene/records.h"

// Places a new material made from `material` at `index` of the list bound to `holder`.
HRESULT CreateHostMaterial(int32_t index, kola::ComPtr<IUnknown> holder, MaterialRecord material);
