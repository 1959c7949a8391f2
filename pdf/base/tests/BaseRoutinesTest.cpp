/*
 * Checks the text helpers of the base layer against small tables of literal input and expected
 * output, and checks that a carried resource is written to disk without replacing a file already
 * there. The tests share no state. Only the resource test touches the disk, in a temporary folder
 * of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/FastCode_unit.h"
#include "pdf/base/LibResources_unit.h"
#include "platform/ids.h"

using namespace pdfbase;

TEST(ParsePageList, Cases) {
  struct Case {
    const char* text;
    TIntegerArray want;
  } cases[] = {
      {"(1,3,5-9)", {1, 3, 5, 6, 7, 8, 9}},
      {"(9-7)", {9, 8, 7}},
      {"(-3)", {1, 2, 3}},
      {"(4-)", {4}},
      {"(4-4)", {4}},
      {"", {0}},
      {"(x)", {0}},
      {"(1;2:3.4)", {1, 2, 3, 4}},
      {"(2) 5", {2}},
      {"page 7", {7}},
      {"(5-0)", {5, 0}},
      {"(99999999999)", {0}},
  };
  // A falling range counts down, an open start begins at 1 and an open end gives just its first
  // page. Text that yields no usable number, the oversized one included, comes back as the single
  // entry 0 and not as an empty list.
  for (const auto& c : cases) EXPECT_EQ(ParsePageList(c.text), c.want) << c.text;
  // A list from outside cannot fill memory: past the cap it is refused.
  EXPECT_EQ(ParsePageList("(1-1048576)").size(), 1u << 20);
  EXPECT_THROW(ParsePageList("(1-1048577)"), std::exception);
  EXPECT_THROW(ParsePageList("(1-2000000000)"), std::exception);
  // The cap counts the whole list: 2-1 gives 2 pages and the second range 1048576 more, so the sum
  // is refused though neither range passes the cap alone.
  EXPECT_THROW(ParsePageList("(2-1,1-1048576)"), std::exception);
}

TEST(OptionStrings, WordsAndOptions) {
  const char* s = "text=Hello World font=Arial";
  EXPECT_EQ(GetOptionParam(s, 0), "text=Hello World");
  EXPECT_EQ(GetOptionParam(s, 1), "font=Arial");
  EXPECT_EQ(GetOptionParam(s, 2), "");
  EXPECT_EQ(ParamCountOf(s), 2);
  // The quotes go but the spaces between them stay, and the lone c, having no equals sign, still
  // belongs to text.
  EXPECT_EQ(GetOptionParam("text=\"a  b\"   c size=3", 0), "text=a  b   c");
}

TEST(SplitToArray, Cases) {
  struct Case {
    const char* text;
    char delim;
    TStringArray want;
  } cases[] = {
      {"a=b=c", '=', {"a", "b=c"}}, {",x,,y", ',', {"x", "y"}}, {"a,", ',', {"a"}},
      {"a,,", ',', {"a", ""}},      {"", ',', {}},              {"k", '=', {"k"}},
  };
  // Empty pieces are not all treated alike: those around x vanish, while "a,," keeps one after a.
  for (const auto& c : cases) EXPECT_EQ(SplitToArray(c.text, c.delim), c.want) << c.text;
}

TEST(TextRoutines, ReplacementsAndErrors) {
  try {
    RaiseNamedError("Nil Object", "CreateDuplicatePDFObject");
    FAIL();
  } catch (const EPDFError& e) {
    EXPECT_STREQ(e.what(), "CreateDuplicatePDFObject Nil Object");
  }
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll), "aXb-c");
  // Bytes E9 and C9 are the two cases of one Latin-1 letter, so ignoring case must also work above
  // ASCII.
  EXPECT_EQ(StringReplace("\xe9t\xc9", "\xc9", "E", rfReplaceAll | rfIgnoreCase), "EtE");
}

TEST(IntegerArrays, Contains) {
  const TIntegerArray b{-1, 3, 5};
  EXPECT_TRUE(IntegerArrayContains(b, 3));
}

namespace {
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

TEST(SaveLibResource, WritesOnceAndKeepsExisting) {
  platform::ids::TempDir dir("libres");
  std::string target = dir / "sub/deeper/gray.icm";
  SaveLibResource("GRAYICC", target);
  auto res = FindLibResource("grayicc");
  ASSERT_TRUE(res);
  EXPECT_EQ(Slurp(target), std::string(res->begin(), res->end()));
  // An existing file with other content stays untouched.
  std::ofstream(target, std::ios::trunc) << "mine";
  SaveLibResource("GRAYICC", target);
  EXPECT_EQ(Slurp(target), "mine");
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir / "sub/deeper")) ++entries;
  EXPECT_EQ(entries, 1);
  // An unknown name must raise before the target is created, so no empty file stays behind.
  EXPECT_THROW(SaveLibResource("NO_SUCH_RESOURCE", dir / "x.bin"), EPDFError);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
}
