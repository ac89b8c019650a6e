// stb_image's implementation, private to this file (STB_IMAGE_STATIC) so that it cannot clash with
// another copy in the same process, with its allocations routed through a per-thread cap. Built
// without warnings and without the sanitizers (see host/CMakeLists.txt): it is a third-party
// decoder we do not change, as the system's own libstb was before.
#include "stb_image_capped.h"

#include <cstdlib>

namespace {

thread_local std::size_t allocation_cap = 0;
thread_local bool allocation_refused = false;

void* cappedMalloc(std::size_t size) {
  if (size > allocation_cap) {
    allocation_refused = true;
    return nullptr;
  }
  return std::malloc(size);
}

void* cappedRealloc(void* p, std::size_t size) {
  if (size > allocation_cap) {
    allocation_refused = true;
    return nullptr;
  }
  return std::realloc(p, size);
}

}  // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_MALLOC(size) cappedMalloc(size)
#define STBI_REALLOC(p, size) cappedRealloc(p, size)
#define STBI_FREE(p) std::free(p)
#include <stb_image.h>

namespace kelgrid_2d {
namespace detail {

bool stbImageInfo(const unsigned char* data, int size, int* width, int* height, int* channels) {
  allocation_cap = 1 << 20;  // the header check allocates little
  allocation_refused = false;
  return stbi_info_from_memory(data, size, width, height, channels) != 0;
}

StbImage stbImageLoad(const unsigned char* data, int size, std::size_t max_allocation) {
  allocation_cap = max_allocation;
  allocation_refused = false;
  StbImage image;
  image.pixels = stbi_load_from_memory(data, size, &image.width, &image.height, &image.channels, 0);
  if (image.pixels == nullptr) {
    image.over_cap = allocation_refused;
    image.failure = stbi_failure_reason();
  }
  return image;
}

void stbImageFree(unsigned char* pixels) { stbi_image_free(pixels); }

}  // namespace detail
}  // namespace kelgrid_2d
