// The pipeline, the job scripts and the image parser write and announce a
// result under the name config::NameResult gives, for every way a folder can
// name it.
#include <gtest/gtest.h>

#include "converter/config/ResultName.h"
#include "converter/config/tests/ResultNameCases.h"
#include "converter/pipeline/ImageParser.h"
#include "converter/pipeline/JobScripts.h"
#include "converter/pipeline/RasterTargets.h"

namespace {

using config::OutputFormat;

// Anything not on this list counts as raster, so a format added to the enum later is held to the
// PlanRasterTarget check below until it is listed here.
bool Raster(OutputFormat f) {
  return f != OutputFormat::PDF && f != OutputFormat::PDFA && f != OutputFormat::PS && f != OutputFormat::EPS;
}

// The line after the one that asks for `parameter`.
std::string AnswerTo(const std::string& parameter, const std::string& helpers) {
  // The search includes the bracket and quotes, so the name matches only as a complete quoted
  // argument and not as part of a longer name.
  const size_t asked = helpers.find("(\"" + parameter + "\")");
  if (asked == std::string::npos) return {};
  const size_t from = helpers.find("\r\n", asked) + 2;
  // The line comes back without its CRLF but with its indentation, which is why the expected
  // answers start with four blanks.
  return helpers.substr(from, helpers.find("\r\n", from) - from);
}

TEST(ResultNames, PipelineJobScriptAndImageParserUseTheOneName) {
  for (const config::JobOptions& job : resultcases::Jobs()) {
    SCOPED_TRACE(resultcases::Describe(job));
    const std::string name = config::NameResult(job).FileName();

    EXPECT_EQ(pipeline::ImageOutputPath(job), "/out/" + name);
    for (const char* language : {"JavaScript", "VBScript"}) {
      const bool js = std::string(language) == "JavaScript";
      // JavaScript answers with a return statement, VBScript by assigning to the function's own
      // name, and each quotes the name by its own literal rules.
      EXPECT_EQ(AnswerTo("OutputFileName", pipeline::BuildScriptHelpers(job, language)),
                js ? "    return " + pipeline::JsStringLiteral(name) : "    getParameter = " + pipeline::VbsStringLiteral(name))
          << language;
    }

    const auto format = job.JobType.Format();
    ASSERT_TRUE(format);
    const bool multiPageTiff = job.MPTIFF && (*format == OutputFormat::TIF || *format == OutputFormat::FAX);
    if (Raster(*format) && !multiPageTiff) {
      // The plan gets a copy, so the expected name below is still worked out from the untouched
      // job.
      config::JobOptions planned = job;
      const auto plan = pipeline::PlanRasterTarget(planned, 1);
      EXPECT_EQ(plan.renderedFile,
                "/work/tmp/" + config::NameResult(job).WithBase(pipeline::kOrigNamePlaceholder));
    }
  }
}

// A base name is set, yet scripts must be told the target word itself and not a file name built
// from "report".
TEST(ResultNames, PrintAndFaxTargetsAnswerTheTargetToScripts) {
  config::JobOptions job;
  job.OutputBaseName = "report";
  for (const char* target : {"PRINTER", "VRPRINT", "SEND_VIA_FAX"}) {
    job.JobType = target;
    EXPECT_EQ(AnswerTo("OutputFileName", pipeline::BuildScriptHelpers(job, "JavaScript")),
              "    return \"" + std::string(target) + "\"")
        << target;
  }
}

}  // namespace
