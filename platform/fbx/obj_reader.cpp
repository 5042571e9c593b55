// The OBJ reader (obj_reader.h) and the Reader that turns what it reads into our scene
// through the scene builder, as Assimp's scene of the same file was.
#include "platform/fbx/obj_reader.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "platform/base/read_file.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/scene_builder.h"
#include "platform/fbx/text_encoding.h"

namespace fbx {
namespace {

// ---- Lines and words

// Blanks between words; a form feed or vertical tab is one too, not a line end.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next word of `rest`, taken off it; empty at the end.
std::string_view NextWord(std::string_view& rest) {
  size_t at = 0;
  while (at < rest.size() && IsBlank(rest[at])) ++at;
  size_t end = at;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  const std::string_view word = rest.substr(at, end - at);
  rest.remove_prefix(end);
  return word;
}

// The line that starts at `at`, without its end (LF, CR or CRLF); `at` moves past it.
std::string_view TakeLine(std::string_view text, size_t& at) {
  size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text.substr(at, end - at);
  at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
  return line;
}

// Statements line by line: a backslash ending a line joins the next one to it (as a
// blank). Calls visit(statement, number of its first line).
template <typename Visit>
void ForEachStatement(std::string_view text, Visit&& visit) {
  size_t at = 0, number = 0;
  std::string joined;
  while (at < text.size()) {
    const size_t first = ++number;
    std::string_view line = TakeLine(text, at);
    if (line.ends_with('\\')) {
      joined.clear();
      while (line.ends_with('\\')) {
        joined.append(line.substr(0, line.size() - 1)).push_back(' ');
        if (at >= text.size()) {
          line = {};
          break;
        }
        line = TakeLine(text, at);
        ++number;
      }
      line = joined.append(line);
    }
    visit(line, first);
  }
}

// A number as OBJ writers write it: an optional sign, then what from_chars reads; what
// follows it in the word is passed over ("3.1+e2" is 3.1), as Assimp's parser does.
std::optional<float> ParseNumber(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end == word.data()) return std::nullopt;
  return value;
}

// The statements of OBJ and of its curves and surfaces; text that starts with anything else
// is another format under the .obj ending.
const std::set<std::string_view, std::less<>> kKeywords = {
    "v",    "vt",   "vn",   "vp",     "f",      "fo",     "l",      "p",     "o",     "g",     "s",
    "mg",   "mtllib", "usemtl", "usemap", "maplib", "cstype", "deg", "bmat", "step", "curv", "curv2",
    "surf", "parm", "trim", "hole", "scrv", "sp",    "end",    "con",   "bevel", "c_interp", "d_interp",
    "lod",  "shadow_obj", "trace_obj", "ctech", "stech", "call", "csh"};

// ---- The reading

enum List : size_t { kPositions, kTextureCoordinates, kNormals };
// Each list's entry named once and more than once.
constexpr std::array<std::array<const char*, 2>, 3> kListNames = {
    {{"vertex", "vertices"}, {"texture coordinate", "texture coordinates"}, {"normal", "normals"}}};

// The list a statement adds to, if it is one of the three that indices name.
std::optional<List> ListOf(std::string_view keyword) {
  if (keyword == "v") return kPositions;
  if (keyword == "vt") return kTextureCoordinates;
  if (keyword == "vn") return kNormals;
  return std::nullopt;
}

std::string Entries(uint64_t count, List list) {
  return std::to_string(count) + " " + kListNames[list][count == 1 ? 0 : 1];
}

class ObjParser {
 public:
  ObjParser(const ObjLibraryLoader& load, ObjModel& model) : load_(load), model_(model) {
    model_.materials.push_back({});
    model_.materials.back().name = AI_DEFAULT_MATERIAL_NAME;
  }

