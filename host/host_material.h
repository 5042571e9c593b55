// Host materials from material records: the colours and the first texture of five channels
// go into the material's named parameters, and the material takes its place in the node's
// material list. The parameter names and "type" values are the contract the export reads.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/com/ptr.h"
#include "platform/zephra/material.h"
#include "scene/records.h"

// The texture images of one import by file name: a file that many materials show is loaded
// once, and every material that shows it holds the one image object.
class HostImages {
 public:
  // The image of `fileName` (whose path `path` is), made and loaded on the first request. A
  // file that cannot be loaded still gives its image object, as a texture stays named in its
  // material; the failure to make the object is returned and nothing is kept.
  HRESULT Get(const std::string& fileName, BSTR path, kola::ComPtr<IZsImage>& out);

 private:
  std::unordered_map<std::string, kola::ComPtr<IZsImage>> images_;
};

// Places a new material made from `material` at `index` of the list bound to `holder`. Its
// texture images come from `images` when given; otherwise each is made and loaded anew.
HRESULT CreateHostMaterial(int32_t index, kola::ComPtr<IUnknown> holder, MaterialRecord material,
                           HostImages* images = nullptr);
