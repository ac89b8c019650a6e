// The union of many footprints' cells as row intervals per column: how sweptFootprintCost finds
// every cell of a path's poses once when the order they come in does not matter.
//
// A footprint's fill is, by its definition, one interval of rows per column (traceColumnRanges).
// So is the union of consecutive poses of a path in nearly every column, as they overlap by most
// of their cells: a pose then widens each of its columns' intervals by a minimum and a maximum,
// the whole pose tested at once without a branch per column. A column that a pose meets apart
// from its interval (a path coming back beside itself, a jump) keeps the other intervals in a
// list, merged from time to time. No cell is looked at until the union is complete.
//
// The rows are kept in 32-bit lanes, four columns per vector operation, or, for a union of at most
// 255 rows (a planner's move), in bytes: sixteen columns per operation, in the form the footprint
// reads' own tracing gives, and readable row by row as they read a footprint's box.
#ifndef KELGRID_2D_SRC_COLUMN_UNION_H
#define KELGRID_2D_SRC_COLUMN_UNION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "polygon_runs.h"

namespace kelgrid_2d {
namespace detail {

// Rows in T: int32_t, or uint8_t for a union of at most 255 rows.
template <typename T>
class ColumnUnion {
 public:
  // A column's rows: counted from wherever the caller counts them, below kMostRows.
  using Row = int32_t;
  static constexpr bool kBytes = sizeof(T) == 1;
  // The empty interval, which meets every other; the ranges handed to add start as this. In
  // bytes, 255 above 0 as the footprint reads' tracing leaves an empty column.
  static constexpr T kEmptyLow = kBytes ? T(255) : T(INT32_MAX - 1),
                     kEmptyHigh = kBytes ? T(0) : T(-1);
  // Rows stay below this, so that no sum or comparison of them can overflow.
  static constexpr Row kMostRows = kBytes ? 255 : Row{1} << 30;
  // add() takes columns in groups of this many; ranges handed to it are padded to a whole group
  // with empty intervals.
  static constexpr std::size_t kGroup = 16 / sizeof(T);
  static std::size_t padded(std::size_t columns) {
    return (columns + kGroup - 1) / kGroup * kGroup;
  }

  // Columns 0 .. columns - 1.
  explicit ColumnUnion(std::size_t columns)
      : storage_(2 * (padded(columns) + kGroup)), columns_(columns) {
    low_ = storage_.data();
    high_ = low_ + padded(columns) + kGroup;
    std::fill(low_, low_ + padded(columns) + kGroup, kEmptyLow);
    std::fill(high_, high_ + padded(columns) + kGroup, kEmptyHigh);
  }

#if defined(__SSE2__)
  // Adds bytes low[k] + offset .. high[k] + offset as the rows of column first_column + k, for
  // k < padded(width), where those past `width` are empty (255 above 0). Rows stay below 255.
  void addBytes(std::size_t first_column, const unsigned char* low, const unsigned char* high,
                std::size_t width, unsigned char offset) {
    static_assert(kBytes, "bytes into a union of bytes");
    T* __restrict to_low = low_ + first_column;
    T* __restrict to_high = high_ + first_column;
    const __m128i ones = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
    const __m128i offset_v = _mm_set1_epi8(static_cast<char>(offset));
    // a <= b, unsigned.
    const auto atMost = [](__m128i a, __m128i b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), b); };
    for (std::size_t k = 0; k < width; k += kGroup) {
      // An empty column stays empty: 255 saturates, and 0 + offset stays below it.
      const __m128i l =
          _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low + k)), offset_v);
      const __m128i h =
          _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high + k)), offset_v);
      const __m128i ul = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to_low + k));
      const __m128i uh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to_high + k));
      // Highs stay below 255, so + 1 cannot wrap.
      const __m128i meet =
          _mm_and_si128(atMost(l, _mm_add_epi8(uh, one)), atMost(ul, _mm_add_epi8(h, one)));
      const __m128i none = _mm_andnot_si128(atMost(l, h), ones);  // no cells here: nothing changes
      const __m128i empty = _mm_andnot_si128(atMost(ul, uh), ones);
      const __m128i join = _mm_or_si128(_mm_or_si128(empty, none), meet);
      const __m128i take = _mm_andnot_si128(none, join);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to_low + k),
                       _mm_min_epu8(ul, _mm_or_si128(l, _mm_andnot_si128(take, ones))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to_high + k),
                       _mm_max_epu8(uh, _mm_and_si128(h, take)));
      const unsigned int joined = static_cast<unsigned int>(_mm_movemask_epi8(join));
      if (joined != 0xFFFF) {
        for (std::size_t j = 0; j < kGroup; ++j)
          if (!(joined >> j & 1))
            keep(first_column + k + j, Row(low[k + j]) + offset, Row(high[k + j]) + offset);
      }
    }
  }
