#pragma once
// Every way a folder can name a result: each output format, with and without
// "keep original file extension", with and without multi-page TIFF, with the
// default and a zero-padded page suffix. Each module that names a result
// checks its own entry point against config::NameResult over these jobs.
#include <set>
#include <string>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/config/ResultName.h"
#include "platform/text.h"

namespace resultcases {

inline constexpr const char* kFormats[] = {"PDF", "PDFA", "PS", "EPS", "PXL", "TIF", "FAX",
                                           "JPG", "BMP", "PCX", "PNG", "GIF", "PSD"};
inline constexpr const char* kSuffixes[] = {"%d", "_%03d"};

// A job of the settings that name its result.
inline config::JobOptions Naming(const char* format, bool keep, bool multiPage, const char* suffix) {
  config::JobOptions job;
  job.JobType = format;
  job.KOFE = keep;
  job.MPTIFF = multiPage;
  job.FileNameSuffix = suffix;
  return job;
}

// The document report.doc in a watched folder, to be written into /out/.
inline std::vector<config::JobOptions> Jobs() {
  std::vector<config::JobOptions> jobs;
  for (const char* format : kFormats)
    for (bool keep : {false, true})
      for (bool multiPage : {false, true})
        for (const char* suffix : kSuffixes) {
          config::JobOptions job = Naming(format, keep, multiPage, suffix);
          job.InputFile = "/in/report.doc";
          job.DocumentFile = "/work/0F2A.doc";
          job.OutputBaseName = "report";
          job.OutputFolder = "/out/";
          job.WorkFolder = "/work/";
          jobs.push_back(job);
        }
  return jobs;
}

// Names a failed check.
inline std::string Describe(const config::JobOptions& job) {
  return job.JobType.Text() + (job.KOFE ? " keep-extension" : "") + (job.MPTIFF ? " multi-page" : "") + " suffix " +
         job.FileNameSuffix;
}

// The file names a result is given for pages 1 .. pages, in lower case: the
// rule's pattern with each page number written out as the renderer writes
// it ("%d" and "%0nd").
inline std::set<std::string> FilesOf(const config::ResultName& name, int pages) {
  std::set<std::string> files;
  for (int page = 1; page <= (name.numberedPages ? pages : 1); ++page) {
    std::string suffix = name.pageSuffix;
    for (int width = 10; width >= 0; --width) {
      const std::string placeholder = width == 0 ? "%d" : "%0" + std::to_string(width) + "d";
      std::string number = std::to_string(page);
      if (number.size() < size_t(width)) number.insert(0, size_t(width) - number.size(), '0');
      for (size_t at = suffix.find(placeholder); at != std::string::npos; at = suffix.find(placeholder, at))
        suffix.replace(at, placeholder.size(), number);
    }
    files.insert(platform::text::LowerCase(name.base + suffix + name.keptExtension + name.extension));
  }
  return files;
}

inline bool Share(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const std::string& f : a)
    if (b.count(f) != 0) return true;
  return false;
}

}  // namespace resultcases
