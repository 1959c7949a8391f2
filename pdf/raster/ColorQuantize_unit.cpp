/*
 * Reduces a BGR picture to a palette of at most 256 colours and to one palette index per pixel.
 * BuildPalette keeps the exact colours when they fit and otherwise runs a median cut over a coarse
 * histogram; its result is meant to be handed to MapToPalette, which picks an entry for each pixel
 * and spreads the error to its neighbours. Both group colours into the same 32768 cells, made of
 * the top 5 bits of each channel.
 */
#include "pdf/raster/ColorQuantize_unit.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace pdfraster {

namespace {

// Packs a pixel with red in the lowest byte: the BGR bytes 10 20 30 (hex) become 0x102030.
uint32_t Key(const uint8_t* p) { return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16; }

// One box of the median cut over a 5-bit-per-channel histogram.
struct TBox {
  std::vector<uint16_t> cells;  // histogram cells (r5 << 10 | g5 << 5 | b5)
  // Number of pixels in the box, which must equal the sum of the histogram counts of its cells.
  uint64_t weight = 0;
};

// Channel 0 is red, 1 green and 2 blue, read at shifts 10, 5 and 0.
int Channel(uint16_t cell, int c) { return (cell >> (10 - 5 * c)) & 31; }

}  // namespace

TPalette BuildPalette(const TBytes& bgr, int width, int height, int maxColors) {
  maxColors = std::clamp(maxColors, 1, 256);
  // Counts no more pixels than the buffer holds, so a short buffer is sampled as far as it goes.
  size_t n = std::min(bgr.size() / 3, size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
  // Exact colours first: a picture that already fits keeps every colour.
  std::unordered_map<uint32_t, int> seen;
  TPalette exact;
  for (size_t i = 0; i < n; ++i) {
    uint32_t k = Key(&bgr[3 * i]);
    if (seen.count(k)) continue;
    // Known colours were skipped above, so this is one colour too many. Emptying the list is the
    // signal that sends the code past the early return to the median cut.
    if (int(exact.size()) == maxColors) {
      exact.clear();
      break;
    }
    seen.emplace(k, int(exact.size()));
    exact.push_back({bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]});
  }
  if (!exact.empty() || n == 0) return exact;

  std::vector<uint32_t> hist(32768, 0);
  // Sums keep the full 8-bit values, so the final averages are finer than the 5-bit cells.
  std::array<std::vector<uint64_t>, 3> sums{std::vector<uint64_t>(32768), std::vector<uint64_t>(32768),
                                            std::vector<uint64_t>(32768)};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &bgr[3 * i];
    uint16_t cell = uint16_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
    ++hist[cell];
    sums[0][cell] += p[2];
    sums[1][cell] += p[1];
    sums[2][cell] += p[0];
  }
  std::vector<TBox> boxes(1);
  for (uint16_t c = 0; c < 32768; ++c)
    if (hist[c]) {
      boxes[0].cells.push_back(c);
      boxes[0].weight += hist[c];
    }
  while (int(boxes.size()) < maxColors) {
    // Split the heaviest box that still has more than one cell along its
    // widest channel at the weighted median.
    int best = -1;
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].cells.size() > 1 && (best < 0 || boxes[i].weight > boxes[size_t(best)].weight)) best = int(i);
    // Every box is down to a single cell, so the palette ends up smaller than maxColors.
    if (best < 0) break;
    TBox& box = boxes[size_t(best)];
    int widest = 0, span = -1;
    for (int c = 0; c < 3; ++c) {
      int lo = 31, hi = 0;
      for (uint16_t cell : box.cells) {
        lo = std::min(lo, Channel(cell, c));
        hi = std::max(hi, Channel(cell, c));
      }
      if (hi - lo > span) span = hi - lo, widest = c;
    }
    std::sort(box.cells.begin(), box.cells.end(),
              [&](uint16_t a, uint16_t b) { return Channel(a, widest) < Channel(b, widest); });
    uint64_t half = box.weight / 2, acc = 0;
    size_t cut = 0;
    while (cut + 1 < box.cells.size() && acc + hist[box.cells[cut]] <= half) acc += hist[box.cells[cut++]];
    // Both halves must be non-empty. With counts 5, 1, 1, 1 the half is 4, the first cell already
    // exceeds it and cut stays 0; it is raised to 1. The loop's own bound keeps a cell for the
    // upper half.
    if (cut == 0) cut = 1;
    TBox upper;
    upper.cells.assign(box.cells.begin() + long(cut), box.cells.end());
    box.cells.resize(cut);
    box.weight = 0;
    for (uint16_t c : box.cells) box.weight += hist[c];
    for (uint16_t c : upper.cells) upper.weight += hist[c];
    // Growing the vector can invalidate the reference box, so it must not be used after this.
    boxes.push_back(std::move(upper));
  }
  TPalette palette;
  for (const TBox& box : boxes) {
    uint64_t r = 0, g = 0, b = 0;
    for (uint16_t c : box.cells) r += sums[0][c], g += sums[1][c], b += sums[2][c];
    uint64_t w = std::max<uint64_t>(box.weight, 1);
    palette.push_back({uint8_t(r / w), uint8_t(g / w), uint8_t(b / w)});
  }
  return palette;
}