#endif

  // A pose's ranges as rows: low[k]..high[k] for column k (empty past the pose's columns).
  struct Rows {
    const Row* low;
    const Row* high;
    Row lowAt(std::size_t k) const { return low[k]; }
    Row highAt(std::size_t k) const { return high[k]; }
#if defined(__SSE2__)
    __m128i low4(std::size_t k) const {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + k));
    }
    __m128i high4(std::size_t k) const {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(high + k));
    }
#endif
  };
  // The same as bytes counted from `offset`, as a small box's tracing gives them: empty as 255
  // above 0.
  struct ByteRows {
    const unsigned char* low;
    const unsigned char* high;
    Row offset;
    Row lowAt(std::size_t k) const { return offset + low[k]; }
    Row highAt(std::size_t k) const { return offset + high[k]; }
#if defined(__SSE2__)
    static __m128i widen4(const unsigned char* bytes, Row offset) {
      int32_t four;
      std::memcpy(&four, bytes, sizeof four);
      const __m128i zero = _mm_setzero_si128();
      const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
      return _mm_add_epi32(v, _mm_set1_epi32(offset));
    }
    __m128i low4(std::size_t k) const { return widen4(low + k, offset); }
    __m128i high4(std::size_t k) const { return widen4(high + k, offset); }
#endif
  };

  // Adds the ranges of columns first_column + k for k < padded(width), where those past `width`
  // are empty.
  template <class Ranges>
  void add(std::size_t first_column, const Ranges& ranges, std::size_t width) {
    static_assert(!kBytes, "rows into a union of rows");
    T* __restrict to_low = low_ + first_column;
    T* __restrict to_high = high_ + first_column;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1);
    for (std::size_t k = 0; k < width; k += kGroup) {
      const __m128i l = ranges.low4(k), h = ranges.high4(k);
      const __m128i ul = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to_low + k));
      const __m128i uh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to_high + k));
      // Either is empty, or neither lies beyond the other's end + 1.
      const __m128i apart = _mm_or_si128(_mm_cmpgt_epi32(l, _mm_add_epi32(uh, one)),
                                         _mm_cmpgt_epi32(ul, _mm_add_epi32(h, one)));
      const __m128i none = _mm_cmpgt_epi32(l, h);  // no cells here: nothing changes
      const __m128i join = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(ul, uh), none),
                                        _mm_andnot_si128(apart, _mm_set1_epi32(-1)));
      // min and max by masks (SSE2 has no 32-bit ones), taken only where the column has cells
      // and the intervals join. An empty range may be any low above its high.
      const __m128i take = _mm_andnot_si128(none, join);
      const __m128i lower = _mm_and_si128(_mm_cmpgt_epi32(ul, l), take);
      const __m128i higher = _mm_and_si128(_mm_cmpgt_epi32(h, uh), take);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to_low + k),
                       _mm_or_si128(_mm_and_si128(lower, l), _mm_andnot_si128(lower, ul)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to_high + k),
                       _mm_or_si128(_mm_and_si128(higher, h), _mm_andnot_si128(higher, uh)));
      const int joined = _mm_movemask_ps(_mm_castsi128_ps(join));
      if (joined != 0xF) {
        for (std::size_t j = 0; j < kGroup; ++j)
          if (!(joined >> j & 1))
            keep(first_column + k + j, ranges.lowAt(k + j), ranges.highAt(k + j));
      }
    }
