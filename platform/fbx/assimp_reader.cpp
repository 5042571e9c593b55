// The readers of 3DS, DXF and COLLADA, on Assimp (FBX and OBJ have readers of their own,
// fbx_reader.cpp and obj_reader.cpp): the file's bytes are checked first (precheck.h), then Assimp parses
// them and the scene builder (scene_builder.h) turns its scene into ours.
#include <assimp/DefaultIOSystem.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fbx/assimp_format.h"
#include "platform/fbx/collada_asset.h"
#include "platform/fbx/dxf_text.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/precheck.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/scene_builder.h"
#include "platform/fbx/tds_scan.h"
#include "platform/fbx/text_encoding.h"
#include "platform/fbx/transform.h"

namespace fbx {
namespace {

// Files as Assimp opens them, except the scene file itself, which it reads from `bytes`: the
// bytes checked and prepared here. Files the scene names (.mtl, images) are still found
// beside it, as they would not be when reading from memory.
class PreparedFileSystem final : public Assimp::DefaultIOSystem {
 public:
  PreparedFileSystem(std::string path, const std::string& bytes) : path_(std::move(path)), bytes_(bytes) {}
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (ComparePaths(file, path_.c_str())) {
      return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
    }
    return DefaultIOSystem::Open(file, mode);
  }

 private:
  std::string path_;
  const std::string& bytes_;
};

class AssimpReader final : public Reader {
 public:
  AssimpReader(std::string description, std::vector<std::string> extensions, AssimpFormat format)
      : description_(std::move(description)), extensions_(std::move(extensions)), format_(format) {}
  std::vector<std::string> Extensions() const override { return extensions_; }
  std::string Description() const override { return description_; }
  bool IsFbx(const std::string&) const override { return false; }

  bool Read(const std::string& path, Scene& scene, const IOSettings&, Failure& failure) override {
    const std::string quoted = "\"" + path + "\"";
    std::string data;
    if (!ReadBytes(path, data)) return Refuse(failure, ImportError::kFileNotFound, "cannot open " + quoted);
    bool prepared = false;
    if (format_ != AssimpFormat::k3ds) {
      std::string error;
      prepared = Utf16ToUtf8(data, error);
      if (!error.empty()) return Refuse(failure, ImportError::kFileCorrupted, quoted + " " + error);
      if (prepared && format_ == AssimpFormat::kDae) DeclareUtf8(data);
    }
    // A DXF text file is checked as Assimp will read it: cut at its EOF group, braces that
    // start values kept from opening groups.
    PreparedDxf dxf;
    if (format_ == AssimpFormat::kDxf && !data.starts_with("AutoCAD Binary DXF")) {
      dxf = PrepareDxfText(data);
      prepared = prepared || dxf.changed;
    }
    if (precheck::Result check = precheck::Check(format_, data); !check.accepted) {
      return Refuse(failure, check.error, quoted + " " + check.reason);
    }

    SceneSource source{format_, nullptr, SceneFolder(path), {}, {}, path, std::move(dxf.names)};
    Facts3ds facts3ds;
    // The file's own frame, which the scene keeps (Assimp's root holds it only in part);
    // 3DS and DXF fix Z up, and their points are kept as stored, in that frame.
    GlobalSettings frame;
    switch (format_) {
      case AssimpFormat::k3ds:
        facts3ds = Scan3ds(data);
        source.facts3ds = &facts3ds;
        frame = ZUpFrame();
        break;
      case AssimpFormat::kDae:
        frame = ColladaFrame(data);
        source.withoutMaterial = ColladaNodesWithoutMaterial(data);
        source.orthographic = ColladaOrthographicCameras(data);
        break;
      case AssimpFormat::kDxf: frame = ZUpFrame(); break;
      case AssimpFormat::kObj:
      case AssimpFormat::kOther: break;
    }
    // What a writer makes of an empty scene reads back as one, though Assimp refuses it.
    if (precheck::HoldsNothing(format_, data)) {
      scene.SetGlobalSettings(frame);
      return true;
    }
    // Assimp parses the bytes checked here where they were changed: text turned into UTF-8,
    // DXF text prepared as above and its face indices made readable, a node added to a 3DS keyframer for each mesh it names none for.
    if (format_ == AssimpFormat::kDxf && MakeDxfFaceIndicesPositive(data) > 0) prepared = true;
    if (format_ == AssimpFormat::k3ds) {
      if (std::optional<std::string> whole = WithEveryMeshInTheKeyframer(data)) {
        data = std::move(*whole);
        prepared = true;
      }
    }
    if (!prepared) {
      data.clear();
      data.shrink_to_fit();
    }

    Assimp::Importer importer;
    if (prepared) importer.SetIOHandler(new PreparedFileSystem(path, data));
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    // COLLADA nodes by the names the user gave them, not by their ids.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    // A file without meshes has none: Assimp would make one up to show its nodes.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // No post-processing: polygons stay as the file has them (triangulating is the
    // geometry converter's job), and validation would refuse files without faces.
    const aiScene* ai = importer.ReadFile(path, 0);
    if (!ai || !ai->mRootNode) {
      const std::string why = importer.GetErrorString();
      return Refuse(failure, ImportError::kFileCorrupted,
                    quoted + " could not be read as " + AssimpFormatName(format_) +
                        " file; it is damaged or in another format" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    BuildScene(*ai, scene, source);
    scene.SetGlobalSettings(frame);
    return true;
  }

 private:

  std::string description_;
  std::vector<std::string> extensions_;
  AssimpFormat format_;
};

}  // namespace

std::unique_ptr<Reader> MakeAssimpReader(std::string description, std::vector<std::string> extensions) {
  // One format per reader, told by its first ending that Assimp reads.
  AssimpFormat format = AssimpFormat::kOther;
  for (const std::string& ending : extensions) {
    format = AssimpFormatOf(ending);
    if (format != AssimpFormat::kOther) break;
  }
  return std::make_unique<AssimpReader>(std::move(description), std::move(extensions), format);
}

}  // namespace fbx
