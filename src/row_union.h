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

// Per row a sorted singly linked list of disjoint column intervals, none touching another, all
// nodes in one pool. Consecutive poses of a path overlap by most of their cells, so a row's list
// is one or two intervals long and a new run costs a few comparisons: the work follows the runs,
// not the cells, and the memory the rows, not the union's bounding box.
class RowUnion {
 public:
  // Rows first_row .. first_row + rows - 1.
  RowUnion(unsigned int first_row, std::size_t rows) : first_row_(first_row), head_(rows, kNone) {
    pool_.reserve(2 * rows);
  }

  // Adds the cells [begin, end) of row `row`, calling fresh(column, count) for each stretch of
  // them that nothing added before covers, from left to right. A `fresh` returning false stops at
  // once (the union is then undefined); the result says whether all stretches were handed over.
  template <class Fresh>
  bool add(unsigned int row, unsigned int begin, unsigned int end, Fresh&& fresh) {
    uint32_t* link = &head_[row - first_row_];
    while (*link != kNone && pool_[*link].end < begin) link = &pool_[*link].next;
    // Every interval from *link on whose start is not beyond `end` overlaps or touches the run:
    // they and the run become one interval.
    const uint32_t first = *link;
    uint32_t node = first;
    unsigned int at = begin, lowest = begin, highest = end;
    while (node != kNone && pool_[node].begin <= end) {
      const Span& s = pool_[node];
      if (s.begin > at && !fresh(at, s.begin - at)) return false;
      at = std::max(at, s.end);
      lowest = std::min(lowest, s.begin);
      highest = std::max(highest, s.end);
      node = s.next;
    }
    if (at < end && !fresh(at, end - at)) return false;
    if (first != node) {  // the first merged interval takes the union; the others drop out
      pool_[first] = Span{lowest, highest, node};
    } else {
      if (pool_.size() >= kNone) throw std::length_error("RowUnion: more than 2^32 - 1 intervals");
      *link = static_cast<uint32_t>(pool_.size());  // before the push, which may move *link
      pool_.push_back(Span{begin, end, node});
    }
    return true;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Span {
    unsigned int begin, end;  // columns [begin, end)
    uint32_t next;
  };
  unsigned int first_row_;
  std::vector<uint32_t> head_;
  std::vector<Span> pool_;
};

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_SRC_ROW_UNION_H
