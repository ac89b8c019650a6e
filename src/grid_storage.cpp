// Construction, copying, destruction and the three storage operations of the cell array.
#include <cstring>
#include <limits>
#include <new>

#include "kelgrid_2d/kelgrid_2d.h"

namespace kelgrid_2d {

using Lock = boost::unique_lock<boost::recursive_mutex>;

// The other constructors delegate to this one, so once it has run the object counts as built:
// an exception from their bodies runs the destructor, which releases the array and the mutex.
Kelgrid2D::Kelgrid2D()
    : mutex_(nullptr),
      size_x_(0),
      size_y_(0),
      resolution_(0.0),
      origin_x_(0.0),
      origin_y_(0.0),
      char_map_(nullptr),
      default_value_(0) {
  mutex_ = new boost::recursive_mutex;
}

Kelgrid2D::Kelgrid2D(unsigned int size_x, unsigned int size_y, double resolution, double origin_x,
                     double origin_y, unsigned char default_value)
    : Kelgrid2D() {
  default_value_ = default_value;
  // Inside a constructor the storage calls reach this class's own operations.
  resizeMap(size_x, size_y, resolution, origin_x, origin_y);
}

Kelgrid2D::Kelgrid2D(const Kelgrid2D& map) : Kelgrid2D() {
  default_value_ = map.default_value_;
  *this = map;
}

Kelgrid2D& Kelgrid2D::operator=(const Kelgrid2D& map) {
  if (this == &map) return *this;

  deleteMaps();
  size_x_ = map.size_x_;
  size_y_ = map.size_y_;
  resolution_ = map.resolution_;
  origin_x_ = map.origin_x_;
  origin_y_ = map.origin_y_;

  // A source without an array gives a grid without one rather than a read through null.
  if (map.char_map_ == nullptr) return *this;

  initMaps(size_x_, size_y_);
  const std::size_t cells = static_cast<std::size_t>(size_x_) * size_y_;
  if (cells != 0) std::memcpy(char_map_, map.char_map_, cells);
  return *this;
}

Kelgrid2D::~Kelgrid2D() {
  deleteMaps();
  delete mutex_;
}

void Kelgrid2D::initMaps(unsigned int size_x, unsigned int size_y) {
  Lock lock(*mutex_);
  delete[] char_map_;
  char_map_ = nullptr;
  const unsigned long long cells = static_cast<unsigned long long>(size_x) * size_y;
  // A count that does not fit the 32-bit index would wrap to a smaller array than the grid
  // believes it has.
  if (cells > std::numeric_limits<unsigned int>::max()) throw std::bad_array_new_length();
  char_map_ = new unsigned char[static_cast<size_t>(cells)];
}

void Kelgrid2D::resetMaps() {
  Lock lock(*mutex_);
  const std::size_t cells = static_cast<std::size_t>(size_x_) * size_y_;
  if (char_map_ != nullptr && cells != 0) std::memset(char_map_, default_value_, cells);
}

void Kelgrid2D::deleteMaps() {
  Lock lock(*mutex_);
  delete[] char_map_;
  char_map_ = nullptr;
}

}  // namespace kelgrid_2d
