#pragma once
// The program's pictures, drawn once at start: letters on coloured tiles,
// numbered as the image lists of the main window number them, shared by the
// window and the dialogs.
#include <QIcon>
#include <QPixmap>

namespace dialogs {

enum class ImageList {
  Main,     // menus, tray states (22 stopped, 23 idle or started), folder states
  Parsers,  // the parsers bar's kinds (0 an empty slot)
  Busy,     // the frames of the busy tray icon
  Tools,    // the main window's tool buttons, by button number
  Stamps,   // the stamp list's rows: kind + 1 (text, text box, image, PDF page)
};
// An index the list does not have gives an empty tile.
QPixmap Picture(ImageList list, int index);
QIcon PictureIcon(ImageList list, int index);
int BusyFrameCount();

}  // namespace dialogs
