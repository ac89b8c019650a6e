/*
 * Shortens long text for one-line messages, keeping the part around a given offset.
 */
#include "input_limits.h"

#include <algorithm>

namespace kelgrid_compose {

std::string quotedExcerpt(const std::string& text, std::size_t offset) {
  constexpr std::size_t kWindow = 48, kBefore = 16;
  if (text.size() <= kWindow + 16) return "'" + text + "'";
  // For 200 bytes, offset 100 shows bytes 84 to 131; offset 190 is held back to 152, showing the
  // last 48.
  const std::size_t start =
      std::min(offset > kBefore ? offset - kBefore : 0, text.size() - kWindow);
  std::string out = start > 0 ? "'..." : "'";
  out += text.substr(start, kWindow);
  out += start + kWindow < text.size() ? "...'" : "'";
  return out + " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace kelgrid_compose
