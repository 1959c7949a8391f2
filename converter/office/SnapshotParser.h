#pragma once
// Report snapshots: a cabinet holding one compound file whose streams "1",
// "2", ... are the report's pages as enhanced metafiles. Either the viewer
// prints the file to the job's printer, or the pages are drawn here, one
// page each, into a PDF by the helper `snapsift` (a fault of the metafile
// reader ends that program, not the converter).
#include "converter/office/AppParserThread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace office {

// What one snapshot may bring into its job's work folder: the compound file
// taken out of its cabinet and the page files read from it, together.
inline constexpr uint64_t kSnapshotBudgetBytes = 512ull << 20;

// A page's paper in points, turned to its orientation.
struct SnapshotPaper {
  double width = 0;
  double height = 0;
};
// The paper of a page whose metafile frame is frameWidth x frameHeight
// millimetres: the paper table's row when paperSize is above 0, else the
// frame; orientation 1 portrait, 2 landscape, anything else the frame's shape.
SnapshotPaper SnapshotPagePaper(double frameWidth, double frameHeight, int paperSize, int orientation);

// The viewer route's paper: the first row of 1 to 118 whose rounded size
// matches the page (points, either way round); 0 when none does.
int SnapshotPaperRow(double pageWidth, double pageHeight);
// The viewer route's orientation read against the page's shape (0 stays 0).
int SnapshotOrientation(int orientation, double pageWidth, double pageHeight);

class TSnapShotThread : public TAppParserThread {
public:
  explicit TSnapShotThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  bool ViewerRoute() const;
  // Takes the snapshot's compound file, and nothing else, out of its cabinet
  // and reads its pages into page files of the work folder (at most the
  // first when firstOnly), all within kSnapshotBudgetBytes. False, with the
  // reason in why, when the snapshot is unreadable or beyond the budget; an
  // empty list when it has no page.
  bool ReadPages(std::vector<std::string>& pages, bool firstOnly, std::string& why);
  int32_t RunViewer(const std::vector<std::string>& pages);
  int32_t DrawPages(const std::vector<std::string>& pages);
  void DeletePageFiles(const std::vector<std::string>& pages) const;

  std::string compoundFile_;
};

}  // namespace office
