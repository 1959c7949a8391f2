#pragma once
// Documents of desktop applications driven through their automation objects:
// each prints its document to the job's printer (or exports a PDF) and hands
// the file to the output pipeline.
#include "converter/office/AppParserThread.h"

namespace office {

inline constexpr const char* kWordPerfectProgID = "WordPerfect.PerfectScript";
inline constexpr const char* kWordProProgID = "WordPro.Application";
inline constexpr const char* kLotus123ProgID = "Lotus123.Workbook";
inline constexpr const char* kMSProjectProgID = "MSProject.Project";

class TWordPerfectThread : public TAppParserThread {
public:
  explicit TWordPerfectThread(config::JobOptions job);

protected:
  void Execute() override;
};

class TWordProThread : public TAppParserThread {
public:
  explicit TWordProThread(config::JobOptions job);

protected:
  void Execute() override;
};

class TLotus123Thread : public TAppParserThread {
public:
  explicit TLotus123Thread(config::JobOptions job);

protected:
  void Execute() override;
};

class TMSProjectThread : public TAppParserThread {
public:
  explicit TMSProjectThread(config::JobOptions job);

protected:
  void Execute() override;
};

}  // namespace office
