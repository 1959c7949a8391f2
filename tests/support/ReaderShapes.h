#pragma once
// Damaged PDFs of the shapes the reader mends, made as bytes at test time
// (nothing binary is kept in the source tree): a stray word among a font's
// keys, page trees whose /Kids or /Count do not say what they hold, and
// object streams found where their entries do not point. Each comes with
// the text of every page a sound copy of it holds, in page order.
#include <string>
#include <vector>

namespace tessatest {

struct ReaderShape {
  std::string name;  // the file's stem
  std::string bytes;
  std::vector<std::string> pageTexts;  // pdftotext's text of each page
  // qpdf's page list of the file itself holds these pages (else qpdf finds
  // none, or takes something that is no page for one).
  bool qpdfListsThePages = true;
  // The reader repairs something in it (else it is sound, only unusual).
  bool repaired = true;
  // The page's link annotation draws its border: a sound copy gives it no
  // appearance of another object's.
  bool linkBorder = false;
};

std::vector<ReaderShape> ReaderShapes();
// A page Levels nodes deep below the root, whose font and box a node
// half-way down gives (a copy holds the tree flat, the page keeping what
// it inherited).
ReaderShape DeepTreeShape(int levels);
// A sound hybrid file: its table marks the page free, and the stream its
// /XRefStm names places the page in an object stream (qpdf reads it so;
// poppler finds no page in it, so it is no shape a delivered copy of the
// input itself could be judged by).
ReaderShape HybridFileShape();
// Copy, a copy of the shape, is whole: qpdf's check passes it without a
// warning; pdfinfo, qpdf's page list and the root's /Count all give the
// shape's pages, each with its text; its font keeps its keys; a link's
// border is drawn where the shape has one.
void ExpectWholeCopy(const ReaderShape& shape, const std::string& copy);
// The shape of that name; a failure is recorded when there is none.
ReaderShape FindReaderShape(const std::string& name);

}  // namespace tessatest