  std::optional<std::string> Parse(std::string_view text) {
    bool started = false;
    // Past damage the entries are still counted, so that an index before it that names one
    // past the whole list is the damage reported: the first in the file.
    std::array<uint64_t, 3> later{};
    ForEachStatement(text, [&](std::string_view line, size_t number) {
      std::string_view rest = line;
      const std::string_view keyword = NextWord(rest);
      if (keyword.empty() || keyword.starts_with('#')) return;
      if (failure_) {
        if (const auto list = ListOf(keyword)) ++later[*list];
        return;
      }
      line_ = number;
      if (!started) {
        started = true;
        if (!kKeywords.contains(keyword)) {
          failureLine_ = number;
          failure_ = "is not an OBJ file: its first statement, on line " + std::to_string(number) + ", is none of OBJ's";
          return;
        }
      }
      Statement(keyword, rest);
    });
    // A positive index may name an entry given further on: checked against the whole lists.
    std::array<uint64_t, 3> totals = Totals();
    for (size_t list = 0; list < 3; ++list) totals[list] += later[list];
    std::optional<std::pair<size_t, std::string>> past;
    if (failure_) past = {failureLine_, *failure_};
    for (size_t list = 0; list < 3; ++list) {
      for (const auto& [line, index] : forward_[list]) {
        if (index <= totals[list]) continue;
        if (!past || line < past->first) {
          past = {line, "is damaged: line " + std::to_string(line) + " names " + kListNames[list][0] + " " +
                            std::to_string(index) + ", past the " + Entries(totals[list], static_cast<List>(list)) +
                            " the file holds"};
        }
        break;
      }
    }
    if (past) return std::move(past->second);
    if (model_.objects.empty()) return Unjoined(totals);
    // Assimp gave an object the material of the file's first usemtl when that came after the
    // object's faces; such an object has none.
    for (size_t i = 0; i < model_.objects.size(); ++i) {
      if (!facesAround_[i][0] || facesAround_[i][1]) continue;
      for (const size_t mesh : model_.objects[i].meshes) model_.meshes[mesh].material = -1;
    }
    return std::nullopt;
  }

 private:
  std::array<uint64_t, 3> Totals() const {
    return {model_.positions.size() / 3, model_.uvs.size() / 2, model_.normals.size() / 3};
  }

  void Fail(std::string why) {
    failureLine_ = line_;
    failure_ = "is damaged: line " + std::to_string(line_) + " " + std::move(why);
  }

  void Statement(std::string_view keyword, std::string_view rest) {
    if (keyword == "v") {
      Numbers(rest, 3, 3, model_.positions, "a vertex");
    } else if (keyword == "vt") {
      Numbers(rest, 1, 2, model_.uvs, "a texture coordinate");
    } else if (keyword == "vn") {
      Numbers(rest, 3, 3, model_.normals, "a normal");
    } else if (keyword == "f") {
      Corners(rest, ObjStatement::kFace);
    } else if (keyword == "l") {
      Corners(rest, ObjStatement::kLine);
    } else if (keyword == "p") {
      Corners(rest, ObjStatement::kPoints);
    } else if (keyword == "o") {
      ObjectStatement(NextWord(rest));
    } else if (keyword == "g") {
      GroupStatement(TrimBlanks(rest));
    } else if (keyword == "usemtl") {
      UseMaterial(TrimBlanks(rest));
    } else if (keyword == "mtllib") {
      Library(TrimBlanks(rest));
    }
  }

  // `want` numbers of which the first `need` must be there (the others are 0); what follows
  // them (a vertex's colour, a weight) is not kept.
  void Numbers(std::string_view rest, size_t need, size_t want, std::vector<float>& into, const char* what) {
    for (size_t i = 0; i < want; ++i) {
      const std::string_view word = NextWord(rest);
      if (word.empty() && i >= need) {
        into.push_back(0);
        continue;
      }
      const std::optional<float> value = ParseNumber(word);
      if (!value) {
        if (word.empty()) return Fail("gives " + std::string(what) + " fewer than " + std::to_string(need) + " numbers");
        return Fail("holds \"" + std::string(word) + "\" where a number is expected");
      }
      into.push_back(*value);
    }
  }

