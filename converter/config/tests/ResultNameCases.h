#pragma once
// Every way a folder can name a result: each output format, with and without
// "keep original file extension", with and without multi-page TIFF, with the
// default and a zero-padded page suffix. Each module that names a result
// checks its own entry point against config::NameResult over these jobs.
#include <string>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/config/ResultName.h"

namespace resultcases {

inline constexpr const char* kFormats[] = {"PDF", "PDFA", "PS", "EPS", "PXL", "TIF", "FAX",
                                           "JPG", "BMP", "PCX", "PNG", "GIF", "PSD"};
inline constexpr const char* kSuffixes[] = {"%d", "_%03d"};

// The document report.doc in a watched folder, to be written into /out/.
inline std::vector<config::JobOptions> Jobs() {
  std::vector<config::JobOptions> jobs;
  for (const char* format : kFormats)
    for (bool keep : {false, true})
      for (bool multiPage : {false, true})
        for (const char* suffix : kSuffixes) {
          config::JobOptions job;
          job.JobType = format;
          job.KOFE = keep;
          job.MPTIFF = multiPage;
          job.FileNameSuffix = suffix;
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

}  // namespace resultcases
