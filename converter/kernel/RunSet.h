#pragma once
// What this build declares a run needs of its installation (the run set of
// the build, cmake/RunSet.cmake): the helper programs of the modules folder
// and the in-process classes the converter creates. The lists are generated
// into the build folder; a root that lacks one of them is faulty, and the
// start of the converter says so once.
#include <string>
#include <vector>

namespace kernel {

// File names in <Path>modules/.
const std::vector<std::string>& RunSetModulePrograms();
// ProgIDs of the in-process server libraries of the set.
const std::vector<std::string>& RunSetInProcClasses();

// One line for each helper program of the set that is not an executable
// file of the installation's modules folder and for each class of the set
// that cannot be created (with the reason); empty when nothing is missing.
std::vector<std::string> MissingRunSetLines();

}  // namespace kernel
