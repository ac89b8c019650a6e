// The union of runs of cells along rows, grown run by run, telling each new run which of its cells
// no earlier run covered: how the swept queries read every cell of many overlapping footprints
// once, in the order the poses come, without a mask over the cells.
#ifndef KELGRID_2D_SRC_ROW_UNION_H
#define KELGRID_2D_SRC_ROW_UNION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kelgrid_2d {
namespace detail {

// Per row a sorted list of disjoint column intervals, none touching another. Consecutive poses of
// a path overlap by most of their cells, so nearly every row holds one interval and a new run
// meets it: that case is a few comparisons on the row's own record. A row of several intervals
// (a path that comes back beside itself, a footprint with a dent) keeps the rest as a linked list
// in one pool. The work follows the runs, not the cells, and the memory the rows.
class RowUnion {
 public:
  // Rows first_row .. first_row + rows - 1.
  RowUnion(unsigned int first_row, std::size_t rows)
      : first_row_(first_row), rows_(rows, Span{1, 0, kNone}) {}

  // Adds the cells [begin, end) of row `row` (begin < end), calling fresh(column, count) for each
  // stretch of them that nothing added before covers, from left to right. A `fresh` returning
  // false stops at once (the union is then undefined); the result says whether all stretches were
  // handed over.
  template <class Fresh>
  bool add(unsigned int row, unsigned int begin, unsigned int end, Fresh&& fresh) {
    Span& first = rows_[row - first_row_];
    if (first.begin > first.end) {  // an empty row
      first = Span{begin, end, kNone};
      return fresh(begin, end - begin);
    }
    if (first.next == kNone && begin <= first.end && end >= first.begin) {
      // One interval, met or touched by the run: what sticks out on either side is new.
      if (begin < first.begin && !fresh(begin, first.begin - begin)) return false;
      if (end > first.end && !fresh(first.end, end - first.end)) return false;
      first.begin = std::min(first.begin, begin);
      first.end = std::max(first.end, end);
      return true;
    }
    return addToList(first, begin, end, fresh);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Span {
    unsigned int begin, end;  // columns [begin, end); empty when begin > end
    uint32_t next;            // the next interval to the right, in pool_
  };

  // The general case: the row's intervals in order (its own record, then the pool's), merged
  // with the run; the result is written back the same way.
  template <class Fresh>
  bool addToList(Span& first, unsigned int begin, unsigned int end, Fresh&& fresh) {
    scratch_.clear();
    for (const Span* s = &first;; s = &pool_[s->next]) {
      scratch_.push_back(*s);
      if (s->next == kNone) break;
    }
    merged_.clear();
    unsigned int at = begin, lowest = begin, highest = end;
    bool placed = false;
    for (const Span& s : scratch_) {
      if (s.end < begin || placed) {  // left of the run, or right of it once it is placed
        merged_.push_back(s);
        continue;
      }
      if (s.begin > end) {  // the first interval right of the run: the run goes before it
        if (at < end && !fresh(at, end - at)) return false;
        merged_.push_back(Span{lowest, highest, kNone});
        merged_.push_back(s);
        placed = true;
        continue;
      }
      if (s.begin > at && !fresh(at, s.begin - at)) return false;
      at = std::max(at, s.end);
      lowest = std::min(lowest, s.begin);
      highest = std::max(highest, s.end);
    }
    if (!placed) {
      if (at < end && !fresh(at, end - at)) return false;
      merged_.push_back(Span{lowest, highest, kNone});
    }
    // Write back: the first interval into the row's record, the others into pool nodes, reusing
    // those the row had.
    nodes_.clear();
    for (uint32_t n = first.next; n != kNone; n = pool_[n].next) nodes_.push_back(n);
    while (nodes_.size() + 1 < merged_.size()) {
      if (pool_.size() >= kNone) throw std::length_error("RowUnion: too many intervals");
      nodes_.push_back(static_cast<uint32_t>(pool_.size()));
      pool_.push_back(Span{});
    }
    for (std::size_t k = 0; k < merged_.size(); ++k) {
      Span& to = k == 0 ? first : pool_[nodes_[k - 1]];
      to = merged_[k];
      to.next = k + 1 < merged_.size() ? nodes_[k] : kNone;
    }
    return true;
  }

  unsigned int first_row_;
  std::vector<Span> rows_;
  std::vector<Span> pool_;
  std::vector<Span> scratch_, merged_;  // reused from row to row
  std::vector<uint32_t> nodes_;
};

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_ROW_UNION_H
