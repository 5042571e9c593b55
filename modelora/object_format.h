// Serialized host objects: the settings node and the camera and light templates that a
// package carries as resources of type "BINARY", which the object loader builds nodes from.
//
// A serialized object is
//   16 bytes   the header GUID {4867A909-5D8F-446B-BAC0-8C7750ABC2C0} as it lies in memory
//              (Data1, Data2, Data3 little-endian, then the eight bytes of Data4);
//   the rest   UTF-8 text, one statement a line ("\n" or "\r\n"); blank lines are skipped and
//              '#' outside quotes starts a comment that runs to the end of the line:
//                host-object 1                        the first statement: format, version
//                node KIND "NAME"                     opens a node: one at the top, any
//                                                     number inside a container
//                attr TYPE "NAME" {GUID} VALUE ["DESCRIPTION"]
//                                                     an attribute of the open node
//                end                                  closes the open node
// KIND is group, camera or light (containers), or camera-part, transform, shape or
// material-holder. TYPE and VALUE:
//   r4 NUMBER, r8 NUMBER       a finite decimal number (within float range for r4)
//   i4 INTEGER                 a 32-bit integer
//   bool true | bool false
//   bstr "TEXT"
//   matrix identity            or matrix and 16 numbers, row by row (translation 12 to 14)
//   vector X Y Z
//   mesh none, image none      an object attribute that starts without an object
//   camera child "NAME"        the node's child of that name, which must be a camera-part
// Texts are in double quotes, where \" and \\ stand for " and \ and no control character
// may appear. Tokens are separated by spaces or tabs.
// Limits: kMaxHostObjectBytes in all, kMaxHostObjectDepth levels of nodes, kMaxHostObjectNodes
// nodes, kMaxNodeAttributes attributes a node, kMaxHostObjectText characters a text. Children
// of one node have different names; attributes of one node have different GUIDs.
//
// Anything else is damaged: the parser answers kDamagedHostObject with the line and the
// reason, and never reads past the bytes it is given.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "modelora/scene_node.h"

namespace modelora {

// HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
inline constexpr HRESULT kDamagedHostObject = HResultFromWin32(13);

inline constexpr size_t kMaxHostObjectBytes = size_t{1} << 20;
inline constexpr size_t kMaxHostObjectDepth = 32;
inline constexpr size_t kMaxHostObjectNodes = 1024;
inline constexpr size_t kMaxNodeAttributes = 256;
inline constexpr size_t kMaxHostObjectText = 4096;

// One attribute as written: its declaration and its default value (the field its kind uses).
struct AttributeDesc {
  AttributeDecl decl;
  double number = 0;    // r4, r8
  int32_t integer = 0;  // i4
  bool flag = false;    // bool
  std::u16string text;  // bstr; camera: the child's name
  Elements matrix = IdentityElements();
  Vec3 vector{0, 0, 0};
};

struct NodeDesc {
  NodeKind kind = NodeKind::Group;
  std::u16string name;
  std::vector<AttributeDesc> attributes;
  std::vector<NodeDesc> children;
};

struct HostObjectFailure {
  size_t line = 0;  // 0: the header or the whole
  std::string reason;
};

// The 16 bytes a serialized object begins with.
std::array<std::byte, 16> HostObjectHeader();

// Reads a serialized object. S_OK with `*out` filled (it is written only then), or
// kDamagedHostObject with `*failure`, when given, saying where and why; E_POINTER for a null
// `out`, E_OUTOFMEMORY when memory runs out.
HRESULT ParseHostObject(std::span<const std::byte> bytes, NodeDesc* out, HostObjectFailure* failure = nullptr);

// Makes the nodes a parsed object describes: ready, the root unplaced.
HRESULT BuildHostObject(const NodeDesc& desc, kola::ComPtr<Node>& out);

}  // namespace modelora
