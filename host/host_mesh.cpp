/*
 * Builds host mesh nodes from mesh records. BuildHostMesh makes a host mesh, and FillHostMesh
 * sizes, writes and attaches its per-vertex and per-face arrays. CreateHostMeshNode wraps that
 * mesh in a new node, stores the name the host gave the node in the record and, when a material
 * library is given, places one material per slot. CreateHostMeshes runs this for a list of records
 * in order, linking each node to its parent and setting its matrix. At each public entry,
 * helper-library exceptions and allocation failures become HRESULTs, so no exception leaves these
 * functions.
 */
#include "host/host_mesh.h"

#include <new>

#include "host/host_material.h"
#include "host/host_nodes.h"
#include "host/host_objects.h"
#include "platform/com/exception.h"
#include "platform/com/variant.h"

namespace {

template <typename I>
HRESULT AsComponent(I* array, kola::ComPtr<IZsMeshComponent>& component) {
  // Emptied first so a failed query leaves no stale component; a query that reports success but
  // yields no pointer is reported as E_FAIL.
  component.Reset();
  const HRESULT hr = array->QueryInterface(IID_IZsMeshComponent, component.AsVoidOut());
  if (FAILED(hr)) return hr;
  return component ? S_OK : E_FAIL;
}

template <typename I>
HRESULT AttachVertex(IZsMesh* mesh, I* array) {
  kola::ComPtr<IZsMeshComponent> component;
  const HRESULT hr = AsComponent(array, component);
  // Attaches only when the conversion worked; otherwise the query's error is returned and nothing
  // is attached.
  return FAILED(hr) ? hr : mesh->AttachVertexArray(component.Get());
}

template <typename I>
HRESULT AttachFace(IZsMesh* mesh, I* array) {
  kola::ComPtr<IZsMeshComponent> component;
  const HRESULT hr = AsComponent(array, component);
  return FAILED(hr) ? hr : mesh->AttachFaceArray(component.Get());
}

HRESULT FillHostMesh(const MeshRecord& record, IZsMesh* mesh) {
  const auto vertexCount = static_cast<LONG>(record.vertices.size());
  const auto normalCount = static_cast<LONG>(record.normals.size());
  const auto uvCount = static_cast<LONG>(record.uvs.size());
  const auto triangleCount = static_cast<LONG>(record.triangles.size());
  // Normal i belongs to vertex i, so normals count only when there is one per vertex.
  const bool hasNormals = normalCount == vertexCount;
  // UVs count whenever there are any, and their number need not match the vertex count, because
  // each face picks its UVs through its own UV corners.
  const bool hasUVs = uvCount > 0;

  kola::ComPtr<IZsFaceArray> faces;
  kola::ComPtr<IZsUVFaceArray> uvFaces;
  kola::ComPtr<IZsEdgeFlagArray> edgeFlags;
  kola::ComPtr<IZsFaceMaterialArray> faceMaterials;
  HRESULT hr = CreateHostFaceArrays(&faces, &uvFaces, &edgeFlags, &faceMaterials);
  if (FAILED(hr)) return hr;
  kola::ComPtr<IZsMeshPositions> positions;
  kola::ComPtr<IZsMeshNormals> normals;
  kola::ComPtr<IZsUVArray> uvs;
  hr = CreateHostVertexArrays(&positions, &normals, &uvs);
  if (FAILED(hr)) return hr;

  // Every array is sized here, before the loops below write indices 0 to count-1; the sizing
  // results are not checked.
  Ignore(positions->SetCount(vertexCount));
  // Example: 8 vertices with 8 normals size the normal array to 8; with 7 or 0 normals it stays
  // unsized and is never attached below.
  if (hasNormals) Ignore(normals->SetCount(normalCount));
  if (hasUVs) Ignore(uvs->SetCount(uvCount));
  Ignore(faces->SetCount(triangleCount));
  if (hasUVs) Ignore(uvFaces->SetCount(triangleCount));
  Ignore(edgeFlags->SetCount(triangleCount));
  Ignore(faceMaterials->SetCount(triangleCount));

  // Positions and normals are written in one pass over the vertex index; if Open fails, the
  // function returns before anything is written.
  hr = positions->Open();
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < vertexCount; ++i) {
    const VertexAttrib v = record.GetVertex(i);
    Ignore(positions->SetX(i, v.px));
    Ignore(positions->SetY(i, v.py));
    Ignore(positions->SetZ(i, v.pz));
    if (hasNormals) {
      const VertexAttrib n = record.GetNormal(i);
      Ignore(normals->SetX(i, n.nx));
      Ignore(normals->SetY(i, n.ny));
      Ignore(normals->SetZ(i, n.nz));
    }
  }
  hr = positions->Close();
  if (FAILED(hr)) return hr;

