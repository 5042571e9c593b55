// Key-to-index lookup for the mesh builder. Producers key attributes by control-point,
// vertex or uv indices, which are mostly small and dense, so those keys live in a plain
// array indexed by key (cache friendly, no hashing); any other key (negative, or far beyond
// what has been seen) goes to a hash map. Memory stays proportional to the entries held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class KeyIndex {
 public:
  static constexpr int32_t kAbsent = -1;

  // The index stored under `key`, or kAbsent.
  int32_t Find(int32_t key) const {
    if (key >= 0 && static_cast<size_t>(key) < dense_.size() && dense_[static_cast<size_t>(key)] != kAbsent)
      return dense_[static_cast<size_t>(key)];
    if (sparse_.empty()) return kAbsent;
    const auto it = sparse_.find(key);
    return it == sparse_.end() ? kAbsent : it->second;
  }

  // Stores `index` under `key` unless the key is already there; false when it was.
  bool Insert(int32_t key, int32_t index);
  // Makes room for the keys 0 to `keys` - 1 at once, for a producer that knows its key range
  // (control points, corners), so the array is not grown and copied step by step.
  void ReserveDense(size_t keys) {
    if (keys > dense_.size()) dense_.resize(keys, kAbsent);
  }

 private:
  std::vector<int32_t> dense_;  // dense_[key] = index, or kAbsent
  std::unordered_map<int32_t, int32_t> sparse_;
  size_t count_ = 0;
};
