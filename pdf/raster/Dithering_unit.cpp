/*
 * Turns 8-bit gray pixels into packed black-and-white rows by one of three routes chosen by the
 * method number. The two Bayer methods compare a pixel with a computed threshold, the cluster
 * methods with a threshold from a table, and the rest push the rounding error on to pixels not yet
 * visited. All three fill a plane of one byte per pixel with 0 or 255, which GrayToBilevel packs
 * at the end. Only the error-diffusion route writes to the caller's buffer.
 */
#include "pdf/raster/Dithering_unit.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace pdfraster {

namespace {

// Holds 0 to 17 twice: the lower three rows repeat the upper three with their left and right
// halves swapped.
constexpr uint8_t kCluster6[36] = {9,  11, 10, 8, 6,  7,  12, 17, 16, 5,  0,  1,  13, 14, 15, 4,  3,  2,
                                   8,  6,  7,  9, 11, 10, 5,  0,  1,  12, 17, 16, 4,  3,  2,  13, 14, 15};

constexpr uint8_t kCluster8[64] = {18, 20, 19, 16, 13, 11, 12, 15, 27, 28, 29, 22, 4,  3,  2,  9,
                                   26, 31, 30, 21, 5,  0,  1,  10, 23, 25, 24, 17, 8,  6,  7,  14,
                                   13, 11, 12, 15, 18, 20, 19, 16, 4,  3,  2,  9,  27, 28, 29, 22,
                                   5,  0,  1,  10, 26, 31, 30, 21, 8,  6,  7,  14, 23, 25, 24, 17};

// The two 16x16 quadrants split the ranks: 64 to 127 here, 0 to 63 in the other.
constexpr uint8_t kCluster16TopLeft[64] = {
    64, 69,  77,  87,  86,  76,  68,  67, 70, 94,  100, 109, 108, 99,  93, 75,
    78, 101, 114, 116, 115, 112, 98,  83, 88, 110, 123, 124, 125, 118, 107, 85,
    89, 111, 122, 127, 126, 117, 106, 84, 79, 102, 119, 121, 120, 113, 97, 82,
    71, 95,  103, 104, 105, 96,  92,  74, 65, 72,  80,  90,  91,  81,  73, 66};

constexpr uint8_t kCluster16TopRight[64] = {
    63, 58, 50, 40, 41, 51, 59, 60, 57, 33, 27, 18, 19, 28, 34, 52, 49, 26, 13, 11, 12, 15,
    29, 44, 39, 17, 4,  3,  2,  9,  20, 42, 38, 16, 5,  0,  1,  10, 21, 43, 48, 25, 8,  6,
    7,  14, 30, 45, 56, 32, 24, 23, 22, 31, 35, 53, 62, 55, 47, 37, 36, 46, 54, 61};

// Scaled clustered-dot table of size n, row by row.
std::vector<int> ClusterTable(int n) {
  std::vector<int> t(static_cast<size_t>(n * n));
  // Ranks run from 0 to n*n/2 - 1, so the scale spreads them over the gray range: 14, 8 and 2 for
  // n = 6, 8 and 16. The largest thresholds are then 238, 248 and 254, all below 255, which keeps
  // full white white.
  const int scale = 256 / (n * n / 2);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      int v;
      if (n == 6) {
        v = kCluster6[r * 6 + c];
      } else if (n == 8) {
        v = kCluster8[r * 8 + c];
      } else {
        // Bottom-right repeats top-left, bottom-left repeats top-right.
        bool left = (c < 8) == (r < 8);
        // Row 9, column 10 lies in the bottom right, so it takes entry 1 * 8 + 2 of the top-left
        // table, 100, scaled to 200.
        v = (left ? kCluster16TopLeft : kCluster16TopRight)[(r % 8) * 8 + c % 8];
      }
      t[static_cast<size_t>(r * n + c)] = v * scale;
    }
  return t;
}

struct TKernelEntry {
  int dx, dy, weight;
};
struct TKernel {
  int divisor;
  std::vector<TKernelEntry> entries;
};