#else
    for (std::size_t k = 0; k < width; ++k) {
      const Row l = ranges.lowAt(k), h = ranges.highAt(k);
      if (h < l) continue;  // no cells here
      if (meets(to_low[k], to_high[k], l, h)) {
        to_low[k] = std::min(to_low[k], l);
        to_high[k] = std::max(to_high[k], h);
      } else {
        keep(first_column + k, l, h);
      }
    }
#endif
  }

  // Calls read(column, first_row, rows) once for each maximal interval of the union: every cell
  // of it exactly once, columns in no particular order.
  template <class Read>
  void forEachInterval(Read&& read) {
    settle();
    for (std::size_t c = 0; c < columns_; ++c)
      if (low_[c] <= high_[c])
        read(static_cast<unsigned int>(c), Row(low_[c]), Row(high_[c]) - Row(low_[c]) + 1);
    forEachListed(read);
  }

  // The union as each column's own interval (lows()[c] to highs()[c], empty when low lies above
  // high; padded(columns) + kGroup of them, the rest empty) and the listed ones beside them,
  // disjoint from them once settled.
  void settle() { mergeOthers(); }
  const T* lows() const { return low_; }
  const T* highs() const { return high_; }
  template <class Read>
  void forEachListed(Read&& read) const {
    for (const Interval& i : others_) read(i.column, i.low, i.high - i.low + 1);
  }

 private:
  // Whether rows [low, high] and the column's [column_low, column_high] form one interval
  // (overlapping or touching), or the column is empty.
  static bool meets(T column_low, T column_high, Row low, Row high) {
    return (column_high < column_low) | ((low <= column_high + 1) & (column_low <= high + 1));
  }

  struct Interval {
    unsigned int column;
    Row low, high;
  };

  // An interval apart from its column's own, listed. Merging when the list has doubled keeps the
  // work per listed interval logarithmic however often a path comes back.
  void keep(std::size_t column, Row low, Row high) {
    others_.push_back(Interval{static_cast<unsigned int>(column), low, high});
    if (others_.size() >= 2 * merged_size_ + 64) mergeOthers();
  }

  // Sorts the listed intervals and merges each column's with its own interval, which may grow:
  // afterwards a column's intervals (its own and the listed ones) are disjoint and none touches
  // another.
  void mergeOthers() {
    if (others_.empty()) return;
    const auto byLow = [](const Interval& a, const Interval& b) { return a.low < b.low; };
    std::sort(others_.begin(), others_.end(), [](const Interval& a, const Interval& b) {
      return a.column != b.column ? a.column < b.column : a.low < b.low;
    });
    std::vector<Interval> kept;
    for (std::size_t begin = 0, end = 0; begin < others_.size(); begin = end) {
      const unsigned int column = others_[begin].column;
      while (end < others_.size() && others_[end].column == column) ++end;
      // The column's own interval, never empty once others are listed, in its place by low.
      const Interval own{column, Row(low_[column]), Row(high_[column])};
      column_.assign(others_.begin() + begin, others_.begin() + end);
      column_.insert(std::lower_bound(column_.begin(), column_.end(), own, byLow), own);
      Interval current = column_[0];
      for (std::size_t k = 1; k <= column_.size(); ++k) {
        if (k < column_.size() && column_[k].low <= current.high + 1) {
          current.high = std::max(current.high, column_[k].high);
          continue;
        }
        if (current.low <= own.low && own.high <= current.high) {  // what the own one became
          low_[column] = static_cast<T>(current.low);
          high_[column] = static_cast<T>(current.high);
        } else {
          kept.push_back(current);
        }
        if (k < column_.size()) current = column_[k];
      }
    }
    others_.swap(kept);
    merged_size_ = others_.size();
  }

  Scratch<T, 2 * kLocalColumns + 4 * kGroup> storage_;
  T* low_;
  T* high_;
  std::size_t columns_;
  std::vector<Interval> others_;  // the intervals beyond each column's own
  std::size_t merged_size_ = 0;   // others_.size() after the last merge
  std::vector<Interval> column_;  // one column's intervals while merging
};

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_COLUMN_UNION_H