TBytes MapToPalette(const TBytes& bgr, int width, int height, const TPalette& palette) {
  size_t w = size_t(std::max(width, 0)), h = size_t(std::max(height, 0));
  TBytes out(w * h, 0);
  // An unusable palette or a short buffer yields index 0 for every pixel.
  if (palette.empty() || bgr.size() < w * h * 3) return out;
  std::unordered_map<uint32_t, uint8_t> exact;
  for (size_t i = 0; i < palette.size() && i < 256; ++i)
    exact.emplace(uint32_t(palette[i].Red) | uint32_t(palette[i].Green) << 8 | uint32_t(palette[i].Blue) << 16,
                  uint8_t(i));
  // Nearest entry per 5-bit cell, found on first use.
  std::vector<int16_t> nearest(32768, -1);
  auto nearestOf = [&](int r, int g, int b) -> uint8_t {
    uint16_t cell = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    if (nearest[cell] < 0) {
      // The cell's centre is measured rather than the pixel, so the cached answer does not depend
      // on which pixel came first: 200 to 207 all use 204.
      int cr = (r & ~7) + 4, cg = (g & ~7) + 4, cb = (b & ~7) + 4;
      int best = 0;
      long bestD = -1;
      for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        long dr = cr - palette[i].Red, dg = cg - palette[i].Green, db = cb - palette[i].Blue;
        long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestD < 0 || d < bestD) bestD = d, best = int(i);
      }
      nearest[cell] = int16_t(best);
    }
    return uint8_t(nearest[cell]);
  };
  // Error rows for Floyd-Steinberg: current and next, with one guard pixel
  // on each side.
  std::vector<int> cur((w + 2) * 3, 0), next((w + 2) * 3, 0);
  for (size_t y = 0; y < h; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* p = &bgr[(y * w + x) * 3];
      int* e = &cur[(x + 1) * 3];
      // Errors are stored in sixteenths; the shares 7, 3, 5 and 1 below add up to 16.
      int r = std::clamp(p[2] + e[0] / 16, 0, 255), g = std::clamp(p[1] + e[1] / 16, 0, 255),
          b = std::clamp(p[0] + e[2] / 16, 0, 255);
      auto hit = exact.find(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16);
      uint8_t idx = hit != exact.end() ? hit->second : nearestOf(r, g, b);
      out[y * w + x] = idx;
      // The error is taken from the clamped value, and is 0 for a colour found in the palette.
      int er = r - palette[idx].Red, eg = g - palette[idx].Green, eb = b - palette[idx].Blue;
      int errs[3] = {er, eg, eb};
      for (int c = 0; c < 3; ++c) {
        cur[(x + 2) * 3 + size_t(c)] += errs[c] * 7;
        next[x * 3 + size_t(c)] += errs[c] * 3;
        next[(x + 1) * 3 + size_t(c)] += errs[c] * 5;
        next[(x + 2) * 3 + size_t(c)] += errs[c];
      }
    }
    // The row just filled becomes current; the old one is cleared at the top of the loop.
    std::swap(cur, next);
  }
  return out;
}

}  // namespace pdfraster
