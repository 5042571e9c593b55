// Mesh nodes from mesh records: a new host mesh filled from the record, hung into a new
// node's shape holder, with the node's materials, its parent link and its placement.
#pragma once

#include <vector>

#include "host/host_material.h"
#include "platform/zephra/zephra.h"
#include "scene/mesh_record.h"
#include "scene/records.h"

// A new host mesh filled from `record`, one reference for the caller.
HRESULT BuildHostMesh(const MeshRecord& record, IZsMesh** mesh);
// A node for `record` with its mesh and, when `library` is given, its materials: each slot
// gets the material it names, placed once. The name the host gave the node is written to
// the record's hostName. Texture images come from `images` when given (each file loaded
// once across the calls that share it), otherwise from a set of this call's own.
HRESULT CreateHostMeshNode(MeshRecord& record, const MaterialLibrary* library, IZsNode** node,
                           IZsNode** shapeHolder, IZsNode** transform, HostImages* images = nullptr);
// A node for every record, front to back, each linked to its parent's node and placed; every
// texture file is loaded once for all of them.
HRESULT CreateHostMeshes(std::vector<MeshRecord> records, const MaterialLibrary* library);
