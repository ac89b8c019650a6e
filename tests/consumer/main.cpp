// A user's program: builds against an installed kelgrid_2d and checks a few results.
#include <kelgrid_2d/kelgrid_2d.h>

#include <cstdio>

int main() {
  kelgrid_2d::Kelgrid2D grid(4, 3, 0.5, -1.0, 0.0, kelgrid_2d::FREE_SPACE);
  unsigned int mx = 0, my = 0;
  if (!grid.worldToMap(0.3, 1.2, mx, my) || mx != 2 || my != 2) return 1;
  grid.setCost(mx, my, kelgrid_2d::LETHAL_OBSTACLE);
  if (grid.getCost(2, 2) != 254 || grid.getCost(0, 0) != 60) return 1;
  std::puts("consumer ok");
  return 0;
}
