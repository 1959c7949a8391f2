#pragma once
// Visio and CorelDRAW drawings opened by the office suite's drawing program,
// whose import filters read both, offered under the applications' class names
// with the members their parser threads call, so that those threads run for
// real. Values the drawing program has no use for (print scaling, margins,
// colour as black, the export's ranges and the CorelDRAW PDF settings other
// than the version) are accepted and left alone.
namespace office {

inline constexpr const char* kVisioProgID = "Visio.Application";
inline constexpr const char* kCorelDrawProgID = "CorelDRAW.Application";

// Registers both classes over the suite's "com.sun.star.ServiceManager"
// (call once the suite is registered).
void RegisterDrawApplications();

}  // namespace office