  // One index of a corner: a sign and digits, not 0. Resolved against the entries so far
  // when negative; a positive one past them is remembered, to be checked at the end.
  std::optional<uint32_t> Index(std::string_view part, List list, std::string_view corner) {
    const bool negative = part.starts_with('-');
    if (negative || part.starts_with('+')) part.remove_prefix(1);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || end != part.data() + part.size() || error == std::errc::invalid_argument || value == 0) {
      Fail("holds the damaged corner \"" + std::string(corner) + "\"");
      return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) value = UINT64_MAX;
    const uint64_t sofar = Totals()[list];
    if (negative) {
      if (value > sofar) {
        Fail("names " + std::string(kListNames[list][0]) + " -" + std::to_string(value) + ", past the " +
             Entries(sofar, list) + " the file holds before it");
        return std::nullopt;
      }
      return static_cast<uint32_t>(sofar - value);
    }
    if (value > sofar && (forward_[list].empty() || forward_[list].back().second < value)) {
      forward_[list].emplace_back(line_, value);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(value - 1, kObjNone - 1));
  }

  void Corners(std::string_view rest, ObjStatement kind) {
    std::vector<ObjCorner>& into = scratch_;
    into.clear();
    bool normals = false, uvs = false;
    for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
      std::array<std::string_view, 3> parts;
      std::string_view left = word;
      size_t count = 0;
      while (true) {
        const size_t slash = left.find('/');
        if (count == parts.size()) return Fail("holds the damaged corner \"" + std::string(word) + "\"");
        parts[count++] = left.substr(0, slash);
        if (slash == std::string_view::npos) break;
        left.remove_prefix(slash + 1);
      }
      ObjCorner corner{kObjNone, kObjNone, kObjNone};
      uint32_t* slots[3] = {&corner.v, &corner.vt, &corner.vn};
      for (size_t i = 0; i < count; ++i) {
        // Only the vertex must be given: "1//3", "1/2".
        if (parts[i].empty() && i > 0) continue;
        const std::optional<uint32_t> index = Index(parts[i], static_cast<List>(i), word);
        if (!index) return;
        *slots[i] = *index;
      }
      uvs = uvs || corner.vt != kObjNone;
      normals = normals || corner.vn != kObjNone;
      into.push_back(corner);
    }
    if (into.empty()) return Fail("holds an \"" + std::string(kind == ObjStatement::kFace ? "f" : kind == ObjStatement::kLine ? "l" : "p") +
                                  "\" statement without corners");
    if (!current_) CreateObject("defaultobject");
    ObjMesh& mesh = model_.meshes[*mesh_];
    mesh.faces.push_back({kind, static_cast<uint32_t>(mesh.corners.size()), static_cast<uint32_t>(into.size())});
    mesh.corners.insert(mesh.corners.end(), into.begin(), into.end());
    mesh.normals = mesh.normals || normals;
    mesh.uvs = mesh.uvs || uvs;
    facesAround_[*current_][materialSeen_ ? 1 : 0] = true;
  }

  void CreateMesh(std::string name) {
    mesh_ = model_.meshes.size();
    model_.meshes.push_back({});
    model_.meshes.back().name = std::move(name);
    if (current_) model_.objects[*current_].meshes.push_back(*mesh_);
  }

  void CreateObject(std::string name) {
    current_ = model_.objects.size();
    model_.objects.push_back({name, {}});
    facesAround_.push_back({false, false});
    CreateMesh(std::move(name));
    if (material_) model_.meshes[*mesh_].material = *material_;
  }

  // "o NAME": back to the object of that name, else a new one. Its faces from here on go
  // into a mesh of its own, in the material in use.
  void ObjectStatement(std::string_view name) {
    if (name.empty()) return;
    for (size_t i = 0; i < model_.objects.size(); ++i) {
      if (model_.objects[i].name != name) continue;
      current_ = i;
      CreateMesh(std::string(name));
      if (material_) model_.meshes[*mesh_].material = *material_;
      return;
    }
    CreateObject(std::string(name));
  }

  // "g NAME": a new object whenever the group changes, even to one given before.
  void GroupStatement(std::string_view name) {
    if (name == activeGroup_) return;
    activeGroup_ = name;
    CreateObject(activeGroup_);
  }

  int MaterialIndex(std::string_view name) const {
    const auto it = materialIndex_.find(name);
    return it == materialIndex_.end() ? 0 : it->second;
  }

  void UseMaterial(std::string_view name) {
    if (name.empty()) return;
    if (material_ && model_.materials[static_cast<size_t>(*material_)].name == name) return;
    materialSeen_ = true;
    if (!materialIndex_.contains(name)) {
      // Named only here (its library lacks it or is missing): it keeps its name, with the
      // values a material takes where its library says nothing.
      ObjMaterial material;
      material.name = name;
      AddMaterial(std::move(material));
    }
    const int index = MaterialIndex(name);
    material_ = index;
    // A new mesh, unless the one in use has no material yet or no faces.
    if (!mesh_ || (model_.meshes[*mesh_].material != -1 && model_.meshes[*mesh_].material != index &&
                   !model_.meshes[*mesh_].faces.empty())) {
      CreateMesh(std::string(name));
    }
    model_.meshes[*mesh_].material = index;
  }

  void AddMaterial(ObjMaterial material) {
    const auto [it, added] = materialIndex_.try_emplace(material.name, static_cast<int>(model_.materials.size()));
    if (added) {
      model_.materials.push_back(std::move(material));
    } else {
      model_.materials[static_cast<size_t>(it->second)] = std::move(material);
    }
  }

  void Library(std::string_view name) {
    if (name.empty() || !load_) return;
    for (ObjMaterial& material : load_(std::string(name))) AddMaterial(std::move(material));
  }

  // A file without faces, lines or points is a cloud of its vertices; its normals and
  // texture coordinates must then pair with them, one for one.
  std::optional<std::string> Unjoined(const std::array<uint64_t, 3>& totals) const {
    for (const List list : {kNormals, kTextureCoordinates}) {
      if (totals[list] == 0 || totals[list] >= totals[kPositions]) continue;
      return "is damaged: it holds " + Entries(totals[list], list) + " for " + Entries(totals[kPositions], kPositions) +
             " and no face, line or point to join them";
    }
    return std::nullopt;
  }

  const ObjLibraryLoader& load_;
  ObjModel& model_;
  size_t line_ = 0;
  std::optional<std::string> failure_;
  size_t failureLine_ = 0;
  std::optional<size_t> current_, mesh_;
  std::optional<int> material_;
  std::string activeGroup_;
  std::map<std::string, int, std::less<>> materialIndex_{{AI_DEFAULT_MATERIAL_NAME, 0}};
  // Positive indices past the entries before them, each larger than the last: (line, index).
  std::array<std::vector<std::pair<size_t, uint64_t>>, 3> forward_;
  // Whether the file's first usemtl has come, and whether each object has faces before it
  // and after it.
  bool materialSeen_ = false;
  std::vector<std::array<bool, 2>> facesAround_;
  std::vector<ObjCorner> scratch_;
};

