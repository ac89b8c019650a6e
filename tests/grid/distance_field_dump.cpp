// Writes the distance field of a grid read from a raw file, for the comparison with SciPy in
// distance_field_scipy.py:
//   distance_field_dump WIDTH HEIGHT THRESHOLD COSTS.u8 FIELD.f32
// COSTS holds WIDTH * HEIGHT bytes, row 0 first; FIELD receives as many native floats.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kelgrid_2d/distance_field.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT THRESHOLD COSTS.u8 FIELD.f32\n", argv[0]);
    return 2;
  }
  const unsigned int sx = static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 10));
  const unsigned int sy = static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10));
  const unsigned char threshold = static_cast<unsigned char>(std::strtoul(argv[3], nullptr, 10));
  kelgrid_2d::Kelgrid2D grid(sx, sy, 1.0, 0.0, 0.0, 0);
  const std::size_t cells = static_cast<std::size_t>(sx) * sy;
  std::FILE* in = std::fopen(argv[4], "rb");
  if (in == nullptr || std::fread(grid.getCharMap(), 1, cells, in) != cells) {
    std::perror(argv[4]);
    return 1;
  }
  std::fclose(in);
  const std::vector<float> field = kelgrid_2d::distanceField(grid, threshold);
  std::FILE* out = std::fopen(argv[5], "wb");
  if (out == nullptr || std::fwrite(field.data(), sizeof(float), cells, out) != cells ||
      std::fclose(out) != 0) {
    std::perror(argv[5]);
    return 1;
  }
  return 0;
}
