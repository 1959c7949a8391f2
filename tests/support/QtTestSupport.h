#pragma once
// For the test programs of the window and the dialogs (header only, so the
// shared test library itself never links the window toolkit): the
// program's main with its application object, and screenshots of forms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace tessatest {

// Runs the GoogleTest cases inside an application object; without a
// display setting the forms are drawn off screen.
inline int RunWidgetTests(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

// <build>/screenshots/<formName>.png of the widget as it is drawn now; the
// path, or empty when it could not be written.
inline std::string SaveScreenshot(QWidget& widget, const std::string& formName) {
  const std::string folder = std::string(TESSA_BINARY_DIR) + "/screenshots/";
  std::filesystem::create_directories(folder);
  const std::string path = folder + formName + ".png";
  return widget.grab().save(QString::fromStdString(path), "PNG") ? path : std::string();
}

// "r,g,b" of one pixel of a saved picture, as ImageMagick reads it.
inline std::string PixelAt(const std::string& png, int x, int y) {
  const std::string f = "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.";
  return Run({"/usr/bin/convert", png, "-format", f + "r+0.5)]," + f + "g+0.5)]," + f + "b+0.5)]", "info:"}).output;
}

// "width height colours" of a saved picture, as ImageMagick reads it.
inline std::string PictureFacts(const std::string& png) {
  return Run({"/usr/bin/identify", "-format", "%w %h %k", png}).output;
}

// The screenshot is the widget's size in the screen's pixels (a scaled
// screen draws more of them) and shows more than two colours.
inline void ExpectScreenshot(QWidget& widget, const std::string& formName) {
  const std::string png = SaveScreenshot(widget, formName);
  ASSERT_FALSE(png.empty()) << formName;
  int w = 0, h = 0, colours = 0;
  ASSERT_EQ(std::sscanf(PictureFacts(png).c_str(), "%d %d %d", &w, &h, &colours), 3) << png;
  const double ratio = widget.devicePixelRatioF();
  EXPECT_NEAR(w, widget.width() * ratio, 1) << formName;
  EXPECT_NEAR(h, widget.height() * ratio, 1) << formName;
  EXPECT_GT(colours, 2) << formName;
}

}  // namespace tessatest
