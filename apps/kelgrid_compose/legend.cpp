/*
 * Draws the cost legend into an image: a title, one swatch and label per named class, then the
 * ramp for scaled costs. drawLegend() moves a single y position down row by row, and the fixed
 * height is computed from the same row constants, so a new row must be added in both places. Text
 * is drawn as filled rectangles made from the font's quads.
 */
#include "legend.h"

#include <kelgrid_2d/cost_classes.h>
#include <stb_easy_font.h>

#include <cmath>
#include <vector>

namespace kelgrid_compose {

namespace {

constexpr int kTextScale = 2;
constexpr int kPadding = 12;
constexpr int kRowHeight = 28;
constexpr int kSwatch = 20;
// Labels start 12 + 20 + 10 = 42 pixels from the legend's left edge.
constexpr int kLabelLeft = kPadding + kSwatch + 10;
constexpr int kWidth = 250;
constexpr Rgb kInk = {30, 30, 30};
constexpr Rgb kFrame = {90, 90, 90};

struct Entry {
  kelgrid_2d::CostClass cost_class;
  const char* label;
};
constexpr Entry kEntries[] = {
    {kelgrid_2d::CostClass::kCritical, "critical 0"},
    {kelgrid_2d::CostClass::kPreferred, "preferred 20"},
    {kelgrid_2d::CostClass::kFree, "free 60"},
    {kelgrid_2d::CostClass::kUnpreferred, "unpreferred 100"},
    {kelgrid_2d::CostClass::kInscribed, "inscribed 253"},
    {kelgrid_2d::CostClass::kLethal, "lethal 254"},
    {kelgrid_2d::CostClass::kUnknown, "unknown 255"},
};
// The height follows from this count: 7 classes give 12 + 28 * (7 + 3) + 12 = 304 pixels.
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));
// Title, the classes, then the ramp's label row and the ramp itself.
constexpr int kHeight = kPadding + kRowHeight * (kEntryCount + 3) + kPadding;

void drawFramedSwatch(RgbImage& image, int x, int y, int w, int h, Rgb colour) {
  // The frame is a filled rectangle one pixel larger on each side, so it must be drawn before the
  // colour that covers its middle.
  image.fillRect(x - 1, y - 1, w + 2, h + 2, kFrame);
  image.fillRect(x, y, w, h, colour);
}

}  // namespace

int legendWidth() { return kWidth; }
int legendHeight() { return kHeight; }

void drawText(RgbImage& image, int left, int top, const std::string& text, Rgb colour, int scale) {
  // The font yields axis-aligned quads of four vertices, 16 bytes each (x, y, z, RGBA).
  std::vector<char> chars(text.begin(), text.end());
  // The font reads up to a terminating zero, which the copied range does not include.
  chars.push_back('\0');
  std::vector<char> buffer(300 * (text.size() + 1));
  const int quads = stb_easy_font_print(0.0f, 0.0f, chars.data(), nullptr, buffer.data(),
                                        static_cast<int>(buffer.size()));
  for (int q = 0; q < quads; ++q) {
    float corner[2][2];
    // A quad takes 4 * 16 = 64 bytes. Its first and third vertices, at bytes 0 and 32, are
    // opposite corners, and only their x and y are copied.
    std::memcpy(corner[0], buffer.data() + q * 64, sizeof corner[0]);       // first vertex
    std::memcpy(corner[1], buffer.data() + q * 64 + 32, sizeof corner[1]);  // third vertex
    // Corners are scaled and rounded, not widths, so quads that share an edge still meet.
    const int x0 = static_cast<int>(std::lround(corner[0][0] * scale));
    const int y0 = static_cast<int>(std::lround(corner[0][1] * scale));
    const int x1 = static_cast<int>(std::lround(corner[1][0] * scale));
    const int y1 = static_cast<int>(std::lround(corner[1][1] * scale));
    image.fillRect(left + x0, top + y0, x1 - x0, y1 - y0, colour);
  }
}

void drawLegend(RgbImage& image, int left, int top) {
  int y = top + kPadding;
  drawText(image, left + kPadding, y + 4, "cost", kInk, kTextScale);
  y += kRowHeight;
  for (const Entry& entry : kEntries) {
    drawFramedSwatch(image, left + kPadding, y, kSwatch, kSwatch,
                     kelgrid_2d::colourOfClass(entry.cost_class));
    drawText(image, left + kLabelLeft, y + 4, entry.label, kInk, kTextScale);
    y += kRowHeight;
  }
  drawText(image, left + kPadding, y + 4, "scaled 1 .. 252", kInk, kTextScale);
  y += kRowHeight;
  const int ramp_width = kWidth - 2 * kPadding;
  image.fillRect(left + kPadding - 1, y - 1, ramp_width + 2, kSwatch + 2, kFrame);
  for (int i = 0; i < ramp_width; ++i) {
    // Spreads the costs over the 226 columns: column 0 gives 1, column 112 gives 125 and column
    // 225 gives 252. There are fewer columns than costs, so some costs are skipped.
    const int cost = 1 + (i * 251) / (ramp_width - 1);
    image.fillRect(left + kPadding + i, y, 1, kSwatch, kelgrid_2d::rampColour(cost));
  }
}

}  // namespace kelgrid_compose
