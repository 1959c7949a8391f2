#pragma once
// A Publisher publication double: pages written in a few lines (shapes with
// text frames, tables and groups, each text with its hyperlinks and their
// bounds) answer the members a pdfmark maker walks through automation.
// Truth values come as -1 and 0. Every call is recorded in the log.
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/ScriptedAutomation.h"

namespace fakes {

struct PublicationHyperlink {
  float left = 0, top = 0, width = 0, height = 0;  // its text's bounds on the page
  std::string address, textToDisplay;
  bool boundsFail = false;  // the range cannot report its bounds
};

struct PublicationCell {
  std::string text;
  std::vector<PublicationHyperlink> hyperlinks;
};

struct PublicationShape {
  std::vector<std::vector<PublicationCell>> table;  // columns of cells; none: no table
  bool hasTextFrame = true;
  std::string text;
  std::vector<PublicationHyperlink> hyperlinks;  // of the text frame
  std::vector<PublicationShape> members;         // a group (no text frame of its own)
};

struct PublicationPage {
  std::vector<PublicationShape> shapes;
  bool sizeFails = false;  // Width and Height cannot be read
};

struct PublicationModel {
  std::vector<PublicationPage> pages;
  float pageWidth = 612, pageHeight = 792;
  int orientation = 1;  // 2: landscape, printed turned on upright paper
};

class PublicationDouble {
public:
  PublicationDouble(PublicationModel model, std::shared_ptr<AutomationLog> log);
  std::shared_ptr<ScriptedObject> Document() const { return document_; }
  // The pages as PostScript, one marker word each.
  std::string PostScript() const;

  struct State;

private:
  std::shared_ptr<State> state_;
  std::shared_ptr<ScriptedObject> document_;
};

}  // namespace fakes
