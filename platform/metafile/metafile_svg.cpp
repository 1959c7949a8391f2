#include "platform/metafile/metafile_svg.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/metafile.h"

extern "C" {
#include <emf2svg.h>
}

namespace platform::metafile {

std::string EnhancedToSvg(std::string& data, int width, int height) {
  // The reader takes only ASCII from 8-bit text: such text goes to it wide,
  // in its font's character set.
  data = WidenEnhancedText(data);
  generatorOptions options{};
  char nameSpace[] = "";
  options.nameSpace = nameSpace;
  options.svgDelimiter = true;
  options.emfplus = true;
  options.imgWidth = width;
  options.imgHeight = height;
  char* out = nullptr;
  size_t outLength = 0;
  const int ok = emf2svg(data.data(), data.size(), &out, &outLength, &options);
  std::unique_ptr<char, decltype(&std::free)> hold(out, &std::free);
  if (!ok || !out) throw std::runtime_error("The enhanced metafile cannot be read");
  return std::string(out, outLength);
}

}  // namespace platform::metafile