// ---- Materials

// tinyobjloader's newmtl test: the word, then a blank, once blanks before it are skipped.
bool StartsMaterial(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line.size() > 7 && line.starts_with("newmtl") && (line[6] == ' ' || line[6] == '\t');
}

std::array<float, 3> Color(const tinyobj::real_t (&c)[3]) { return {c[0], c[1], c[2]}; }

// ---- Assimp's scene of what was read, for the scene builder

aiVector3D At(const std::vector<float>& list, uint32_t index, size_t width) {
  const size_t at = size_t{index} * width;
  return {list[at], list[at + 1], width == 3 ? list[at + 2] : 0.0f};
}

aiMaterial* ToAssimp(const ObjMaterial& from) {
  auto material = std::make_unique<aiMaterial>();
  const aiString name(from.name);
  material->AddProperty(&name, AI_MATKEY_NAME);
  const int shading = from.illum == 0   ? aiShadingMode_NoShading
                      : from.illum == 2 ? aiShadingMode_Phong
                                        : aiShadingMode_Gouraud;
  material->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
  const auto color = [&](const std::array<float, 3>& c, const char* key, unsigned type, unsigned index) {
    const aiColor3D value(c[0], c[1], c[2]);
    material->AddProperty(&value, 1, key, type, index);
  };
  color(from.ambient, AI_MATKEY_COLOR_AMBIENT);
  color(from.diffuse, AI_MATKEY_COLOR_DIFFUSE);
  color(from.specular, AI_MATKEY_COLOR_SPECULAR);
  color(from.emissive, AI_MATKEY_COLOR_EMISSIVE);
  material->AddProperty(&from.shininess, 1, AI_MATKEY_SHININESS);
  material->AddProperty(&from.opacity, 1, AI_MATKEY_OPACITY);
  const std::pair<const std::string*, aiTextureType> maps[] = {
      {&from.diffuseMap, aiTextureType_DIFFUSE},     {&from.ambientMap, aiTextureType_AMBIENT},
      {&from.emissiveMap, aiTextureType_EMISSIVE},   {&from.specularMap, aiTextureType_SPECULAR},
      {&from.bumpMap, aiTextureType_HEIGHT},         {&from.normalMap, aiTextureType_NORMALS},
      {&from.reflectionMap, aiTextureType_REFLECTION}, {&from.opacityMap, aiTextureType_OPACITY},
      {&from.shininessMap, aiTextureType_SHININESS},
  };
  for (const auto& [file, type] : maps) {
    if (file->empty()) continue;
    const aiString value(*file);
    material->AddProperty(&value, AI_MATKEY_TEXTURE(type, 0));
  }
  return material.release();
}

