// The map reading of kelgrid_host: a map description (YAML) and the image beside it, both from the
// input. Either the map comes back as an occupancy grid whose data matches its size, or the
// reader throws MapFileError, which every host reports as bad input; any other exception, crash
// or out-of-bounds access is a fault.
#include <fuzzer/FuzzedDataProvider.h>
#include <kelgrid_2d/map_file.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string yaml = in.ConsumeRandomLengthString(4096);
  const std::string image = in.ConsumeRemainingBytesAsString();
  // The reader's own cell limit, lowered to keep each input fast; the header check it makes is
  // itself under test here.
  kelgrid_2d::MapFileLimits limits;
  limits.max_cells = 1 << 22;

  // The description may name either file; both hold the image.
  kelgrid_2d::fuzz::writeScratch("map.png", image);
  kelgrid_2d::fuzz::writeScratch("map.pgm", image);
  const std::string yaml_path = kelgrid_2d::fuzz::writeScratch("map.yaml", yaml);
  try {
    kelgrid_2d::MapDescription description;
    const nav_msgs::OccupancyGrid grid = kelgrid_2d::loadMap(yaml_path, &description, limits);
    FUZZ_CHECK(size_t{grid.info.width} * grid.info.height <= limits.max_cells);
    FUZZ_CHECK(grid.data.size() == size_t{grid.info.width} * grid.info.height);
    FUZZ_CHECK(description.resolution > 0.0 && std::isfinite(description.resolution));
    FUZZ_CHECK(std::isfinite(grid.info.origin.position.x) &&
               std::isfinite(grid.info.origin.position.y));
  } catch (const kelgrid_2d::MapFileError&) {
  }
  return 0;
}
