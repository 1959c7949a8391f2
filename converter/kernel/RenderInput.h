#pragma once
// What a parser hands the renderer: PostScript, Encapsulated PostScript or
// PDF. The renderer's switches and passes follow it.
#include <cstdint>
#include <string_view>

namespace kernel {

enum class RenderInput : uint8_t { PS, EPS, PDF };

// "PS", "EPS", "PDF", for debug and test lines.
constexpr std::string_view RenderInputText(RenderInput input) {
  switch (input) {
    case RenderInput::PS:
      return "PS";
    case RenderInput::EPS:
      return "EPS";
    case RenderInput::PDF:
      return "PDF";
  }
  return {};
}

}  // namespace kernel