// The corners a statement gives its mesh: each corner of a face or point statement, both
// ends of each segment of a line.
size_t VerticesOf(const ObjFace& face) {
  return face.kind == ObjStatement::kLine ? 2 * (size_t{face.count} - 1) : face.count;
}
size_t FacesOf(const ObjFace& face) {
  switch (face.kind) {
    case ObjStatement::kFace: return 1;
    case ObjStatement::kLine: return face.count - 1;
    case ObjStatement::kPoints: return face.count;
  }
  return 0;
}

// One mesh, a vertex per corner as Assimp gave them; null when it holds no face.
aiMesh* ToAssimp(const ObjModel& model, const ObjMesh& from) {
  size_t faces = 0, vertices = 0;
  for (const ObjFace& face : from.faces) {
    faces += FacesOf(face);
    vertices += VerticesOf(face);
  }
  if (faces == 0) return nullptr;
  auto mesh = std::make_unique<aiMesh>();
  mesh->mName = aiString(from.name);
  mesh->mMaterialIndex = from.material < 0 ? 0 : static_cast<unsigned>(from.material);
  mesh->mVertices = new aiVector3D[vertices];
  mesh->mNumVertices = static_cast<unsigned>(vertices);
  if (from.normals) mesh->mNormals = new aiVector3D[vertices];
  if (from.uvs) {
    mesh->mTextureCoords[0] = new aiVector3D[vertices];
    mesh->mNumUVComponents[0] = 2;
  }
  mesh->mFaces = new aiFace[faces];
  mesh->mNumFaces = static_cast<unsigned>(faces);
  unsigned next = 0;
  const auto add = [&](const ObjCorner& corner) {
    mesh->mVertices[next] = At(model.positions, corner.v, 3);
    if (from.normals && corner.vn != kObjNone) mesh->mNormals[next] = At(model.normals, corner.vn, 3);
    if (from.uvs && corner.vt != kObjNone) mesh->mTextureCoords[0][next] = At(model.uvs, corner.vt, 2);
    return next++;
  };
  aiFace* out = mesh->mFaces;
  for (const ObjFace& face : from.faces) {
    const ObjCorner* corners = from.corners.data() + face.first;
    switch (face.kind) {
      case ObjStatement::kFace:
        out->mIndices = new unsigned[face.count];
        out->mNumIndices = face.count;
        for (uint32_t c = 0; c < face.count; ++c) out->mIndices[c] = add(corners[c]);
        ++out;
        break;
      case ObjStatement::kLine:
        for (uint32_t c = 0; c + 1 < face.count; ++c, ++out) {
          out->mIndices = new unsigned[2];
          out->mNumIndices = 2;
          out->mIndices[0] = add(corners[c]);
          out->mIndices[1] = add(corners[c + 1]);
        }
        break;
      case ObjStatement::kPoints:
        for (uint32_t c = 0; c < face.count; ++c, ++out) {
          out->mIndices = new unsigned[1];
          out->mNumIndices = 1;
          out->mIndices[0] = add(corners[c]);
        }
        break;
    }
  }
  return mesh.release();
}

