// metafilex: plays a metafile picture (EMF, EMF+, WMF) into a binary PPM
// image at the metafile's own size. A program of its own, so that only a
// run that meets a metafile loads the SVG and drawing libraries, and a
// hostile metafile that upsets them ends this program, not the toolkit.
//
//   metafilex INPUT OUTPUT.ppm      exit code 0 on success, 1 with a
//                                   message on standard error otherwise
//   metafilex INPUT OUTPUT.svg      the drawing the picture is rendered from,
//                                   to look at what a metafile plays
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/metafile.h"
#include "platform/escape.h"
#include "platform/metafile/metafile_svg.h"
#include "platform/text.h"

extern "C" {
#include <libwmf/api.h>
#include <libwmf/macro.h>
#include <libwmf/svg.h>
}

#if defined(__SANITIZE_ADDRESS__)
// The font library that draws a metafile's text keeps its caches to the end
// of the process by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Our own message stays the last line a caller reads.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

constexpr size_t kMaxMetafileSize = size_t(64) << 20;
// Metafiles state their size in device-independent units; like the screen
// they were drawn for, we play them at this many pixels per inch.
constexpr double kPlayResolution = 96.0;
// A picture played from a metafile may not be larger than this on a side.
constexpr int kMaxPictureSide = 20000;

uint32_t LittleEndian32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
         uint32_t(uint8_t(d[at + 3])) << 24;
}

void CheckSide(int64_t w, int64_t h) {
  if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide)
    Fail("The metafile's picture size is out of range");
}

// The enhanced metafile as SVG at w x h pixels; size from its frame.
std::string EnhancedToSvg(std::string& data, int& w, int& h) {
  const auto frame = platform::metafile::EnhancedFrame(data);
  if (!frame) Fail("The metafile's picture size is out of range");
  const int64_t pw = std::llround(frame->width / 2540.0 * kPlayResolution);
  const int64_t ph = std::llround(frame->height / 2540.0 * kPlayResolution);
  CheckSide(pw, ph);
  w = int(pw), h = int(ph);
  return platform::metafile::EnhancedToSvg(data, w, h);
}

// The player writes a text's bytes into the drawing as the metafile holds
// them: in the 8-bit or double-byte set of its font and without XML escapes,
// so that a "<", an "&" or a letter beyond ASCII leaves the drawing
// unreadable. Its text drawer is wrapped: each text goes on as UTF-8 from the
// character set its font record names, escaped, without the control
// characters XML cannot hold.
void (*g_playerDrawText)(wmfAPI*, wmfDrawText_t*) = nullptr;
// A text with spacing is drawn one byte at a time: the first byte of a
// two-byte character waits here for its second, and the character is drawn
// where the first stands.
struct TPendingLead {
  std::string byte;
  wmfDrawText_t text{};
};
TPendingLead g_pendingLead;

