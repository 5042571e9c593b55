/*
 * Builds a host material from a MaterialRecord and sets it into the host's material list at an
 * index. CreateHostMaterial binds the scene service's material list to the holder and prepares a
 * new material. It writes the colours, then one texture block per channel in kBlocks order, and
 * finally calls SetMaterial. When a HostImages is given, it shares one image object per file name
 * across calls; without one, each texture loads a new image.
 */
#include "host/host_material.h"

#include "host/host_connection.h"
#include "host/host_objects.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"

namespace {

// The four parameter sets of a host material, by their setters.
enum class ParamSet { kColor, kTransparency, kReflectance, kDisplacement };

// Writes one parameter; a refused write does not stop the material.
void Write(IZsMaterial* material, ParamSet set, const OLECHAR* name, const kola::ComVariant& value) {
  const VARIANT* v = &value.Get();
  switch (set) {
    case ParamSet::kColor: Ignore(material->SetColorParam(name, v)); break;
    case ParamSet::kTransparency: Ignore(material->SetTransparencyParam(name, v)); break;
    case ParamSet::kReflectance: Ignore(material->SetReflectanceParam(name, v)); break;
    case ParamSet::kDisplacement: Ignore(material->SetDisplacementParam(name, v)); break;
  }
}

struct TextureBlock {
  TextureChannel channel;
  ParamSet set;
  int32_t type;  // 0: the block writes no "type"
  // Whether the texture's path is also written as the "file" parameter; the two displacement
  // blocks write only the image and its placement.
  bool writesFile;
};

// In the order the blocks are written; bump before normal map, both into displacement.
constexpr TextureBlock kBlocks[] = {
    {kDiffuseColor, ParamSet::kColor, 1, true},
    {kReflectionColor, ParamSet::kReflectance, 0, true},
    {kTransparentColor, ParamSet::kTransparency, 2, true},
    {kBump, ParamSet::kDisplacement, 1, false},
    {kNormalMap, ParamSet::kDisplacement, 2, false},
};

// A new image object with the file loaded into it.
HRESULT LoadImage(BSTR path, kola::ComPtr<IZsImage>& image) {
  const HRESULT hr = CreateHostImage(&image);
  if (FAILED(hr)) return hr;
  // A file that cannot be read still leaves the texture named in the material.
  Ignore(image->Load(path));
  return S_OK;
}

HRESULT WriteTexture(IZsMaterial* material, const TextureBlock& block, const TextureRecord& texture,
                     HostImages* images) {
  const kola::ComBstr path(kola::AnsiToWide(texture.fileName));
  if (path.IsNull()) return E_OUTOFMEMORY;
  kola::ComPtr<IZsImage> image;
  // With a cache, the image is looked up by the record's narrow file name, not by the wide path.
  HRESULT hr = images ? images->Get(texture.fileName, path.Get(), image) : LoadImage(path.Get(), image);
  if (FAILED(hr)) return hr;
  if (block.type != 0) Write(material, block.set, u"type", kola::ComVariant(block.type));
  Write(material, block.set, u"image", kola::ComVariant(static_cast<IUnknown*>(image.Get())));
  if (block.writesFile) {
    const kola::ComVariant file(path.View());
    // A path variant of any other type is reported as out of memory and stops the material before
    // its placement values.
    if (file.Type() != VT_BSTR) return E_OUTOFMEMORY;
    Write(material, block.set, u"file", file);
  }
  // Scale and offset go to the same set as the image, so a bump and a normal map both write the
  // displacement set's values, with the normal map's written last.
  Write(material, block.set, u"scale_u", kola::ComVariant(texture.scaleU));
  Write(material, block.set, u"scale_v", kola::ComVariant(texture.scaleV));
  Write(material, block.set, u"ofs_u", kola::ComVariant(texture.translationU));
  Write(material, block.set, u"ofs_v", kola::ComVariant(texture.translationV));
  return S_OK;
}

void WriteColors(IZsMaterial* material, const MaterialRecord& record) {
  const bool phong = record.isLambert == 0;
  // isLambert 0 writes Phong values, 1 writes Lambert values, and any other value writes no colour
  // at all; for example, 2 leaves the material's own colours.
  if (!phong && record.isLambert != 1) return;
  Write(material, ParamSet::kColor, u"diffuse_r", kola::ComVariant(record.diffuse[0]));
  Write(material, ParamSet::kColor, u"diffuse_g", kola::ComVariant(record.diffuse[1]));
  Write(material, ParamSet::kColor, u"diffuse_b", kola::ComVariant(record.diffuse[2]));
  if (phong) {
    Write(material, ParamSet::kColor, u"specular_r", kola::ComVariant(record.specular[0]));
    Write(material, ParamSet::kColor, u"specular_g", kola::ComVariant(record.specular[1]));
    Write(material, ParamSet::kColor, u"specular_b", kola::ComVariant(record.specular[2]));
  }
  Write(material, ParamSet::kColor, u"trans_a", kola::ComVariant(record.transparency));
  if (phong) {
    Write(material, ParamSet::kColor, u"ref_shine", kola::ComVariant(record.shininess));
    Write(material, ParamSet::kReflectance, u"type", kola::ComVariant(int32_t{2}));
  }
}

}  // namespace

HRESULT HostImages::Get(const std::string& fileName, BSTR path, kola::ComPtr<IZsImage>& out) {
  // A hit hands out the cached image even when its file failed to load, since LoadImage succeeds
  // either way.
  if (const auto it = images_.find(fileName); it != images_.end()) {
    out = it->second;
    return S_OK;
  }
  const HRESULT hr = LoadImage(path, out);
  if (FAILED(hr)) return hr;
  // Only images that were created are cached; a failed creation leaves the map unchanged and is
  // tried again on the next request.
  images_.emplace(fileName, out);
  return S_OK;
}

HRESULT CreateHostMaterial(int32_t index, kola::ComPtr<IUnknown> holder, MaterialRecord material,
                           HostImages* images) {
  try {
    kola::ComPtr<IZsSceneService> scene;
    HRESULT hr = FindHostService(&scene);
    if (FAILED(hr)) return hr;
    kola::ComPtr<IZsMaterialList> list;
    hr = scene->GetMaterialList(&list);
    if (FAILED(hr)) return hr;
    if (!list) return E_FAIL;
    // Binding comes first, so a failure later leaves the list bound with no new material set.
    hr = list->Bind(holder.Get());
    if (FAILED(hr)) return hr;

    kola::ComPtr<IZsMaterial> made;
    hr = CreateHostMaterialObject(&made);
    if (FAILED(hr)) return hr;
    hr = made->Prepare();
    if (FAILED(hr)) return hr;
    WriteColors(made.Get(), material);
    for (const TextureBlock& block : kBlocks) {
      // Only the first texture of each channel is used; the others are ignored.
      const auto& textures = material.textures[static_cast<size_t>(block.channel)];
      if (textures.empty()) continue;
      hr = WriteTexture(made.Get(), block, textures.front(), images);
      // A texture failure returns before SetMaterial, so this material is never set into the list.
      if (FAILED(hr)) return hr;
    }
    hr = list->SetMaterial(index, made.Get());
    return FAILED(hr) ? hr : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
