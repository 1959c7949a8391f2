// stowbox: writes the missing files of an installation from those it
// carries. Started by the converter as modules/stowbox.lib.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "setup/StowBox.h"

// The table the build assembles from the carried files (carried.s).
extern "C" {
struct TessaCarriedEntry {
  const char* name;
  const char* data;
  size_t size;
};
extern const TessaCarriedEntry tessa_carried_files[];
}

int main(int argc, char** argv) {
  platform::fs::RemoveTempFilesOnTermination();
  std::vector<setup::CarriedFile> carried;
  for (const TessaCarriedEntry* e = tessa_carried_files; e->name; ++e) {
    carried.push_back({e->name, std::string_view(e->data, e->size)});
  }
  std::string out;
  const int code = setup::RunStowBox(std::vector<std::string>(argv + 1, argv + argc), carried, &out);
  std::fputs(out.c_str(), stdout);
  return code;
}
