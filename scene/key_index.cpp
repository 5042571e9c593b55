#include "scene/key_index.h"

#include <algorithm>

bool KeyIndex::Insert(int32_t key, int32_t index) {
  if (Find(key) != kAbsent) return false;
  ++count_;
  const auto k = static_cast<size_t>(key);
  if (key >= 0 && k >= dense_.size()) {
    // Grow the array only while it stays within a few slots per entry held.
    const size_t wanted = std::max(k + 1, dense_.size() * 2);
    if (wanted <= 4 * count_ + 1024) dense_.resize(wanted, kAbsent);
  }
  if (key >= 0 && k < dense_.size()) {
    dense_[k] = index;
  } else {
    sparse_.emplace(key, index);
  }
  return true;
}
