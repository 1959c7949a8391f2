#pragma once
// AutoCAD drawings: each chosen layout plotted to a file of its own (through
// the plotter configuration "Tessaline.pc3" to PostScript, or from release 17
// on straight to PDF), the files merged into one PDF with a bookmark per
// layout, and that PDF rendered into the job's target. AutoCAD has no build
// here: its class is registered only by tests.
#include "converter/office/AppParserThread.h"

#include <string>
#include <vector>

namespace office {

inline constexpr const char* kAutoCADPlotterConfig = "Tessaline.pc3";

// The class name for a detected release: "AutoCAD.Application.<n>" for
// exactly 16 to 20, else "AutoCAD.Application".
std::string AutoCADProgID(double version);

// Copies the plotter configurations of the modules folder into the current
// AutoCAD profile's plotter folder (HKCU), never replacing a file there.
// False when the folder cannot be found.
bool InstallAutoCADPlotterConfigs();

class TAutoCADThread : public TAppParserThread {
public:
  explicit TAutoCADThread(config::JobOptions job);

  // One layout to convert.
  struct LayerFile {
    std::string File;  // the plot file
    std::string Name;
    int Rotation = 0;
    double Width = 0, Height = 0;  // millimetres, 0 when unknown
    int Index = -1;                // position in the layouts (1-based), -1 the active one
  };

protected:
  void Execute() override;

private:
  bool PdfRoute() const;
  std::vector<LayerFile> ChooseLayouts(platform::automation::Dispatch& document);
  void Plot(platform::automation::Dispatch& document, LayerFile& layer);
  void MatchMedia(platform::automation::Dispatch& layout, const LayerFile& layer);
  int32_t MakePdf(std::vector<LayerFile>& layers);
  double version_ = 0;
};

}  // namespace office