  if (hasUVs) {
    // Each UV goes to its own index, independent of the vertex numbering.
    for (LONG i = 0; i < uvCount; ++i) {
      const VertexAttrib t = record.GetUV(i);
      Ignore(uvs->SetU(i, t.u));
      Ignore(uvs->SetV(i, t.v));
    }
  }

  hr = faces->Open();
  if (FAILED(hr)) return hr;
  // Triangle i fills index i of every per-face array: its corners, its UV corners when there are
  // UVs, its edge flags and its material slot.
  for (LONG i = 0; i < triangleCount; ++i) {
    const TriangleRecord t = record.GetTriangle(i);
    Ignore(faces->SetCorner0(i, t.vertex[0]));
    Ignore(faces->SetCorner1(i, t.vertex[1]));
    Ignore(faces->SetCorner2(i, t.vertex[2]));
    if (hasUVs) {
      Ignore(uvFaces->SetCorner0(i, t.uv[0]));
      Ignore(uvFaces->SetCorner1(i, t.uv[1]));
      Ignore(uvFaces->SetCorner2(i, t.uv[2]));
    }
    Ignore(edgeFlags->SetFlags(i, t.edgeFlags));
    Ignore(faceMaterials->SetMaterial(i, t.material));
  }
  hr = faces->Close();
  if (FAILED(hr)) return hr;

  // Attach order is positions, normals, faces, the UV array with its UV faces, edge flags, then
  // face materials; the first failure skips every later attachment and is returned.
  hr = AttachVertex(mesh, positions.Get());
  if (SUCCEEDED(hr) && hasNormals) hr = AttachVertex(mesh, normals.Get());
  if (SUCCEEDED(hr)) hr = AttachFace(mesh, faces.Get());
  if (SUCCEEDED(hr) && hasUVs) {
    kola::ComPtr<IZsMeshComponent> component;
    hr = AsComponent(uvs.Get(), component);
    if (SUCCEEDED(hr)) hr = mesh->AttachUVArray(component.Get());
    if (SUCCEEDED(hr)) hr = AttachFace(mesh, uvFaces.Get());
  }
  if (SUCCEEDED(hr)) hr = AttachFace(mesh, edgeFlags.Get());
  if (SUCCEEDED(hr)) hr = AttachFace(mesh, faceMaterials.Get());
  return hr;
}

// A BSTR of narrow text, or E_OUTOFMEMORY.
HRESULT Copy(const kola::ComBstr& text, kola::ComBstr& out) {
  out = kola::ComBstr(text.View());
  return out.IsNull() ? E_OUTOFMEMORY : S_OK;
}

