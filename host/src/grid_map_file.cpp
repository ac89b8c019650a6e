/*
 * Saves a grid as a map image plus a YAML description, and loads such a pair back into a grid.
 * Saving builds both texts in memory, then puts each file in place through a temporary one. Image
 * rows run from the top and grid rows from the bottom, so encoding reverses the row order. Loading
 * leaves decoding to loadMap, then sizes the grid and copies the cells in.
 */
#include "kelgrid_2d/grid_map_file.h"

#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kelgrid_2d {

namespace {

// 16384 x 16384 cells, for instance. With neither side zero, each side is at most 2^28 as well, so
// the casts to int for the PNG encoder cannot overflow.
constexpr std::uint64_t kMaxPngCells = std::uint64_t{1} << 28;

// The shortest text that reads back as the same double, always with a decimal point: YAML 1.1
// readers (PyYAML among them) take "1e-05" for text, "1.0e-05" for a number.
std::string exactNumber(double value) {
  char text[40];
  // 17 significant digits identify every finite double, so the loop ends with an exact text. 0.05
  // is done at 15 digits, while 0.1 + 0.2 needs all 17: 0.30000000000000004.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string out = text;
  // The point goes before an exponent or, without one, at the end: "5" becomes "5.0".
  if (out.find_first_of(".") == std::string::npos) {
    const size_t exponent = out.find_first_of("e");
    out.insert(exponent == std::string::npos ? out.size() : exponent, ".0");
  }
  return out;
}

// A file name as YAML text: plain when it can be, else single-quoted (quotes doubled).
std::string yamlText(const std::string& text) {
  // An empty name counts as not plain and comes out as ''. A space, a colon or a non-ASCII byte
  // also forces quotes: it's.pgm becomes 'it''s.pgm'.
  bool plain = !text.empty();
  for (const char c : text)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '/');
  if (plain) return text;
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Writes the bytes under a temporary name beside `path`, then renames them into place.
void writeFileWhole(const std::string& path, const std::string& bytes) {
  // The temporary file shares the target's folder because rename replaces a file atomically only
  // within one file system. Readers of the path see the old content or the new, not a part.
  const std::filesystem::path final_path(path);
  std::string name =
      (final_path.parent_path() / ("." + final_path.filename().string() + ".XXXXXX")).string();
  // mkostemp overwrites the X's in name, so from here on name is the real file that the failure
  // paths unlink.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot write '" + path + "'");
  // Takes the error by value, so that close and unlink cannot change what is reported.
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(name.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write '" + path + "'");
  };
  // write may take fewer bytes than offered; done moves on by what it took.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<size_t>(n);
  }
  // The mask can be read only by setting it, hence the immediate restore. mkostemp makes the file
  // private to its owner; with a mask of 022 the fchmod below gives the usual 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Synced before the rename, so that a crash does not leave the final name on content that never
  // reached the disk.
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) fail(errno);
  // Not through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write '" + path + "'");
  }
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write '" + path + "'");
  }
}

}  // namespace

std::string encodeGridImage(const Kelgrid2D& grid, MapImageFormat format) {
  const size_t width = grid.getSizeInCellsX();
  const size_t height = grid.getSizeInCellsY();
  if (width == 0 || height == 0)
    throw std::invalid_argument("a grid of " + std::to_string(width) + " x " +
                                std::to_string(height) + " cells makes no map image");
  const unsigned char* cells = grid.getCharMap();
  if (format == MapImageFormat::kPgm) {
    // A 200 x 100 grid gets "P5\n200 100\n255\n", 15 bytes, followed by one byte per cell holding
    // its cost unchanged.
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t header = bytes.size();
    bytes.resize(header + width * height);
    // Image row 0 is the grid's last row.
    for (size_t row = 0; row < height; ++row)
      std::memcpy(&bytes[header + row * width], cells + (height - 1 - row) * width, width);
    return bytes;
  }
  if (static_cast<std::uint64_t>(width) * height > kMaxPngCells)
    throw std::invalid_argument("a PNG map image holds at most 2^28 cells, the grid has " +
                                std::to_string(width) + " x " + std::to_string(height) +
                                "; save it as PGM");
  // Flipped as in the PGM branch: grid cell (0, 0) becomes the first pixel of the last image row.
  std::vector<unsigned char> top_first(width * height);
  for (size_t row = 0; row < height; ++row)
    std::memcpy(&top_first[row * width], cells + (height - 1 - row) * width, width);
  std::string bytes;
  const int written = stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // Appending keeps the result right however many pieces the encoder delivers.
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<size_t>(size));
      },
      &bytes, static_cast<int>(width), static_cast<int>(height), 1, top_first.data(),
      static_cast<int>(width));
  if (written == 0) throw std::bad_alloc();  // the encoder fails only for want of memory
  return bytes;
}

// The yaw is written as 0.0, the one value loadGridFromMapFile accepts.
std::string gridMapDescription(const Kelgrid2D& grid, const std::string& image_file) {
  return "image: " + yamlText(image_file) +
         "\n"
         "mode: raw\n"
         "resolution: " +
         exactNumber(grid.getResolution()) +
         "\n"
         "origin: [" +
         exactNumber(grid.getOriginX()) + ", " + exactNumber(grid.getOriginY()) +
         ", 0.0]\n"
         "negate: 0\n"
         "occupied_thresh: 0.65\n"
         "free_thresh: 0.196\n";
}

void saveGridAsMapFile(const Kelgrid2D& grid, const std::string& yaml_path, MapImageFormat format) {
  std::filesystem::path image_path(yaml_path);
  // "a/room.yaml" gives "a/room.pgm". The description names only "room.pgm", so the pair can be
  // moved to another folder together.
  image_path.replace_extension(format == MapImageFormat::kPgm ? ".pgm" : ".png");
  // Both contents exist before the first write, so a grid that cannot be encoded leaves the disk
  // untouched.
  const std::string image = encodeGridImage(grid, format);
  const std::string description = gridMapDescription(grid, image_path.filename().string());
  // Image first: a newly written description then has its image already in place.
  writeFileWhole(image_path.string(), image);
  writeFileWhole(yaml_path, description);
}

void loadGridFromMapFile(const std::string& yaml_path, Kelgrid2D& grid,
                         const MapFileLimits& limits) {
  MapDescription description;
  // Loading and the yaw check come before any change to grid, so a failure in either leaves its
  // old cells intact.
  const nav_msgs::OccupancyGrid map = loadMap(yaml_path, &description, limits);
  if (description.origin_yaw != 0.0)
    throw MapFileError(yaml_path + ": origin[2]: yaw is " + std::to_string(description.origin_yaw) +
                       ", a grid takes 0 only");
  // Resizing must precede the copy, which needs room for every cell of the map. The geometry comes
  // from the description's own numbers, not from the message's.
  grid.resizeMap(map.info.width, map.info.height, description.resolution, description.origin_x,
                 description.origin_y);
  // A plain byte copy, with no row flip or change of value.
  std::memcpy(grid.getCharMap(), map.data.data(), map.data.size());
}

}  // namespace kelgrid_2d