// A node per object under a root named after the file, or, for a file of vertices alone, a
// mesh of its points on the root.
std::unique_ptr<aiScene> ToAssimp(const ObjModel& model, const std::string& rootName) {
  auto ai = std::make_unique<aiScene>();
  ai->mRootNode = new aiNode(rootName);
  aiNode& root = *ai->mRootNode;
  const size_t points = model.positions.size() / 3;
  if (model.objects.empty()) {
    if (points == 0) return ai;
    ai->mMeshes = new aiMesh*[1];
    ai->mMeshes[0] = new aiMesh;
    ai->mNumMeshes = 1;
    aiMesh& mesh = *ai->mMeshes[0];
    mesh.mVertices = new aiVector3D[points];
    mesh.mNumVertices = static_cast<unsigned>(points);
    if (!model.normals.empty()) mesh.mNormals = new aiVector3D[points];
    for (uint32_t i = 0; i < points; ++i) {
      mesh.mVertices[i] = At(model.positions, i, 3);
      if (mesh.mNormals) mesh.mNormals[i] = At(model.normals, i, 3);
    }
    root.mMeshes = new unsigned[1]{0};
    root.mNumMeshes = 1;
    return ai;
  }
  size_t meshes = 0;
  for (const ObjObject& object : model.objects) meshes += object.meshes.size();
  ai->mMeshes = new aiMesh*[std::max<size_t>(meshes, 1)];
  root.mChildren = new aiNode*[model.objects.size()];
  for (const ObjObject& object : model.objects) {
    aiNode* node = new aiNode(object.name);
    node->mParent = &root;
    root.mChildren[root.mNumChildren++] = node;
    std::vector<unsigned> held;
    for (const size_t index : object.meshes) {
      aiMesh* mesh = ToAssimp(model, model.meshes[index]);
      if (!mesh) continue;
      held.push_back(ai->mNumMeshes);
      ai->mMeshes[ai->mNumMeshes++] = mesh;
    }
    if (held.empty()) continue;
    node->mMeshes = new unsigned[held.size()];
    std::copy(held.begin(), held.end(), node->mMeshes);
    node->mNumMeshes = static_cast<unsigned>(held.size());
  }
  ai->mMaterials = new aiMaterial*[model.materials.size()];
  for (const ObjMaterial& material : model.materials) ai->mMaterials[ai->mNumMaterials++] = ToAssimp(material);
  return ai;
}

// The text of a file beside the scene, read only when it is a regular file: a name may
// point at a FIFO or a device, which would never end.
std::optional<std::string> ReadBeside(const std::filesystem::path& path) {
  std::string bytes;
  if (kola::ReadWholeFile(path.string(), bytes, true) != 0) return std::nullopt;
  return bytes;
}

class ObjReader final : public Reader {
 public:
  std::vector<std::string> Extensions() const override { return {"obj"}; }
  std::string Description() const override { return "Alias OBJ (*.obj)"; }
  bool IsFbx(const std::string&) const override { return false; }

