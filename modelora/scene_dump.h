// The stand-in host's scene as text: an indented tree to read and JSON to compare. Both walk
// the scene depth first in insertion order and show, for each node, its name and type, its
// world matrix (nodes that answer WldMatrix, transforms aside: their owner shows it), the node
// it follows when its owner matrix is linked to another node's world matrix, its own
// attributes but the matrices, in the order they were declared, and a material holder's
// materials with every parameter that was written, set by set. Meshes show their array
// lengths, images the file they were loaded from. Numbers are written with std::to_chars
// (the shortest text that reads back the same), so the output depends on nothing but the
// scene.
#pragma once

#include <string>

#include "modelora/host.h"
#include "modelora/scene_node.h"

namespace modelora {

// The tree under (and with) `root`:
//   Scene (scene)
//     Box (mesh)
//       world: 1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 10 0 0 1
//       Shape (shape)
//         Mesh: vertices 4, normals 4, uvs 0, faces 2, uv faces 0, edge flags 2, face materials 2
std::string DumpTree(Node& root);
std::string DumpJson(Node& root);

// The host's scene; empty for a host without one.
std::string DumpSceneTree(Host& host);
std::string DumpSceneJson(Host& host);

}  // namespace modelora
