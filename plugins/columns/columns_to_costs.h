#ifndef KELGRID_2D_PLUGINS_COLUMNS_COLUMNS_TO_COSTS_H
#define KELGRID_2D_PLUGINS_COLUMNS_COLUMNS_TO_COSTS_H

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kelgrid_2d/cost_values.h"

namespace kelgrid_2d {
namespace columns {

namespace detail {

inline unsigned char floorCost(uint16_t column, unsigned char cost, unsigned int min_marked) {
  const unsigned char unseen = cost == NO_INFORMATION ? NO_INFORMATION : FREE_SPACE;
  if (min_marked <= 1) return column != 0 ? LETHAL_OBSTACLE : unseen;
  const unsigned int marked = static_cast<unsigned int>(__builtin_popcount(column));
  return marked >= min_marked ? LETHAL_OBSTACLE : unseen;
}

}  // namespace detail

// One row of floor costs from its columns: LETHAL_OBSTACLE where at least min_marked height
// cells are marked; otherwise NO_INFORMATION stays (never seen) and any other value, which the
// walks leave in every floor cell they see, becomes FREE_SPACE.
//
// With SSE2 (every x86-64) the common min_marked = 1 takes 16 cells per step: compilers leave
// the plain loop scalar at -O2 (mixed 16- and 8-bit lanes), where it costs ten times a memcpy.
inline void columnsToCosts(const uint16_t* columns, unsigned char* costs, std::size_t count,
                           unsigned int min_marked) {
  std::size_t i = 0;
#ifdef __SSE2__
  // The select below takes NO_INFORMATION as all ones.
  static_assert(NO_INFORMATION == 255, "the cost value the select assumes");
  if (min_marked <= 1) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    const __m128i lethal = _mm_set1_epi8(static_cast<char>(LETHAL_OBSTACLE));
    const __m128i free_space = _mm_set1_epi8(static_cast<char>(FREE_SPACE));
    for (; i + 16 <= count; i += 16) {
      const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i));
      const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i + 8));
      // 0xFF per cell whose column is empty (the saturating pack keeps -1 and 0).
      const __m128i empty = _mm_packs_epi16(_mm_cmpeq_epi16(c0, zero), _mm_cmpeq_epi16(c1, zero));
      const __m128i cost = _mm_loadu_si128(reinterpret_cast<const __m128i*>(costs + i));
      const __m128i unseen = _mm_cmpeq_epi8(cost, ones);  // NO_INFORMATION stays, else free
      const __m128i idle = _mm_or_si128(unseen, _mm_andnot_si128(unseen, free_space));
      const __m128i out = _mm_or_si128(_mm_and_si128(empty, idle), _mm_andnot_si128(empty, lethal));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(costs + i), out);
    }
  }
#endif
  for (; i < count; ++i) {
    const unsigned char unseen = costs[i] == NO_INFORMATION ? NO_INFORMATION : FREE_SPACE;
    const unsigned int marked = static_cast<unsigned int>(__builtin_popcount(columns[i]));
    costs[i] = marked >= min_marked && columns[i] != 0 ? LETHAL_OBSTACLE : unseen;
  }
}

}  // namespace columns
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_PLUGINS_COLUMNS_COLUMNS_TO_COSTS_H