HRESULT CreateMaterials(const MeshRecord& record, const MaterialLibrary& library, kola::ComPtr<IZsNode> node,
                        HostImages& images) {
  kola::ComPtr<IUnknown> holder;
  // Every material of this mesh goes into this one holder.
  HRESULT hr = CreateHostMaterialHolder(std::move(node), &holder);
  if (FAILED(hr)) return hr;
  // Each slot once, with the material it names: placing it again for every library material
  // of that name (a library holds one per node that uses it) would end the same, n times over.
  for (size_t i = 0; i < record.materialIndices.size(); ++i) {
    // Slot i gets the library material named by the record's i-th material index; for example,
    // indices {4, 4} place library material 4 in slots 0 and 1. The first failure stops the loop,
    // and earlier slots stay placed.
    hr = CreateHostMaterial(static_cast<int32_t>(i), holder,
                            library.GetMaterial(record.GetMaterialIndex(static_cast<int32_t>(i))), &images);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT BuildHostMesh(const MeshRecord& record, IZsMesh** mesh) {
  // The out pointer is nulled before any work, so every failing return, including the caught
  // exceptions, leaves it null.
  if (!mesh) return E_POINTER;
  *mesh = nullptr;
  try {
    kola::ComPtr<IZsMesh> made;
    HRESULT hr = CreateHostMesh(&made);
    if (FAILED(hr)) return hr;
    hr = FillHostMesh(record, made.Get());
    if (FAILED(hr)) return hr;
    *mesh = made.Detach();
    return S_OK;
  } catch (const kola::HResultException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CreateHostMeshNode(MeshRecord& record, const MaterialLibrary* library, IZsNode** node, IZsNode** shapeHolder,
                           IZsNode** transform, HostImages* images) {
  try {
    kola::ComBstr name;
    name.Attach(record.GetNameAsBstr());
    kola::ComBstr sent;
    // The name is copied into `sent` because CreateHostNode takes its name by value and `sent` is
    // moved into it, while `name` stays held here.
    HRESULT hr = Copy(name, sent);
    if (FAILED(hr)) return hr;
    kola::ComPtr<IZsNode> theNode;
    kola::ComPtr<IZsNode> shape;
    kola::ComPtr<IZsNode> theTransform;
    hr = CreateHostNode(std::move(sent), &theNode, &shape, &theTransform);
    if (FAILED(hr)) return hr;
    kola::ComPtr<IZsMesh> mesh;
    hr = BuildHostMesh(record, &mesh);
    if (FAILED(hr)) return hr;
    // One variant holds the mesh and is set on both the Mesh and InputMesh attributes, so both
    // refer to the same mesh object.
    const kola::ComVariant value(static_cast<IUnknown*>(mesh.Get()));
    hr = shape->SetAttribute(ATTR_Mesh, &value.Get());
    if (FAILED(hr)) return hr;
    hr = shape->SetAttribute(ATTR_InputMesh, &value.Get());
    if (FAILED(hr)) return hr;

    // The host may have named the node otherwise; later steps use the name it chose.
    kola::ComBstr given;
    hr = theNode->GetName(&given);
    if (FAILED(hr)) return hr;
    // The string released from `given` goes to the record, so later name lookups use the host's
    // name rather than the record's own.
    record.SetHostName(given.Detach());

    // Without a library no material holder is made. When `images` is null, the local set `own`
    // serves only this node, so files are shared only among its own materials.
    if (library) {
      HostImages own;
      hr = CreateMaterials(record, *library, theNode, images ? *images : own);
      if (FAILED(hr)) return hr;
    }
    // The out pointers are written only after every step above succeeded.
    theNode.CopyTo(node);
    shape.CopyTo(shapeHolder);
    theTransform.CopyTo(transform);
    return S_OK;
  } catch (const kola::HResultException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CreateHostMeshes(std::vector<MeshRecord> records, const MaterialLibrary* library) {
  // The node built for each record, so a child is linked to the node of its own parent
  // record even where names repeat or the host renamed a node.
  std::vector<kola::ComPtr<IZsNode>> built;
  HostImages images;
  try {
    // Reserving inside the try turns an allocation failure into E_OUTOFMEMORY; `built` keeps the
    // same indices as `records`.
    built.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      MeshRecord& record = records[i];
      kola::ComPtr<IZsNode> node;
      HRESULT hr = CreateHostMeshNode(record, library, &node, nullptr, nullptr, &images);
      // The first failing record stops the loop; nodes already made for earlier records are not
      // removed.
      if (FAILED(hr)) return hr;
      built.push_back(node);
      // A parent is linked by index only when it names an earlier record, whose node is already in
      // `built`. At i = 3, parentIndex 1 links to built[1], while parentIndex 3 or 5 links nothing
      // here. Link results are ignored, so a node whose parent cannot be linked is still built.
      if (record.parentIndex >= 0 && static_cast<size_t>(record.parentIndex) < i) {
        Ignore(LinkHostNodes(built[static_cast<size_t>(record.parentIndex)].Get(), node.Get()));
      } else if (record.parentIndex == MeshRecord::kParentByName && !record.parentName.empty()) {
        kola::ComBstr parent;
        parent.Attach(record.GetParentNameAsBstr());
        kola::ComBstr child;
        child.Attach(record.GetNameAsBstr());
        Ignore(LinkHostParent(std::move(parent), std::move(child)));
      }
      // The matrix is set on the node's Matrix attribute after linking; an empty matrix pointer is
      // reported as out of memory.
      kola::ComPtr<IZsMatrix> matrix = HostMatrixFromFloats(record.matrix);
      if (!matrix) return E_OUTOFMEMORY;
      const kola::ComVariant value(static_cast<IUnknown*>(matrix.Get()));
      hr = node->SetAttribute(ATTR_Matrix, &value.Get());
      if (FAILED(hr)) return hr;
    }
  } catch (const kola::HResultException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
