/*
 * Draws small square icons on demand from tables that map an index to letters and a background
 * colour. Picture picks the table and the pixel size by list, has DrawTile paint the entry, and
 * keeps the result in a cache that later calls share. The busy list has no table: its frames are
 * the main list's tile 23 with an arc painted over it. Since QPixmap needs a running GUI
 * application, the first call must come after that application exists.
 */
#include "converter/dialogs/Pictures.h"

#include <QFont>
#include <QPainter>

#include <map>
#include <utility>

namespace dialogs {

namespace {

// The colour is 0xRRGGBB; the letters are read as Latin-1.
struct Tile {
  const char* letters;
  unsigned rgb;
};

// The main list's pictures that something shows.
const std::map<int, Tile> kMain = {
    {14, {"D", 0x2E7D32}},   // the default folder
    {16, {"II", 0x9E9E9E}},  // a paused folder
    {17, {"F", 0x1565C0}},   // a watched folder
    {19, {"S", 0xEF6C00}},   // a folder on its schedule
    {42, {"C", 0x6A1B9A}},   // a folder whose schedule is on
    {22, {"T", 0xC62828}},   // stopped
    {23, {"T", 0x2E7D32}},   // idle or started
};

const std::map<int, Tile> kParsers = {
    {1, {"Pr", 0x8E24AA}},  {2, {"Cd", 0x43A047}},  {3, {"X", 0x2E7D32}},   {4, {"H", 0x1E88E5}},
    {5, {"Ai", 0xF57C00}},  {6, {"Im", 0x00897B}},  {7, {"Id", 0xD81B60}},  {9, {"P", 0xE64A19}},
    {10, {"Pj", 0x388E3C}}, {11, {"PS", 0x37474F}}, {12, {"Pb", 0x00838F}}, {13, {"Rt", 0x5D4037}},
    {14, {"Ss", 0x6D4C41}}, {15, {"Sw", 0xC62828}}, {17, {"V", 0x3949AB}},  {18, {"Dr", 0x0277BD}},
    {19, {"W", 0x1565C0}},  {20, {"Wp", 0x283593}}, {21, {"Ac", 0xB71C1C}}, {26, {"Oo", 0x0D47A1}},
    {27, {"@", 0xF9A825}},  {28, {"123", 0x4527A0}}, {29, {"Xp", 0x546E7A}},
};

const std::map<int, Tile> kTools = {
    {1, {"T", 0x2E7D32}},  {2, {"T", 0xC62828}},  {3, {"F", 0x1565C0}},  {4, {"C", 0x757575}},
    {5, {"A", 0x5D4037}},  {8, {"?", 0x0277BD}},  {9, {"P", 0x6A1B9A}},  {10, {"As", 0x00838F}},
    {11, {"M", 0x455A64}}, {12, {"@", 0xF9A825}},
};

const std::map<int, Tile> kStamps = {
    {1, {"T", 0x1565C0}}, {2, {"Tb", 0x00838F}}, {3, {"Im", 0x2E7D32}}, {4, {"P", 0xC62828}},
};

// Callers get this through BusyFrameCount; the arc's step follows from it, so 8 frames turn it 45
// degrees each and close the circle.
constexpr int kBusyFrames = 8;

// A null tile gives a fully transparent pixmap of the same size, so a layout keeps its space.
QPixmap DrawTile(const Tile* tile, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  if (!tile) return pixmap;
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(tile->rgb));
  p.drawRoundedRect(1, 1, size - 2, size - 2, 4, 4);
  QFont font;
  font.setBold(true);
  // Three letters need a smaller font to fit: at size 24, "123" gets 8 pixels and "Pr" gets 12.
  font.setPixelSize(std::string_view(tile->letters).size() > 2 ? size / 3 : size / 2);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromLatin1(tile->letters));
  return pixmap;
}

// The busy icon: the started tile with a light arc that goes round.
QPixmap DrawBusyFrame(int frame) {
  // at() throws if entry 23 is ever removed from kMain.
  QPixmap pixmap = DrawTile(&kMain.at(23), 24);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 235, 59), 3));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
  // sign turns the arc clockwise: frame 1 starts at -720, which is -45 degrees. The span stays 90
  // degrees.
  p.drawArc(QRect(3, 3, 18, 18), -frame * 16 * 360 / kBusyFrames, 90 * 16);
  return pixmap;
}

}  // namespace

// The cache is keyed by list and index, has no lock and is never emptied; unknown indexes are
// stored too.
QPixmap Picture(ImageList list, int index) {
  static std::map<std::pair<int, int>, QPixmap> cache;
  const auto key = std::make_pair(int(list), index);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  QPixmap pixmap;
  switch (list) {
    case ImageList::Main: {
      auto it = kMain.find(index);
      pixmap = DrawTile(it == kMain.end() ? nullptr : &it->second, 16);
      break;
    }
    case ImageList::Parsers: {
      auto it = kParsers.find(index);
      pixmap = DrawTile(it == kParsers.end() ? nullptr : &it->second, 24);
      break;
    }
    case ImageList::Tools: {
      auto it = kTools.find(index);
      pixmap = DrawTile(it == kTools.end() ? nullptr : &it->second, 20);
      break;
    }
    case ImageList::Stamps: {
      auto it = kStamps.find(index);
      pixmap = DrawTile(it == kStamps.end() ? nullptr : &it->second, 16);
      break;
    }
    case ImageList::Busy:
      // The range check keeps a frame outside 0 to 7 from being drawn as a turned arc.
      pixmap = index >= 0 && index < kBusyFrames ? DrawBusyFrame(index) : DrawTile(nullptr, 24);
      break;
  }
  cache.emplace(key, pixmap);
  return pixmap;
}

QIcon PictureIcon(ImageList list, int index) { return QIcon(Picture(list, index)); }

int BusyFrameCount() { return kBusyFrames; }

}  // namespace dialogs
