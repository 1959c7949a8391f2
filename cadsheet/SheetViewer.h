#pragma once
// The stand-in for the drawing viewer that `cadsheet` drives: a drawing's
// sections (sheets), each with its type, title and paper, and printing one
// of them on the printer the viewer was opened for.
#include <cstdint>
#include <string>

namespace cadsheet {

// A plotted sheet: printed with the paper the run gives it.
inline constexpr const char* kPlottedSheet = "com.autodesk.dwf.ePlot";

struct SheetPaper {
  double width = 0;
  double height = 0;
  int units = 0;  // 1 inches, 2 millimetres
};

struct SheetSection {
  std::string type;
  std::string title;
  SheetPaper paper;
};

class SheetViewer {
public:
  virtual ~SheetViewer() = default;
  virtual int Count() = 0;
  // The section shown now (1-based).
  virtual int Current() = 0;
  virtual SheetSection Section(int n) = 0;
  // Prints section n on paper of width x length tenths of a millimetre (0 x
  // 0: the sheet's own). Raises std::exception when the print fails.
  virtual void Print(int n, int32_t width, int32_t length) = 0;
};

}  // namespace cadsheet
