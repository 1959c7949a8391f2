#pragma once
// A panel that shows the part of a linked picture under it blended with its
// own colour, or, without a picture, its colour in a banded gradient.
#include <QColor>
#include <QWidget>

#include <cstdint>

class QLabel;

namespace ui {

// One channel of the blend: (panel x (100 - percentage) + percentage x
// picture) div 100; 100 or more leaves the picture's channel.
int BlendChannel(int panel, int picture, int percentage);
// The colour of gradient band i (1 to 60) of a panel colour (0xRRGGBB): the
// colour's hue, its value lowered by one every two bands, its saturation
// one lower on odd bands and one higher on even bands.
QColor PanelBandColor(QColor panel, int band);
// Band height of a client height.
inline int PanelBandHeight(int clientHeight) { return (clientHeight + 60) / 61; }

class TTransparentPanel : public QWidget {
public:
  explicit TTransparentPanel(QWidget* parent = nullptr);

  // The picture shown through the panel (a label holding a pixmap) or null.
  // A seam for tests: they link a picture of their own and check the blend.
  void SetImage(QLabel* image);
  // 0 to 100; a larger value is ignored.
  void SetPercentage(int percentage);
  // A seam for tests: they read back the value SetPercentage kept.
  int Percentage() const { return percentage_; }
  void SetTransparent(bool transparent);
  void SetColor(QColor color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRect SourceRect() const;

  QLabel* image_ = nullptr;
  int percentage_ = 100;
  bool transparent_ = false;
  QColor color_{227, 227, 227};
};

}  // namespace ui