  bool Read(const std::string& path, Scene& scene, const IOSettings&, Failure& failure) override {
    const std::string quoted = "\"" + path + "\"";
    std::string data;
    if (!ReadBytes(path, data)) return Refuse(failure, ImportError::kFileNotFound, "cannot open " + quoted);
    if (data.empty()) return Refuse(failure, ImportError::kFileCorrupted, quoted + " is empty");
    std::string error;
    Utf16ToUtf8(data, error);
    if (!error.empty()) return Refuse(failure, ImportError::kFileCorrupted, quoted + " " + error);

    const std::filesystem::path folder = SceneFolder(path);
    // A library that cannot be read leaves its materials at their defaults. Like Assimp,
    // the scene's own name with the .mtl ending is tried in place of a missing one.
    const ObjLibraryLoader load = [&](const std::string& name) {
      std::optional<std::string> text = ReadBeside(folder / name);
      if (!text && path.size() > 3) text = ReadBeside(path.substr(0, path.size() - 3) + "mtl");
      return text ? ParseMtl(*text) : std::vector<ObjMaterial>{};
    };
    ObjModel model;
    if (const std::optional<std::string> why = ParseObj(data, load, model)) {
      return Refuse(failure, ImportError::kFileCorrupted, quoted + " " + *why);
    }
    data.clear();
    data.shrink_to_fit();
    const size_t slash = path.find_last_of('/');
    std::unique_ptr<aiScene> ai = ToAssimp(model, slash == std::string::npos ? path : path.substr(slash + 1));
    model = {};
    SceneSource source;
    source.format = AssimpFormat::kObj;
    source.folder = folder;
    source.path = path;
    BuildScene(*ai, scene, source);
    scene.SetGlobalSettings(GlobalSettings{});
    return true;
  }
};

}  // namespace

std::optional<std::string> ParseObj(std::string_view text, const ObjLibraryLoader& load, ObjModel& model) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // NUL bytes padding the file after its last line are no part of it; one anywhere else
  // means the file is something else.
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  if (text.find('\0') != std::string_view::npos) {
    return std::string("is not an OBJ file: it holds binary data where text is expected");
  }
  return ObjParser(load, model).Parse(text);
}

std::vector<ObjMaterial> ParseMtl(std::string_view text) {
  // What a material's lines leave out takes the values OBJ readers give it, not
  // tinyobjloader's: each material starts with them, and its own lines come after.
  std::string prepared;
  prepared.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::string_view line = TakeLine(text, at);
    prepared.append(line).push_back('\n');
    if (StartsMaterial(line)) prepared.append("Kd 0.6 0.6 0.6\nNs 0\nillum 1\n");
  }
  std::istringstream stream(prepared);
  std::map<std::string, int> names;
  std::vector<tinyobj::material_t> read;
  std::string warning, error;
  tinyobj::LoadMtl(&names, &read, &stream, &warning, &error);
  std::vector<ObjMaterial> materials;
  for (const tinyobj::material_t& m : read) {
    ObjMaterial material;
    material.name = TrimBlanks(m.name);
    if (material.name.empty()) continue;
    material.illum = m.illum;
    material.ambient = Color(m.ambient);
    material.diffuse = Color(m.diffuse);
    material.specular = Color(m.specular);
    material.emissive = Color(m.emission);
    material.shininess = m.shininess;
    material.opacity = m.dissolve;
    material.diffuseMap = m.diffuse_texname;
    material.ambientMap = m.ambient_texname;
    material.specularMap = m.specular_texname;
    material.emissiveMap = m.emissive_texname;
    material.shininessMap = m.specular_highlight_texname;
    material.bumpMap = m.bump_texname;
    material.normalMap = m.normal_texname;
    material.opacityMap = m.alpha_texname;
    material.reflectionMap = m.reflection_texname;
    materials.push_back(std::move(material));
  }
  return materials;
}

std::unique_ptr<Reader> MakeObjReader() { return std::make_unique<ObjReader>(); }

}  // namespace fbx
