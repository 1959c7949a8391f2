/*
 * Paints a widget that can look see-through by copying the part of a label's pixmap that lies
 * behind it and mixing in the panel's own colour. The setters only store state and request a
 * repaint, and paintEvent reads that state afresh each time. Without transparency or a usable
 * pixmap it draws a shaded stack of colour bands instead.
 */
#include "converter/ui/TransparentPanel.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "converter/dialogs/VRSkins.h"

namespace ui {

// Weighted average, rounded down: panel 200, picture 100 at 25 percent gives (200 * 75 + 25 * 100)
// / 100 = 175.
int BlendChannel(int panel, int picture, int percentage) {
  if (percentage >= 100) return picture;
  return (panel * (100 - percentage) + percentage * picture) / 100;
}

QColor PanelBandColor(QColor panel, int band) {
  uint16_t h, s, v;
  dialogs::SkinRGBToHSV(panel.red(), panel.green(), panel.blue(), h, s, v);
  // Brightness drops one step every two bands: bands 1 and 2 keep v, 3 and 4 get v - 1, and 60
  // gets v - 29.
  const int value = v - (band - 1) / 2;
  const int sat = band % 2 == 1 ? s - 1 : s + 1;
  const uint32_t c = dialogs::SkinColor(h, sat, value);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TTransparentPanel::TTransparentPanel(QWidget* parent) : QWidget(parent) {}

void TTransparentPanel::SetImage(QLabel* image) {
  if (image == image_) return;
  image_ = image;
  update();
}

void TTransparentPanel::SetPercentage(int percentage) {
  // An out-of-range value is ignored and the old percentage stays.
  if (percentage < 0 || percentage > 100) return;
  percentage_ = percentage;
  if (transparent_) update();
}

void TTransparentPanel::SetTransparent(bool transparent) {
  if (transparent == transparent_) return;
  transparent_ = transparent;
  update();
}

void TTransparentPanel::SetColor(QColor color) {
  color_ = color;
  update();
}

// The panel's area in the picture's coordinates, taken where both are now,
// so a moved panel shows its new part at the next paint.
QRect TTransparentPanel::SourceRect() const {
  // Going through global coordinates means label and panel need not share a parent.
  const QPoint topLeft = image_->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
  return QRect(topLeft, size());
}

void TTransparentPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap pixmap = image_ ? image_->pixmap() : QPixmap();
  const QPixmap* picture = &pixmap;
  if (transparent_ && !pixmap.isNull()) {
    const QRect source = SourceRect();
    if (percentage_ >= 100) {
      p.drawPixmap(rect(), *picture, source);
      return;
    }
    QImage image(size(), QImage::Format_RGB32);
    // Pixels the picture does not cover stay black and are blended like the rest.
    image.fill(Qt::black);
    {
      // The inner scope ends this painter before the loop touches the image's pixels directly.
      QPainter ip(&image);
      ip.drawPixmap(QPoint(0, 0), *picture, source);
    }
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb old = line[x];
        line[x] = qRgb(BlendChannel(color_.red(), qRed(old), percentage_),
                       BlendChannel(color_.green(), qGreen(old), percentage_),
                       BlendChannel(color_.blue(), qBlue(old), percentage_));
      }
    }
    p.drawImage(0, 0, image);
    return;
  }
  p.fillRect(rect(), color_);
  const int h = PanelBandHeight(height());
  // Band 1 starts at y = h, so the top strip keeps the plain fill colour.
  for (int i = 1; i <= 60; ++i) p.fillRect(0, i * h, width(), h, PanelBandColor(color_, i));
}

}  // namespace ui
