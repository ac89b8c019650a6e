// A small reader of grey maps (PGM) of our own: stb_image reads only the binary form, ignores
// maxval (an all-white image of maxval 1 read as black, that is, wholly occupied) and hands back
// uninitialised pixels for a file that ends early. Every read below is bounded by the input's
// size, and the pixel memory is taken only after the header's size passed the cell limit and the
// file was found long enough to hold that many samples.
#include "pgm_image.h"

#include <limits>

#include "yaml_fields.h"

namespace kelgrid_2d {
namespace detail {

namespace {

constexpr unsigned kMaxMaxval = 65535;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class PgmReader {
 public:
  PgmReader(const std::string& bytes, const std::string& path) : bytes_(bytes), path_(path) {}

  [[noreturn]] void fail(const std::string& reason) const {
    throw MapFileError("cannot decode image '" + path_ + "': " + reason);
  }

  bool atEnd() const { return pos_ >= bytes_.size(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  char peek() const { return bytes_[pos_]; }
  void advance(size_t n) { pos_ += n; }

  // Whitespace and comments; a comment runs from '#' to the end of its line.
  void skipSpace() {
    while (!atEnd()) {
      if (isSpace(peek())) {
        ++pos_;
      } else if (peek() == '#') {
        while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // What stands at the current place, for a message.
  std::string here() const {
    if (atEnd()) return "the end of the file";
    return excerpt(bytes_.substr(pos_, 12));
  }

  // A decimal number of at most `max`; `what` names it in a message.
  unsigned long long number(const std::string& what, unsigned long long max) {
    skipSpace();
    if (atEnd() || !isDigit(peek())) fail("expected " + what + ", got " + here());
    unsigned long long value = 0;
    while (!atEnd() && isDigit(peek())) {
      value = value * 10 + static_cast<unsigned>(peek() - '0');
      if (value > max) fail(what + " exceeds " + std::to_string(max));
      ++pos_;
    }
    return value;
  }

 private:
  const std::string& bytes_;
  const std::string& path_;
  size_t pos_ = 0;
};

std::string pixelName(size_t index, size_t width) {
  return "(" + std::to_string(index % width) + ", " + std::to_string(index / width) + ")";
}

}  // namespace

bool isPgm(const std::string& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '5');
}

DecodedImage decodePgm(const std::string& bytes, const std::string& path, std::uint64_t max_cells) {
  PgmReader in(bytes, path);
  const bool plain = bytes[1] == '2';
  in.advance(2);
  const std::string kind = plain ? "plain PGM (P2)" : "binary PGM (P5)";
  const auto max_side = static_cast<unsigned long long>(std::numeric_limits<int>::max());
  const unsigned long long width = in.number(kind + " width", max_side);
  const unsigned long long height = in.number(kind + " height", max_side);
  const unsigned long long maxval = in.number(kind + " maxval", kMaxMaxval);
  if (width == 0 || height == 0)
    in.fail(kind + " of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels holds no map");
  if (maxval == 0) in.fail(kind + " maxval is 0, expected 1 to 65535");
  const unsigned long long cells = width * height;  // both below 2^31: no overflow
  if (cells > max_cells)
    in.fail(std::to_string(width) + " x " + std::to_string(height) + " = " + std::to_string(cells) +
            " pixels, more than the limit of " + std::to_string(max_cells));

  // round(255 s / maxval) for every sample s up to maxval.
  std::vector<unsigned char> grey(maxval + 1);
  for (unsigned long long s = 0; s <= maxval; ++s)
    grey[s] = static_cast<unsigned char>((s * 255 + maxval / 2) / maxval);

  DecodedImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = 1;
  if (!plain) {
    // Exactly one whitespace byte ends the header: the next byte may be a sample of value 32.
    if (in.atEnd() || !isSpace(in.peek()))
      in.fail(kind + ": expected one whitespace byte after maxval, got " + in.here());
    in.advance(1);
    const size_t sample_bytes = maxval < 256 ? 1 : 2;
    const unsigned long long needed = cells * sample_bytes;
    if (in.remaining() < needed)
      in.fail(kind + " pixel data ends after " + std::to_string(in.remaining()) + " of " +
              std::to_string(needed) + " bytes");
    image.pixels.resize(cells);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + in.position());
    for (size_t i = 0; i < cells; ++i) {
      const unsigned s = sample_bytes == 1 ? data[i] : (data[2 * i] << 8 | data[2 * i + 1]);
      if (s > maxval)
        in.fail(kind + " sample " + std::to_string(s) + " at pixel " + pixelName(i, width) +
                " exceeds maxval " + std::to_string(maxval));
      image.pixels[i] = grey[s];
    }
    return image;
  }

  // Each sample takes a digit and a separator at least, the last no separator: a file shorter
  // than that is refused before the pixels take their memory.
  if (in.remaining() < 2 * cells)
    in.fail(kind + " pixel data of " + std::to_string(in.remaining()) + " bytes cannot hold " +
            std::to_string(cells) + " samples");
  image.pixels.resize(cells);
  for (size_t i = 0; i < cells; ++i) {
    in.skipSpace();
    if (in.atEnd())
      in.fail(kind + " pixel data ends after " + std::to_string(i) + " of " +
              std::to_string(cells) + " samples");
    const unsigned long long s = in.number("a sample at pixel " + pixelName(i, width), maxval);
    image.pixels[i] = grey[s];
  }
  return image;
}

}  // namespace detail
}  // namespace kelgrid_2d
