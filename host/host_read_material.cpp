#include "host/host_read_material.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "host/host_connection.h"
#include "platform/com/exception.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"

namespace {

// The material's parameter getters, by set.
using Getter = HRESULT (IZsMaterial::*)(const OLECHAR*, VARIANT*);
constexpr Getter kColor = &IZsMaterial::GetColorParam;
constexpr Getter kTransparency = &IZsMaterial::GetTransparencyParam;
constexpr Getter kDisplacement = &IZsMaterial::GetDisplacementParam;

// The parameter when it is present with type `vt`; the variant is empty otherwise.
bool ReadParam(IZsMaterial* material, Getter getter, const OLECHAR* name, VARTYPE vt, kola::ComVariant& value) {
  const HRESULT hr = (material->*getter)(name, value.Receive());
  if (hr != S_OK || value.Type() != vt) {
    value.Clear();
    return false;
  }
  return true;
}

void ReadFloat(IZsMaterial* material, Getter getter, const OLECHAR* name, float& field) {
  kola::ComVariant value;
  if (ReadParam(material, getter, name, VT_R4, value)) field = value->fltVal;
}

bool TypeIs(IZsMaterial* material, Getter getter, LONG type) {
  kola::ComVariant value;
  return ReadParam(material, getter, u"type", VT_I4, value) && value->lVal == type;
}

// Whether a texture of the library or of the material being read already names `path`.
bool PathInUse(const MaterialLibrary& library, const MaterialRecord& current, const std::string& path) {
  const auto names = [&](const MaterialRecord& m) {
    for (const auto& list : m.textures) {
      for (const TextureRecord& t : list) {
        if (t.fileName == path) return true;
      }
    }
    return false;
  };
  if (names(current)) return true;
  for (const MaterialRecord& m : library.materials) {
    if (names(m)) return true;
  }
  return false;
}

// Whether the files at `a` and `b` hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto size = std::filesystem::file_size(a, error);
  if (error || std::filesystem::file_size(b, error) != size || error) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// Saves the shape's embedded diffuse image inside the texture folder and gives the path that
// names it, or the empty text when it was not written. The folder is made absolute, so the
// reference resolves from the exported file wherever that is opened from. A file already
// there is never written over: a name this export uses, or a file an earlier one left, is
// passed over for the next number, and the new name is taken by creating its file
// exclusively before the image is saved into it. An earlier file holding the very bytes
// saved is named instead of the new copy.
HRESULT SaveImage(IZsImage* image, const MaterialLibrary& library, const MaterialRecord& current, IZsMesh* shape,
                  std::string& saved) {
  std::string folder = library.GetTextureFolder();
  std::error_code error;
  if (const auto absolute = std::filesystem::absolute(folder, error); !error) folder = absolute.string();
  // The folder is meant to end with its separator; without one the file would land beside it.
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  kola::ComBstr name;
  if (FAILED(shape->GetName(&name))) name.Reset();
  const std::string stem = folder + "Diffuse" + SafeFileNamePart(kola::WideToAnsi(name.View()));

  std::vector<std::string> earlier;
  std::string path;
  kola::ComBstr widePath;
  for (unsigned n = 0;; ++n) {
    path = stem + (n == 0 ? std::string() : std::to_string(n)) + ".png";
    if (PathInUse(library, current, path)) continue;
    // Everything that can fail for memory comes before the file exists.
    widePath = kola::ComBstr(kola::AnsiToWide(path));
    if (widePath.IsNull()) return E_OUTOFMEMORY;
    earlier.reserve(earlier.size() + 1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) return S_OK;  // the folder takes no file
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) earlier.push_back(path);
  }
  // A texture that names a file which was never written would break the exported scene.
  if (FAILED(image->Save(kZsImageFormatPng, widePath.Get()))) {
    ::unlink(path.c_str());
    return S_OK;
  }
  for (std::string& other : earlier) {
    if (SameBytes(path, other)) {
      ::unlink(path.c_str());
      saved.swap(other);
      return S_OK;
    }
  }
  saved.swap(path);
  return S_OK;
}

enum class Channel { kDiffuse, kTransparent, kBump, kNormalMap };

// One channel through its getter; the texture goes into `list` when it names a file.
HRESULT ReadChannel(IZsMaterial* material, Getter getter, Channel channel, IZsMesh* shape,
                    const MaterialLibrary& library, MaterialRecord& current, std::vector<TextureRecord>& list) {
  TextureRecord texture;
  ReadFloat(material, getter, u"scale_u", texture.scaleU);
  ReadFloat(material, getter, u"scale_v", texture.scaleV);
  ReadFloat(material, getter, u"ofs_u", texture.translationU);
  ReadFloat(material, getter, u"ofs_v", texture.translationV);

  {
    kola::ComVariant file;
    // An empty name names no file: the embedded image, if any, is saved instead.
    if (ReadParam(material, getter, u"file", VT_BSTR, file) && SysStringLen(file->bstrVal) > 0) {
      texture.fileName = kola::WideToAnsi(kola::BstrView(file->bstrVal));
      list.push_back(std::move(texture));
      return S_OK;
    }
  }
  if (channel != Channel::kDiffuse) return S_OK;

  kola::ComVariant value;
  if (!ReadParam(material, getter, u"image", VT_UNKNOWN, value) || !value->punkVal) return S_OK;
  kola::ComPtr<IZsImage> image;
  if (FAILED(value->punkVal->QueryInterface(IID_IZsImage, image.AsVoidOut()))) {
    image.Detach();
    return S_OK;
  }
  if (!image || library.GetTextureFolder().empty()) return S_OK;

  std::string path;
  const HRESULT hr = SaveImage(image.Get(), library, current, shape, path);
  if (FAILED(hr) || path.empty()) return hr;
  texture.fileName = std::move(path);
  list.push_back(std::move(texture));
  return S_OK;
}

