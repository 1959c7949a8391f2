// PDFs of the damaged shapes the reader mends (tests/support ReaderShapes),
// dropped into a running converter (the `make run` layout): each is
// delivered with the pages the reader found and their text, whole by
// qpdf's and pdfinfo's judgement; a sound one as it came, not taken for
// damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/InstallRoot.h"
#include "tests/support/ReaderShapes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::Drop;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;

TEST(ReaderShapesRun, EachShapeIsDeliveredWithThePagesTheReaderFound) {
  RunningConverter converter;
  const std::vector<tessatest::ReaderShape> shapes = tessatest::ReaderShapes();
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  std::vector<std::string> names;
  for (const tessatest::ReaderShape& shape : shapes) {
    names.push_back(shape.name + ".pdf");
    Drop(in, names.back(), shape.bytes);
  }
  ASSERT_TRUE(WaitFor([&] { return converter.EachFiledOnce(names); }, 300s))
      << converter.Log() << ReadAll(converter.output);
  const std::string log = converter.Log();

  for (const tessatest::ReaderShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string name = shape.name + ".pdf", result = out + name;
    ASSERT_FALSE(ReadAll(result).empty()) << log;
    EXPECT_NE(log.find("] End converting: " + in + name + " | "), std::string::npos) << log;
    if (shape.repaired) {
      EXPECT_NE(log.find("] Rewriting damaged PDF: " + in + name + "\r\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("] Rewriting damaged PDF: " + in + name + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(ReadAll(result), shape.bytes);
    }
    tessatest::ExpectWholeCopy(shape, result);
  }
  converter.Stop();
}

}  // namespace
