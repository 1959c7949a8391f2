#pragma once
// A Word document double: a document written in a few lines (paragraphs with
// their style, page and position, comments, bookmarks, properties) answers
// the members a pdfmark maker walks through automation. Character positions
// run through the paragraphs in order, each ending in a paragraph mark (CR);
// every character of a paragraph lies on the paragraph's page, 6 points wide
// from its left edge, on the paragraph's first line or, when it wraps, on
// the line its position gives. Inside a note story Information 1 and 3 give
// the page where the story starts, so a later note's page takes the walk up
// the story's lines (MoveUp stays within the story). Every call is recorded
// in the log.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/ScriptedAutomation.h"

namespace fakes {

struct WordParagraph {
  std::string style = "Normal";
  std::string text;
  int page = 1;
  float y = 72;  // points below the top edge
  float x = 72;  // points from the left edge
  bool landscape = false;
  std::string listString;  // outline numbering ("2.1") when not empty
  std::string fontName = "Arial";
  bool bold = false;
  int charsPerLine = 0;    // the paragraph wraps after this many characters (0: never)
  float lineHeight = 14;
  // 1 in a table's cell, 2 in a table nested in a cell; Word reports the y
  // of a nested table's text from the top of the cell that holds it.
  int tableLevel = 0;
  // 1 the main text, 2 the footnote story, 3 the endnote story: a note
  // story's paragraphs follow each other in the model.
  int storyType = 1;
};

struct WordHyperlink {
  int paragraph = 0;
  int offset = 0;
  int length = 1;
  std::string address, subAddress;
};

struct WordNote {
  int paragraph = 0;  // the reference mark
  int offset = 0;
  int noteParagraph = 0;  // where the note's text is printed
};

struct WordComment {
  std::string author;
  std::string text;
  int paragraph = 0;  // 0-based
  int offset = 0;     // characters into the paragraph
};

struct WordBookmark {
  std::string name;
  int paragraph = 0;
  int storyType = 1;
};

// A field: its code ("PAGEREF _Toc1 \\h") and type (37 page reference, 3
// reference); those of the table of contents belong to it.
struct WordField {
  int paragraph = 0, offset = 0, length = 1;
  std::string code;
  int type = 37;
  bool inToc = false;
};

// A text box of a chain of linked boxes; its text is printed as paragraph
// `textParagraph` (-1: an empty box). The boxes of one chain follow each
// other in the model's list.
struct WordTextBox {
  int chain = 0;
  int textParagraph = -1;
  int anchorParagraph = 0;
  float left = 0, top = 0, width = 200, height = 100;
  bool overflowing = true;
};

// A header or footer story (6 even header, 7 primary header, 8 even footer,
// 9 primary footer, 10 and 11 first-page ones) whose text is model paragraph
// `paragraph`; its hyperlinks' offsets count from that paragraph.
struct WordHeaderFooter {
  int storyType = 9;
  int paragraph = 0;
  std::vector<WordHyperlink> hyperlinks;
};

// A legacy form field: kind 70 text input, 71 check box, 83 drop-down.
struct WordFormField {
  int kind = 70;
  std::string name, help;
  int paragraph = 0, offset = 0, length = 5;
  std::string result, defaultText;
  int width = 0;
  bool checked = false;
  std::vector<std::string> entries;
  int selected = 1;  // drop-down: Word fails on 0 when the field is read
};

struct WordDocumentModel {
  std::vector<WordParagraph> paragraphs;
  std::vector<WordComment> comments;
  std::vector<WordBookmark> bookmarks;
  std::vector<WordHyperlink> hyperlinks;
  std::vector<WordNote> footnotes;
  std::vector<WordNote> endnotes;
  std::vector<WordFormField> formFields;
  std::vector<WordField> fields;
  std::vector<WordTextBox> textBoxes;
  std::vector<WordHeaderFooter> headersFooters;  // all in the one section
  bool differentFirstPage = false;
  bool oddAndEvenPages = false;
  std::vector<std::pair<std::string, std::string>> properties;  // built-in: name, value text
  float pageHeight = 792;
  float pageWidth = 612;
  bool saved = true;
  bool printPreview = false;
};

class WordDocumentDouble {
public:
  WordDocumentDouble(WordDocumentModel model, std::shared_ptr<AutomationLog> log);
  std::shared_ptr<ScriptedObject> Application() const { return app_; }
  std::shared_ptr<ScriptedObject> Document() const { return doc_; }
  std::shared_ptr<ScriptedObject> View() const { return view_; }
  std::shared_ptr<ScriptedObject> Options() const { return options_; }
  // The printed pages as PostScript, one marker word per page, landscape
  // pages turned.
  std::string PostScript() const;

  struct State;

private:
  std::shared_ptr<State> state_;
  std::shared_ptr<ScriptedObject> app_, doc_, view_, options_;
};

}  // namespace fakes
