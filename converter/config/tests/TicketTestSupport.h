#pragma once
// A private installation for the folder-file and ticket tests, and a filler
// that gives every field of a key table its own value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "converter/config/detail/JobTicketKeys.h"
#include "tests/support/TestSupport.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"

namespace tickettest {

using tessatest::ScopedEnv;

class TicketInstallation : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_ / "inst/";
    ASSERT_TRUE(platform::fs::ForceDirectories(root_ + "configs/"));
    ASSERT_TRUE(platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
                    .WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", root_));
    config::LoadProgramPaths();
  }

  platform::ids::TempDir dir_{"tickets"};
  ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  std::string root_;
};

inline config::TParserInfo Parser(config::ParserId id) {
  config::TParserInfo p;
  p.ParserID = std::move(id);
  return p;
}
inline config::TParserInfo Parser(const char* id) { return Parser(config::ParserId(id)); }

// Distinct values that survive both files' rules: texts without blanks at
// the ends, quotes or unit words, numbers exact in binary. A Boolean gets
// bit `bit` of its running number: over the bits 0 to 7 any two Booleans
// differ at least once, and each is both true and false.
template <class R>
void FillDistinct(const std::vector<config::fields::Field<R>>& table, R& rec, int seed, int bit = 0) {
  using config::fields::Form;
  int i = seed;
  for (const auto& f : table) {
    ++i;
    switch (f.form) {
      case Form::Bool: config::fields::SetInt(f, rec, (i >> bit) & 1); break;
      case Form::Enum: config::fields::SetInt(f, rec, i % int(f.enums->size())); break;
      case Form::Colour: config::fields::SetInt(f, rec, 0x102030 + i); break;
      case Form::Number: config::fields::SetFloat(f, rec, i + 0.25); break;
      case Form::Scrambled:
      case Form::ScrambledEsc: config::fields::SetText(f, rec, "pw" + std::to_string(i) + "\xC3\xA9&"); break;
      case Form::Text:
      case Form::TextEsc:
      case Form::TextTrim:
      case Form::MailBody: config::fields::SetText(f, rec, "v" + std::to_string(i) + " a&b <c>"); break;
      default: config::fields::SetInt(f, rec, (i % 200) + 2); break;
    }
  }
}

}  // namespace tickettest
