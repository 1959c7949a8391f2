// snapsift: draws the pages of a report snapshot, one enhanced metafile a
// page, each stretched over its paper, into one PDF. A program of its own, so
// that a metafile that upsets the reader or the drawing libraries ends this
// run, not the converter.
//
//   snapsift OUTPUT.pdf WIDTH HEIGHT PAGE.emf [WIDTH HEIGHT PAGE.emf ...]
//
// WIDTH and HEIGHT are the page's paper in points. Exit code 0 on success,
// 1 with a message on standard error otherwise (no output file is left).
#include "platform/fs.h"
#include "platform/metafile.h"
#include "platform/metafile/metafile_svg.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The font library keeps its caches to the end of the process by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

constexpr size_t kMaxMetafileSize = size_t(64) << 20;
// The metafile is drawn as SVG of this many units per inch of its frame.
constexpr double kDrawResolution = 96.0;
constexpr int kMaxSide = 20000;
// Paper beyond this many points on a side (about 5 m) is refused.
constexpr double kMaxPaper = 14400;

double Paper(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!end || *end || !(v >= 1 && v <= kMaxPaper)) Fail(std::string("Not a paper size: ") + text);
  return v;
}

void DrawPage(cairo_t* cr, const std::string& file, double width, double height) {
  std::string error;
  auto data = platform::fs::ReadFile(file, kMaxMetafileSize, &error);
  if (!data) Fail("Cannot read " + file + ": " + error);
  const auto frame = platform::metafile::EnhancedFrame(*data);
  if (!frame) Fail("Not an enhanced metafile: " + file);
  const long w = std::lround(frame->width / 2540.0 * kDrawResolution);
  const long h = std::lround(frame->height / 2540.0 * kDrawResolution);
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) Fail("The metafile's picture size is out of range: " + file);
  const std::string svg = platform::metafile::EnhancedToSvg(*data, int(w), int(h));
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerror);
  if (!handle) {
    if (gerror) g_error_free(gerror);
    Fail("The metafile's drawing cannot be read: " + file);
  }
  cairo_save(cr);
  // Stretched over the whole paper, whatever the picture's shape.
  cairo_scale(cr, width / double(w), height / double(h));
  const RsvgRectangle viewport{0, 0, double(w), double(h)};
  const gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &gerror);
  if (gerror) g_error_free(gerror);
  cairo_restore(cr);
  g_object_unref(handle);
  if (!drawn) Fail("The metafile's drawing cannot be rendered: " + file);
  cairo_show_page(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::cerr << "usage: snapsift OUTPUT.pdf WIDTH HEIGHT PAGE.emf [WIDTH HEIGHT PAGE.emf ...]" << std::endl;
    return 1;
  }
  const std::string output = argv[1];
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  try {
    surface = cairo_pdf_surface_create(output.c_str(), Paper(argv[2]), Paper(argv[3]));
    cr = cairo_create(surface);
    for (int i = 2; i + 2 < argc; i += 3) {
      const double width = Paper(argv[i]), height = Paper(argv[i + 1]);
      cairo_pdf_surface_set_size(surface, width, height);
      DrawPage(cr, argv[i + 2], width, height);
    }
    cairo_destroy(cr);
    cr = nullptr;
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    surface = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) Fail(std::string("The PDF cannot be written: ") + cairo_status_to_string(status));
    return 0;
  } catch (const std::exception& e) {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    platform::fs::DeleteFile(output);
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
