#ifndef KELGRID_2D_HOST_STB_IMAGE_CAPPED_H
#define KELGRID_2D_HOST_STB_IMAGE_CAPPED_H

#include <cstddef>
#include <string>

// In-tree helper of the map reader; not installed.
namespace kelgrid_2d {
namespace detail {

// stb_image's decoder, compiled into this library with every allocation it makes capped at
// `max_allocation` bytes. The header check alone cannot bound a decode: a PNG declaring one pixel
// may carry a compressed stream that inflates to a gigabyte, which stb_image keeps growing a
// buffer for. With the cap, such a stream fails as soon as a buffer would pass it.
struct StbImage {
  unsigned char* pixels = nullptr;  // width x height x channels bytes, to be freed with free()
  int width = 0;
  int height = 0;
  int channels = 0;
  bool over_cap = false;  // failed because an allocation would have passed the cap
  std::string failure;    // stb_image's reason when pixels is null
};

// stbi_info_from_memory: the size and channels from the header alone; false when not read.
bool stbImageInfo(const unsigned char* data, int size, int* width, int* height, int* channels);

// stbi_load_from_memory with the channels of the file (none forced).
StbImage stbImageLoad(const unsigned char* data, int size, std::size_t max_allocation);

void stbImageFree(unsigned char* pixels);

}  // namespace detail
}  // namespace kelgrid_2d

#endif  // KELGRID_2D_HOST_STB_IMAGE_CAPPED_H