// Offsets point right on the same row or to rows below, so error reaches only pixels still to be
// visited. The weights of a kernel add up to its divisor; keep that when changing one.
TKernel KernelOf(int method) {
  switch (method) {
    case dmFloyd: return {16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
    case dmJarvis:
      return {48, {{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                   {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}};
    case dmStucki:
      return {42, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                   {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}};
    case dmBurkes:
      return {32, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}};
    default:
      return {32, {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                   {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}};
  }
}

}  // namespace

int DitherMethodFromWord(std::string_view word) {
  // The order must follow TDitherMethod, because the index plus one is the method: "floyd" at
  // index 5 gives 6.
  static constexpr std::array<std::string_view, 10> kWords = {
      "bayer4x4", "bayer8x8", "cluster6x6", "cluster8x8", "cluster16x16",
      "floyd",    "jarvis",   "stucki",     "burkes",     "sierra"};
  std::string lower = platform::text::LowerCase(word);
  for (size_t i = 0; i < kWords.size(); ++i)
    if (lower == kWords[i]) return static_cast<int>(i) + 1;
  return dmSierra;
}

// Builds the threshold from coordinate bits, lowest bit first, so neighbouring pixels differ most.
// The result lies in 0 to 4^order - 1. Row 1, column 2, order 2: the first round gives 2, the
// second 2 * 4 + 3 = 11.
int BayerValue(int row, int column, int order) {
  int v = 0;
  for (int k = 0; k < order; ++k) {
    int rb = (row >> k) & 1, cb = (column >> k) & 1;
    v = v * 4 + 2 * (rb ^ cb) + cb;
  }
  return v;
}

TBytes DitherGray(TBytes& buffer, int width, int height, int method) {
  if (method < 1 || method > 10) RaiseRasterError("DitherGray", "Unknown dithering method " + std::to_string(method));
  if (width <= 0 || height <= 0) return {};
  CheckImageSize("DitherGray", width, height);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (buffer.size() < w * h) RaiseRasterError("DitherGray", "Source buffer too short");
  TBytes bw(w * h, 0);
  auto at = [w](size_t x, size_t y) { return y * w + x; };

  if (method == dmBayer4x4 || method == dmBayer8x8) {
    const int z = method == dmBayer4x4 ? 2 : 3, n = 1 << z;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        int entry = BayerValue(static_cast<int>(y % n), static_cast<int>(x % n), z);
        // The shift brings gray into the range of the thresholds: 0 to 15 for 4x4, 0 to 63 for
        // 8x8.
        bw[at(x, y)] = (buffer[at(x, y)] >> (8 - 2 * z)) > entry ? 255 : 0;
      }
  } else if (method <= dmCluster16x16) {
    const int n = method == dmCluster6x6 ? 6 : method == dmCluster8x8 ? 8 : 16;
    std::vector<int> table = ClusterTable(n);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        // Strictly above the entry, so that black (0) never meets entry 0
        // as white.
        int entry = table[(x % n) * n + (y % n)];
        bw[at(x, y)] = buffer[at(x, y)] > entry ? 255 : 0;
      }
  } else {
    const TKernel kernel = KernelOf(method);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        int v = buffer[at(x, y)];
        int e;
        // The error is the gray lost or gained by rounding: 200 turns white with e = -55, and 100
        // stays black with e = 100.
        if (v > 128) {
          bw[at(x, y)] = 255;
          e = v - 255;
        } else {
          e = v;
        }
        for (const TKernelEntry& k : kernel.entries) {
          int64_t nx = static_cast<int64_t>(x) + k.dx, ny = static_cast<int64_t>(y) + k.dy;
          // Shares that fall outside the image are dropped, not given to other neighbours.
          if (nx < 0 || nx >= width || ny >= height) continue;
          uint8_t& target = buffer[at(static_cast<size_t>(nx), static_cast<size_t>(ny))];
          // With Floyd and e = -55, the right neighbour gets -55 * 7 / 16 = -24, truncated toward
          // zero. The clamp is needed because the sum can leave the byte range and would wrap.
          target = static_cast<uint8_t>(std::clamp(target + e * k.weight / kernel.divisor, 0, 255));
        }
      }
  }
  return GrayToBilevel(bw, width, height, 128);
}

}  // namespace pdfraster