std::string DrawableText(std::string_view bytes, uint8_t charSet) {
  std::string utf8;
  for (char c : platform::text::FontTextToUtf8(bytes, charSet))
    if (uint8_t(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') utf8 += c;
  return platform::escape::EscapeMarkup(utf8, platform::escape::kXmlText);
}

void DrawTextInItsCharSet(wmfAPI* api, wmfDrawText_t* text) {
  if (!text || !text->str) return;
  wmfDrawText_t at = *text;
  std::string drawable;
  try {
    const wmfFont* font = text->dc ? WMF_DC_FONT(text->dc) : nullptr;
    const uint8_t charSet = font ? font->lfCharSet : 0;
    std::string bytes = text->str;
    if (!g_pendingLead.byte.empty()) {
      // A first byte that no second follows is no character: it goes.
      if (bytes.size() == 1) {
        bytes = g_pendingLead.byte + bytes;
        at = g_pendingLead.text;
      }
      g_pendingLead.byte.clear();
    } else if (bytes.size() == 1 && platform::text::IsLeadByte(uint8_t(bytes[0]), charSet)) {
      g_pendingLead = {bytes, *text};
      return;
    }
    drawable = DrawableText(bytes, charSet);
  } catch (...) {
    return;  // nothing crosses the player's C frames; the text is left out
  }
  at.dc = text->dc;
  at.str = drawable.data();
  g_playerDrawText(api, &at);
}

std::string WindowsToSvg(std::string& data, int& w, int& h) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None || !api)
    Fail("The metafile player cannot start");
  struct Guard {
    wmfAPI* api;
    ~Guard() { wmf_api_destroy(api); }
  } guard{api};
  auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
  if (!functions || !functions->draw_text) Fail("The metafile player cannot start");
  g_playerDrawText = functions->draw_text;
  functions->draw_text = DrawTextInItsCharSet;
  auto fail = [] { Fail("The metafile cannot be read"); };
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(data.data()), long(data.size())) != wmf_E_None) fail();
  wmfD_Rect bbox{};
  if (wmf_scan(api, 0, &bbox) != wmf_E_None) fail();
  // A placeable file states its picture's frame; the scan only finds what
  // is drawn, which would stretch a partial drawing over the whole picture.
  if (data.size() >= 22 && LittleEndian32(data, 0) == 0x9AC6CDD7) {
    auto s16 = [&data](size_t at) { return float(int16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8)); };
    bbox.TL.x = s16(6), bbox.TL.y = s16(8), bbox.BR.x = s16(10), bbox.BR.y = s16(12);
  }
  unsigned int dw = 0, dh = 0;
  if (wmf_display_size(api, &dw, &dh, kPlayResolution, kPlayResolution) != wmf_E_None) fail();
  CheckSide(dw, dh);
  w = int(dw), h = int(dh);
  wmf_svg_t* svg = WMF_SVG_GetData(api);
  svg->out = wmf_stream_create(api, nullptr);
  svg->Description = nullptr;
  svg->bbox = bbox;
  svg->width = dw;
  svg->height = dh;
  wmf_error_t played = wmf_play(api, 0, &bbox);
  char* buffer = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api, svg->out, &buffer, &length);
  std::string text = buffer ? std::string(buffer, length) : std::string();
  // The memory stream's buffer belongs to the player and goes with it.
  if (played != wmf_E_None || text.empty()) fail();
  return text;
}

// Renders the SVG text over white and writes it as a binary PPM.
void RenderSvg(const std::string& svg, int w, int h, const std::string& output) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    Fail("The metafile's drawing cannot be rendered");
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  RsvgRectangle viewport{0, 0, double(w), double(h)};
  gboolean rendered = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_surface_flush(surface);
  std::string ppm;
  if (rendered && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    const size_t head = ppm.size();
    ppm.resize(head + size_t(w) * 3 * size_t(h));
    const uint8_t* rows = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = rows + size_t(y) * size_t(stride);
      char* dst = ppm.data() + head + size_t(y) * 3 * size_t(w);
      for (int x = 0; x < w; ++x) {
        // Native-endian 0xXXRRGGBB words.
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        dst[3 * x] = char(v >> 16), dst[3 * x + 1] = char(v >> 8), dst[3 * x + 2] = char(v);
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!rendered || ppm.empty()) Fail("The metafile's drawing cannot be rendered");
  if (!platform::fs::WriteFile(output, ppm)) Fail("Cannot write " + output);
}

std::string ReadInput(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) Fail("Cannot read " + name);
  std::string data;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.append(buffer, size_t(in.gcount()));
    if (data.size() > kMaxMetafileSize) Fail("The metafile is too large: " + name);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: metafilex INPUT OUTPUT.ppm|OUTPUT.svg" << std::endl;
    return 1;
  }
  try {
    std::string data = ReadInput(argv[1]);
    int w = 0, h = 0;
    const std::string svg = platform::metafile::IsEnhancedMetafile(data) ? EnhancedToSvg(data, w, h) : WindowsToSvg(data, w, h);
    const std::string output = argv[2];
    if (output.size() > 4 && output.compare(output.size() - 4, 4, ".svg") == 0) {
      if (!platform::fs::WriteFile(output, svg)) Fail("Cannot write " + output);
      return 0;
    }
    RenderSvg(svg, w, h, output);
    return 0;
  } catch (const std::exception& e) {
    platform::fs::DeleteFile(argv[2]);
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
