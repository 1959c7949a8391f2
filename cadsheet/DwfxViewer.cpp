/*
 * Turns a DWFx package into a SheetViewer and prints its pages through cairo and the print system.
 * OpenDwfx checks the zip's entries with libarchive before libgxps opens the file, then hands the
 * open file and its first document to the viewer, which holds them until it is destroyed. Titles
 * are read once, at construction, and looked up by 1-based sheet number. Print draws a page into a
 * temporary PostScript file, has it printed, deletes it and reports failure by throwing.
 */
#include "cadsheet/DwfxViewer.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/spooler.h"

#include <archive.h>
#include <archive_entry.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <libgxps/gxps.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace cadsheet {

namespace {

// What a package may hold before the reader is let at it.
constexpr int kMaxEntries = 10000;
constexpr int64_t kMaxEntryBytes = int64_t(256) << 20;
constexpr int64_t kMaxPackageBytes = int64_t(1) << 30;
constexpr int kMaxSheets = 1000;
// XPS measures in 1/96 inch.
constexpr double kXpsUnitsPerInch = 96.0;

// A zip package whose entries are few and small enough, holding a fixed
// document sequence.
bool BoundedPackage(const std::string& file, std::string* why) {
  // Walks the entry headers only, never asking for an entry's data. When the open or a header
  // fails, why stays as the caller left it.
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  bool ok = archive_read_open_filename(a, file.c_str(), 65536) == ARCHIVE_OK;
  int entries = 0;
  int64_t total = 0;
  bool sequence = false, types = false;
  struct archive_entry* e = nullptr;
  while (ok) {
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      ok = false;
      break;
    }
    const std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
    // An entry whose header gives no size counts as one byte over the limit, so it is refused
    // instead of being let through unmeasured.
    const int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : kMaxEntryBytes + 1;
    total += size;
    if (++entries > kMaxEntries || size > kMaxEntryBytes || total > kMaxPackageBytes) {
      if (why) *why = "the package is too large";
      ok = false;
      break;
    }
    types = types || name == "[Content_Types].xml";
    sequence = sequence || (name.size() > 6 && name.compare(name.size() - 6, 6, ".fdseq") == 0);
  }
  archive_read_free(a);
  if (ok && !(types && sequence)) {
    if (why) *why = "no fixed document sequence";
    ok = false;
  }
  return ok;
}

class DwfxViewer : public SheetViewer {
public:
  DwfxViewer(GXPSFile* file, GXPSDocument* document, std::string printer, std::string folder, int timeLimit)
      : file_(file), document_(document), printer_(std::move(printer)), folder_(std::move(folder)), timeLimit_(timeLimit) {
    ReadTitles();
  }
  ~DwfxViewer() override {
    g_object_unref(document_);
    g_object_unref(file_);
  }

  // Sheets past the 1000th are not offered, and as Page checks against this count they cannot be
  // printed either.
  int Count() override { return std::min<int>(int(gxps_document_get_n_pages(document_)), kMaxSheets); }
  int Current() override { return 1; }

  SheetSection Section(int n) override {
    SheetSection s;
    s.type = kPlottedSheet;
    const auto title = titles_.find(n);
    s.title = title != titles_.end() ? title->second : "Sheet " + std::to_string(n);
    GXPSPage* page = Page(n);
    gdouble w = 0, h = 0;
    gxps_page_get_size(page, &w, &h);
    g_object_unref(page);
    // A page of 1056 x 816 units is 11 x 8.5 inches; the last member, 1, says inches.
    s.paper = {w / kXpsUnitsPerInch, h / kXpsUnitsPerInch, 1};
    return s;
  }