HRESULT ReadMaterial(IZsMaterial* material, IZsMesh* shape, const MaterialLibrary& library, MaterialRecord& m) {
  m.isLambert = 0;
  // A material that says nothing of its transparency is opaque; the record's own default
  // would write it as invisible.
  m.transparency = 0;
  ReadFloat(material, kColor, u"diffuse_r", m.diffuse[0]);
  ReadFloat(material, kColor, u"diffuse_g", m.diffuse[1]);
  ReadFloat(material, kColor, u"diffuse_b", m.diffuse[2]);
  ReadFloat(material, kColor, u"specular_r", m.specular[0]);
  ReadFloat(material, kColor, u"specular_g", m.specular[1]);
  ReadFloat(material, kColor, u"specular_b", m.specular[2]);
  ReadFloat(material, kColor, u"trans_a", m.transparency);
  ReadFloat(material, kColor, u"ref_shine", m.shininess);

  struct Step {
    Channel channel;
    Getter getter;
    LONG type;
    TextureChannel list;
  };
  // Bump and normal map share getter 20's "type", so a material gives at most one of them.
  constexpr Step kSteps[] = {
      {Channel::kDiffuse, kColor, 1, kDiffuseColor},
      {Channel::kTransparent, kTransparency, 2, kTransparentColor},
      {Channel::kBump, kDisplacement, 1, kBump},
      {Channel::kNormalMap, kDisplacement, 2, kNormalMap},
  };
  for (const Step& step : kSteps) {
    if (!TypeIs(material, step.getter, step.type)) continue;
    const HRESULT hr = ReadChannel(material, step.getter, step.channel, shape, library, m,
                                   m.textures[static_cast<size_t>(step.list)]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ReadMaterials(IZsMesh* shape, MeshRecord& record, MaterialLibrary& library) {
  kola::ComPtr<IZsSceneService> scene;
  HRESULT hr = FindHostService(&scene);
  if (FAILED(hr)) return hr;
  if (!scene) return E_FAIL;
  kola::ComPtr<IZsMaterialList> list;
  if (FAILED(scene->GetMaterialList(&list))) {
    list.Detach();
    return S_FALSE;
  }
  if (!list || FAILED(list->Bind(shape))) return S_FALSE;

  LONG count = 0;
  // A count that cannot be read, or cannot be one, reads no material.
  if (FAILED(list->GetCount(&count)) || count < 0) count = 0;
  for (LONG i = 0; i < count; ++i) {
    MaterialRecord material;
    kola::ComPtr<IZsMaterialEntry> entry;
    hr = list->GetEntry(i, &entry);
    if (FAILED(hr)) {
      entry.Detach();
      return hr;
    }
    if (!entry) return E_FAIL;
    kola::ComPtr<IZsMaterial> object;
    hr = entry->GetMaterial(&object);
    if (FAILED(hr)) {
      object.Detach();
      return hr;
    }
    if (!object) return E_FAIL;
    hr = ReadMaterial(object.Get(), shape, library, material);
    if (FAILED(hr)) return hr;
    record.AddMaterialIndex(library.AddMaterial(material));
  }
  return S_OK;
}

bool UnsafeInFileName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SafeFileNamePart(std::string_view name, size_t maxBytes) {
  std::string out(name.substr(0, std::min(name.size(), maxBytes)));
  // Do not leave half a UTF-8 character at the cut.
  if (out.size() < name.size()) {
    while (!out.empty() && (static_cast<unsigned char>(name[out.size()]) & 0xC0) == 0x80) out.pop_back();
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const bool dotPair = out[i] == '.' && ((i + 1 < name.size() && name[i + 1] == '.') || (i > 0 && name[i - 1] == '.'));
    if (UnsafeInFileName(static_cast<unsigned char>(out[i])) || dotPair) out[i] = '_';
  }
  return out;
}

HRESULT ReadHostMaterials(kola::ComPtr<IZsMesh> shape, MeshRecord& record, MaterialLibrary* library) {
  if (!library) return S_FALSE;
  if (!shape) return E_POINTER;
  try {
    return ReadMaterials(shape.Get(), record, *library);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const kola::HResultException& e) {
    return e.Code();
  }
}
