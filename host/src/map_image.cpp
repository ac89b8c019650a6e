// The image of a map file: PGM through our own reader, everything else through stb_image, with
// the file's size and the image's cells checked against the limits before memory is spent on them.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "file_read.h"
#include "kelgrid_2d/map_file.h"
#include "pgm_image.h"
#include "stb_image_capped.h"

namespace kelgrid_2d {

namespace {

bool startsWith(const std::string& bytes, const char* magic, size_t size, size_t at = 0) {
  return bytes.size() >= at + size && std::memcmp(bytes.data() + at, magic, size) == 0;
}

// Formats met among map images that no reader here decodes, by their magic, so that the message
// names the format instead of stb_image's "unknown image type".
const char* unreadFormat(const std::string& b) {
  if (startsWith(b, "P1", 2) || startsWith(b, "P4", 2)) return "PBM (bitmap)";
  if (startsWith(b, "P3", 2)) return "plain PPM (P3)";
  if (startsWith(b, "P7", 2)) return "PAM (P7)";
  if (startsWith(b, "PF", 2) || startsWith(b, "Pf", 2)) return "PFM";
  if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4)) return "TIFF";
  if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8)) return "WebP";
  if (startsWith(b, "\0\0\0\x0cjP  ", 8) || startsWith(b, "\xff\x4f\xff\x51", 4))
    return "JPEG 2000";
  if (startsWith(b, "/* XPM */", 9)) return "XPM";
  if (startsWith(b, "%PDF", 4)) return "PDF";
  if (startsWith(b, "<svg", 4) || startsWith(b, "<?xml", 5)) return "SVG (or other XML)";
  return nullptr;
}

std::uint32_t bigEndian32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void checkCells(const std::string& failure, std::uint64_t width, std::uint64_t height,
                const MapFileLimits& limits) {
  const std::uint64_t cells = width * height;
  if (cells > limits.max_cells)
    throw MapFileError(failure + std::to_string(width) + " x " + std::to_string(height) + " = " +
                       std::to_string(cells) + " pixels, more than the limit of " +
                       std::to_string(limits.max_cells));
}

}  // namespace

DecodedImage decodeImage(const std::string& image_path, const MapFileLimits& limits) {
  const std::string bytes = detail::readWholeFile(image_path, limits.max_image_bytes, "image");
  const std::string failure = "cannot decode image '" + image_path + "': ";
  if (detail::isPgm(bytes)) return detail::decodePgm(bytes, image_path, limits.max_cells);
  if (const char* format = unreadFormat(bytes))
    throw MapFileError(failure + format + " images are not read; use PNG or PGM");
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw MapFileError(failure + "file too large");

  // A PNG's size, read from its header here: stb_image's header check refuses sizes beyond its
  // own limit without saying so, and the message should name ours.
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8) && startsWith(bytes, "IHDR", 4, 12) &&
      bytes.size() >= 24)
    checkCells(failure, bigEndian32(bytes, 16), bigEndian32(bytes, 20), limits);

  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // The header alone first: a few bytes of PNG may declare gigapixels.
  if (!detail::stbImageInfo(data, size, &width, &height, &channels))
    throw MapFileError(failure +
                       "not an image that is read (PNG, PGM, JPEG, BMP, GIF, TGA, PSD, HDR, PIC "
                       "or binary PPM), or its header is damaged");
  checkCells(failure, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
             limits);

  // What a decode of that size may allocate at once: the pixels of up to 4 channels of 16 bits,
  // twice over for the PNG decoder's growing buffer and its interlaced passes, and some slack.
  const std::uint64_t cells =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const detail::StbImage decoded = detail::stbImageLoad(data, size, 20 * cells + (1 << 20));
  if (decoded.pixels == nullptr) {
    if (decoded.over_cap)
      throw MapFileError(failure + "its data decodes to more than its header's " +
                         std::to_string(width) + " x " + std::to_string(height) + " pixels hold");
    throw MapFileError(failure + decoded.failure);
  }
  DecodedImage image;
  image.width = decoded.width;
  image.height = decoded.height;
  image.channels = decoded.channels;
  try {
    image.pixels.assign(decoded.pixels, decoded.pixels + static_cast<size_t>(decoded.width) *
                                                             decoded.height * decoded.channels);
  } catch (...) {
    detail::stbImageFree(decoded.pixels);
    throw;
  }
  detail::stbImageFree(decoded.pixels);
  return image;
}

}  // namespace kelgrid_2d
