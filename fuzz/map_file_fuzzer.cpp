// The map reading of kelgrid_host: a map description (YAML) and the image beside it, both from the
// input. Either the map comes back as an occupancy grid whose data matches its size, or the
// reader throws MapFileError, which every host reports as bad input; any other exception, crash
// or out-of-bounds access is a fault.
#include <fuzzer/FuzzedDataProvider.h>
#include <kelgrid_2d/map_file.h>
#include <stb_image.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {
// Decoding is stb_image's business; images beyond this are skipped to keep each input fast.
constexpr long long kMaxPixels = 1 << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string yaml = in.ConsumeRandomLengthString(4096);
  const std::string image = in.ConsumeRemainingBytesAsString();

  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(reinterpret_cast<const unsigned char*>(image.data()),
                            static_cast<int>(image.size()), &w, &h, &channels) &&
      static_cast<long long>(w) * h > kMaxPixels)
    return 0;

  // The description may name either file; both hold the image.
  kelgrid_2d::fuzz::writeScratch("map.png", image);
  kelgrid_2d::fuzz::writeScratch("map.pgm", image);
  const std::string yaml_path = kelgrid_2d::fuzz::writeScratch("map.yaml", yaml);
  try {
    kelgrid_2d::MapDescription description;
    const nav_msgs::OccupancyGrid grid = kelgrid_2d::loadMap(yaml_path, &description);
    FUZZ_CHECK(grid.data.size() == size_t{grid.info.width} * grid.info.height);
    FUZZ_CHECK(description.resolution > 0.0 && std::isfinite(description.resolution));
    FUZZ_CHECK(std::isfinite(grid.info.origin.position.x) &&
               std::isfinite(grid.info.origin.position.y));
  } catch (const kelgrid_2d::MapFileError&) {
  }
  return 0;
}
