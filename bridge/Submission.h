#pragma once
// Documents handed to the converter through its watched folders: where a
// document goes, where its results will be, the job ticket beside it, and
// the status read back from the folders.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/ParamStore.h"
#include "converter/config/JobOptions.h"

namespace bridge {

// A path variable's text when no watched folder contains the path.
inline constexpr std::string_view kInvalidInputFolder = "INVALID_INPUT_FOLDER";

// <Path>DEF_FOLDERS/IN/
std::string DefaultInputFolder();
// The folder (empty or "default": the default input folder) with "/", made
// absolute and resolved (".." and links followed, missing levels kept), when
// a watched folder contains it; else "INVALID_INPUT_FOLDER". A path that
// climbs or links out of every watched folder is not contained.
std::string ResolveInputFolder(std::string_view text);
// The settings of the first watched folder containing the folder (an empty
// record when none does).
config::JobOptions LoadFolderSettings(const std::string& folder);
// Where the converter puts results, followed along folder chains (an output
// folder another entry watches) for at most 10 links; a set job parameter
// ("OutputFolder", "ErrorFolder", "OrigFolder") wins. "INVALID_INPUT_FOLDER"
// for an unwatched input folder.
std::string ResolveOutputFolder(const std::string& inputFolder, const aparams& job);
std::string ResolveErrorFolder(const std::string& inputFolder, const aparams& job);
std::string ResolveOrigFolder(const std::string& inputFolder, const aparams& job);
// The file name the converter gives the document's (first) output.
std::string ExpectedOutputName(const std::string& inputFolder, const std::string& document, const aparams& job);

// A result folder of the job parameters that the converter would not honour.
inline constexpr int32_t kResultFolderRefused = -10;

// Whether the converter honours the result folders that the job parameters
// name ("OutputFolder", "ErrorFolder", "OrigFolder") for a document in the
// watched folder: the one rule the converter applies to the ticket, with
// [Main] TicketResultRoots as tessaline.ini holds it now.
bool ResultFoldersHonoured(const std::string& inputFolder, const aparams& job);
// Writes the ticket whole (all three stores empty write nothing and remove a
// leftover ticket of that name). Throws std::runtime_error when it cannot.
void WriteSubmissionTicket(const std::string& ticket, const aparams& job, const aparams& parser, const aparams& addin);
// 0 submitted; -2 no such document; -3 folder not watched; -10 a result
// folder the converter would not honour (nothing written); -4 a document of
// that name is there (also when it appears during the copy); -5 the folder,
// the ticket or the copy failed.
int32_t SubmitDocument(const std::string& document, std::string_view inputFolder, const aparams& job,
                       const aparams& parser, const aparams& addin);
// 2 pending, 0 converted, 1 failed, -1 unknown (see the members' notes).
int32_t CheckDocumentStatus(const std::string& document, std::string_view inputFolder, const aparams& job);

// Whether a text holds a control character (a line break would add lines to
// a ticket or a script).
bool HasControlCharacter(std::string_view text);

}  // namespace bridge
