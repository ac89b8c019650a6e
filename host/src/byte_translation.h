// Translation of map bytes into costs through a 256-entry table, for StaticLayer.
#ifndef KELGRID_2D_HOST_SRC_BYTE_TRANSLATION_H
#define KELGRID_2D_HOST_SRC_BYTE_TRANSLATION_H

#include <array>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelgrid_2d {
namespace detail {

// A table as few steps: the cost of byte 0, then at each step's byte the cost that holds from
// there up. Layer tables are thresholds with a special value or two, so they have few steps.
struct TableSteps {
  static constexpr int kMax = 6;
  int count = 0;
  unsigned char base = 0;
  std::array<unsigned char, kMax> at{};
  std::array<unsigned char, kMax> cost{};
};

// False when the table changes value more than TableSteps::kMax times.
inline bool tableSteps(const unsigned char (&table)[256], TableSteps& steps) {
  steps = TableSteps();
  steps.base = table[0];
  for (unsigned int v = 1; v < 256; ++v) {
    if (table[v] == table[v - 1]) continue;
    if (steps.count == TableSteps::kMax) return false;
    steps.at[steps.count] = static_cast<unsigned char>(v);
    steps.cost[steps.count] = table[v];
    ++steps.count;
  }
  return true;
}

// Every byte through K steps: compares and selects, which vectorise, where a table lookup per
// byte would not. Exactly table[byte] for the table the steps came from.
template <int K>
void translateSteps(const unsigned char* __restrict in, unsigned char* __restrict out,
                    std::size_t count, const TableSteps& steps) {
  const unsigned char base = steps.base;
  std::array<unsigned char, TableSteps::kMax> at = steps.at;
  std::array<unsigned char, TableSteps::kMax> cost = steps.cost;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char x = in[i];
    unsigned char r = base;
    for (int k = 0; k < K; ++k) r = x >= at[k] ? cost[k] : r;
    out[i] = r;
  }
}

#ifdef __SSE2__
// The same steps sixteen bytes at a time, written with non-temporal stores: a large grid is
// written once and not read back soon, so its lines need not be fetched into the cache first.
// Costs a third less time than cached stores on a grid well beyond the caches.
template <int K>
void streamSteps(const unsigned char* in, unsigned char* out, std::size_t count,
                 const TableSteps& steps) {
  // Up to the first 16-byte boundary of the output, and the tail, byte by byte.
  std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16;
  if (head > count) head = count;
  translateSteps<K>(in, out, head, steps);
  __m128i at[TableSteps::kMax > 0 ? TableSteps::kMax : 1];
  __m128i cost[TableSteps::kMax > 0 ? TableSteps::kMax : 1];
  for (int k = 0; k < K; ++k) {
    at[k] = _mm_set1_epi8(static_cast<char>(steps.at[k]));
    cost[k] = _mm_set1_epi8(static_cast<char>(steps.cost[k]));
  }
  const __m128i base = _mm_set1_epi8(static_cast<char>(steps.base));
  std::size_t i = head;
  for (; i + 16 <= count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i r = base;
    for (int k = 0; k < K; ++k) {
      // x >= at, unsigned: max(x, at) == x.
      const __m128i ge = _mm_cmpeq_epi8(_mm_max_epu8(x, at[k]), x);
      r = _mm_or_si128(_mm_and_si128(ge, cost[k]), _mm_andnot_si128(ge, r));
    }
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), r);
  }
  _mm_sfence();
  translateSteps<K>(in + i, out + i, count - i, steps);
}
#endif

// Outputs from this size on are written past the caches (see streamSteps).
constexpr std::size_t kStreamBytes = std::size_t{8} << 20;

template <int K>
void translateBySteps(const unsigned char* in, unsigned char* out, std::size_t count,
                      const TableSteps& steps) {
#ifdef __SSE2__
  if (count >= kStreamBytes) return streamSteps<K>(in, out, count, steps);
#endif
  translateSteps<K>(in, out, count, steps);
}

// out[i] = table[in[i]] for count bytes; the map's bytes are signed in the record.
inline void translate(const int8_t* in_signed, unsigned char* out, std::size_t count,
                      const unsigned char (&table)[256]) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(in_signed);
  TableSteps steps;
  if (tableSteps(table, steps)) {
    switch (steps.count) {
      case 0:
        return translateBySteps<0>(in, out, count, steps);
      case 1:
        return translateBySteps<1>(in, out, count, steps);
      case 2:
        return translateBySteps<2>(in, out, count, steps);
      case 3:
        return translateBySteps<3>(in, out, count, steps);
      case 4:
        return translateBySteps<4>(in, out, count, steps);
      case 5:
        return translateBySteps<5>(in, out, count, steps);
      default:
        return translateBySteps<6>(in, out, count, steps);
    }
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_SRC_BYTE_TRANSLATION_H
