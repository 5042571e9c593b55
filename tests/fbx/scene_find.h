// Finding nodes in a scene read back by a test.
#pragma once

#include <string>
#include <vector>

#include "platform/fbx/node.h"

namespace fbx {

// The first node of that name in the subtree, depth first; null when there is none (or no
// subtree).
inline Node* FindNode(Node* node, const std::string& name) {
  if (!node) return nullptr;
  if (node->GetName() == name) return node;
  for (int i = 0; i < node->GetChildCount(); ++i) {
    if (Node* found = FindNode(node->GetChild(i), name)) return found;
  }
  return nullptr;
}

inline std::vector<std::string> ChildNames(const Node* node) {
  std::vector<std::string> names;
  for (int i = 0; i < node->GetChildCount(); ++i) names.push_back(node->GetChild(i)->GetName());
  return names;
}

}  // namespace fbx