  void Print(int n, int32_t width, int32_t length) override {
    GXPSPage* page = Page(n);
    gdouble w = 0, h = 0;
    gxps_page_get_size(page, &w, &h);
    const double pageW = w / kXpsUnitsPerInch * 72, pageH = h / kXpsUnitsPerInch * 72;
    // Paper in points: the given one, else the sheet's own.
    const double paperW = width > 0 && length > 0 ? width / 254.0 * 72 : pageW;
    // The given sides are tenths of a millimetre, 254 to the inch, and points are 1/72 inch: 2970
    // becomes 841.9 points. Unless both sides are above zero, the page's own size is used.
    const double paperH = width > 0 && length > 0 ? length / 254.0 * 72 : pageH;
    std::string ps;
    try {
      ps = platform::ids::MakeTempFile(folder_, ".sheet-", ".ps");
    } catch (...) {
      g_object_unref(page);
      throw;
    }
    cairo_surface_t* surface = cairo_ps_surface_create(ps.c_str(), paperW, paperH);
    cairo_ps_surface_dsc_comment(surface, "%%Title: sheet");
    cairo_t* cr = cairo_create(surface);
    // The sheet fills the paper, keeping its proportions, centred.
    const double scale = std::min(paperW / pageW, paperH / pageH);
    // For a 1191 x 842 page on 595 x 842 paper the scale is about 0.5, which leaves about 211
    // points above and below. The shift comes before the scaling, so its offsets are in points.
    cairo_translate(cr, (paperW - pageW * scale) / 2, (paperH - pageH * scale) / 2);
    // The page draws in units of 1/96 inch, so a further 72/96 turns them into points.
    cairo_scale(cr, scale * 72 / kXpsUnitsPerInch, scale * 72 / kXpsUnitsPerInch);
    GError* error = nullptr;
    const gboolean drawn = gxps_page_render(page, cr, &error);
    if (error) g_error_free(error);
    g_object_unref(page);
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PostScript and closes the file, so write errors show in
    // the status only after it. The status must be read before the surface is destroyed.
    cairo_surface_finish(surface);
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::string why;
    const bool printed = drawn && written &&
                         platform::spooler::PrintFileAndWait(printer_, ps, Section(n).title, timeLimit_, &why);
    platform::fs::DeleteFile(ps);
    if (!printed) throw std::runtime_error("the sheet was not printed: " + why);
  }

private:
  GXPSPage* Page(int n) {
    GError* error = nullptr;
    // Sheets count from 1, libgxps pages from 0. The caller owns the returned page and must unref
    // it.
    GXPSPage* page = n >= 1 && n <= Count() ? gxps_document_get_page(document_, guint(n - 1), &error) : nullptr;
    if (error) g_error_free(error);
    if (!page) throw std::runtime_error("no sheet " + std::to_string(n));
    return page;
  }

  // The outline's entries that lead to a page give that page its title.
  void ReadTitles() {
    GXPSDocumentStructure* structure = gxps_document_get_structure(document_);
    if (!structure) return;
    GXPSOutlineIter iter;
    if (gxps_document_structure_has_outline(structure) && gxps_document_structure_outline_iter_init(&iter, structure)) {
      int entries = 0;
      do {
        const gchar* description = gxps_outline_iter_get_description(&iter);
        GXPSLinkTarget* target = gxps_outline_iter_get_target(&iter);
        const gchar* anchor = target ? gxps_link_target_get_anchor(target) : nullptr;
        const gint page = anchor ? gxps_document_get_page_for_anchor(document_, anchor) : -1;
        // The page found for an anchor counts from 0, with -1 for none, so page 0 titles sheet 1.
        // The first entry for a page wins; later ones leave its title alone.
        if (description && page >= 0 && !titles_.count(page + 1)) titles_[page + 1] = description;
      } while (++entries < kMaxSheets && gxps_outline_iter_next(&iter));
    }
    g_object_unref(structure);
  }

  GXPSFile* file_;
  GXPSDocument* document_;
  std::string printer_;
  std::string folder_;
  int timeLimit_;
  std::map<int, std::string> titles_;
};

}  // namespace

std::unique_ptr<SheetViewer> OpenDwfx(const std::string& drawing, const std::string& printer,
                                      const std::string& workFolder, int timeLimit, std::string* why) {
  if (!platform::fs::FileExists(drawing) || !BoundedPackage(drawing, why)) return nullptr;
  GFile* gfile = g_file_new_for_path(drawing.c_str());
  GError* error = nullptr;
  GXPSFile* file = gxps_file_new(gfile, &error);
  g_object_unref(gfile);
  if (!file) {
    if (why) *why = error ? error->message : "unreadable package";
    if (error) g_error_free(error);
    return nullptr;
  }
  // Only the first document of the sequence is used; a package with none goes into the "no sheet"
  // branch with a null document.
  GXPSDocument* document = gxps_file_get_n_documents(file) > 0 ? gxps_file_get_document(file, 0, &error) : nullptr;
  if (!document || gxps_document_get_n_pages(document) == 0) {
    if (why) *why = error ? error->message : "no sheet";
    if (error) g_error_free(error);
    if (document) g_object_unref(document);
    g_object_unref(file);
    return nullptr;
  }
  return std::make_unique<DwfxViewer>(file, document, printer, platform::fs::IncludeTrailingSlash(workFolder), timeLimit);
}

}  // namespace cadsheet
