// What the per-format checks share: saturating counts and plain numbers.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fbx/precheck.h"

namespace fbx::precheck {

using Count = uint64_t;
inline constexpr Count kHuge = std::numeric_limits<Count>::max();

inline Count Add(Count a, Count b) { return a > kHuge - b ? kHuge : a + b; }
inline Count Mul(Count a, Count b) { return a != 0 && b > kHuge / a ? kHuge : a * b; }

// A plain unsigned number (digits only, at least one), saturating; nullopt for anything else.
inline std::optional<Count> Number(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  Count value = 0;
  for (const char c : text) value = Add(Mul(value, 10), static_cast<Count>(c - '0'));
  return value;
}

inline std::string Str(Count n) { return n == kHuge ? "more than can be counted" : std::to_string(n); }

// The DXF text check past the test for binary data, and the per-format halves of
// HoldsNothing.
Result CheckDxfText(std::string_view text);
bool HoldsNothing3ds(std::string_view bytes);
bool HoldsNothingDxf(std::string_view bytes);

}  // namespace fbx::precheck
