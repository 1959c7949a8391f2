/*
 * Edits one signature appearance and previews it by really signing a temporary blank PDF and
 * drawing the result. EditSignatureAppearance builds the form, fills it from the given settings,
 * applies the defaults for a new appearance and runs it modally. The form works on Settings, and
 * only a successful Store passes the result on to target_. Changes to the controls do not redraw a
 * preview: they start two timers that blink the refresh buttons, and a refresh stops the blinking.
 * The size and position boxes hold numbers in the unit kept in units_, so text and unit have to
 * change together.
 */
#include "converter/dialogs/AppearanceEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "converter/config/ProgramSettings.h"
#include "converter/config/SignSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/SignAppearance.h"
#include "converter/dialogs/StampPreview.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace dialogs {

namespace {

namespace fs = platform::fs;
namespace txt = platform::text;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr float kDefaultWidth = 288;
constexpr float kDefaultHeight = 76;
const char* const kRefresh = "Refresh Preview";
// Indexed by units_, so the order has to match the items of ComboBox1: 0 is points, 3 is
// millimeters.
const char* const kUnitLabels[] = {"pt", "in", "cm", "mm"};

// The general number form with up to 8 digits.
std::string GeneralText(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.8g", double(value));
  return buffer;
}

// Empty or unreadable text gives no value, and each caller picks its own fallback with value_or.
std::optional<double> NumberOf(const QLineEdit* edit) { return txt::TryStrToFloat(txt::Trim(S(edit->text()))); }

// A size box in whole points, its default when it reads 0.
int PointsOf(const QLineEdit* edit, int units, float zeroDefault) {
  // Unreadable text counts as 0. With a zeroDefault of 288 an empty width box therefore gives 288
  // points, while a zeroDefault of 0 lets a position stay at 0.
  const int points = config::UnitsToPoints(units, float(NumberOf(edit).value_or(0)));
  return points == 0 && zeroDefault != 0 ? int(zeroDefault) : points;
}

// Removes the file when it goes, whatever way the preview ends.
struct TempFile {
  std::string name;
  ~TempFile() {
    // An empty name stands for no file, so there is nothing to remove.
    if (!name.empty()) fs::RemoveRegularFile(name);
  }
};

}  // namespace

// Scales the longer side to 275 pixels and keeps the proportions: 288 x 76 points gives 275 x 73,
// since 76 * 275 / 288 is 72.57. A square takes the second branch and gives 275 x 275.
QSize SignaturePictureSize(float width, float height) {
  if (width > height) return {275, int(std::lround(height * 275 / width))};
  return {int(std::lround(width * 275 / height)), 275};
}

// Fits the page into 281 x 313 pixels. A page narrower than that box in proportion is limited by
// its height: 612 x 792 has the ratio 0.77, below 0.90, and gives 242 x 313. Turned sideways, 792
// x 612 is limited by its width and gives 281 x 217.
QSize PagePictureSize(float width, float height) {
  if (width / height <= 281.0f / 313.0f) return {int(std::lround(width * 313 / height)), 313};
  return {281, int(std::lround(height * 281 / width))};
}

std::string UnitsText(double value) {
  std::string s = txt::FormatFixed(value, 2);
  // Zeros are cut only behind a decimal point, so that a whole number such as 100 would keep its
  // own. 1.50 becomes 1.5, and 4.00 loses its zeros and then the point.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A tiny negative value is formatted as -0.00 and trimmed to -0, which would look odd in a box.
  return s == "-0" ? "0" : s;
}

// Makes a blank page of the given size in points, signs it with the settings and returns a
// thumbnail of it. A failure to create or sign the page still returns a picture, one that carries
// the error text, so the user sees why the signature is absent.
std::optional<QImage> MakeSignaturePreview(const config::TSignSettings& settings, float pageWidth, float pageHeight,
                                           QSize picture, const QFont& font) {
  // A very flat signature can round to no height at all: 600 x 1 points scales to 275 x 0.
  if (picture.isEmpty()) return std::nullopt;
  // Declared before the first step that can fail, so its destructor deletes the PDF on both
  // returns below, in the last one only after the thumbnail has been read.
  TempFile blank{config::MakeTempPdfName()};
  // Both calls report success as 0, and signing is skipped when the blank page could not be made.
  const bool signedOk = config::CreateBlankPdf(blank.name, pageWidth, pageHeight) == 0 &&
                        SignWithAppearance(blank.name, settings) == 0;
  if (!signedOk) {
    QImage failed(picture, QImage::Format_ARGB32);
    failed.fill(Qt::white);
    QPainter painter(&failed);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 2, picture.width(), picture.height()), Qt::AlignHCenter | Qt::AlignTop, "Error signing");
    return failed;
  }
  return ExtractThumbnail(blank.name, picture.width(), picture.height(), 0, 32);
}

// Builds the controls and connects them but loads no values; LoadSettings has to run before the
// form is shown. takenNames are the titles that Store refuses for a new appearance.
TForm2::TForm2(config::TSignSettings& settings, std::vector<std::string> takenNames, bool newAppearance,
               QWidget* parent)
    : TDialogForm("TForm2", " Signature Appearance", parent), Settings(settings), target_(settings),
      taken_(std::move(takenNames)) {
  setFixedSize(616, 463);
  // The buddy is the control that gets the focus when the user presses the label's & shortcut.
  auto label = [](const char* name, const char* text, QWidget* on, int x, int y, int w, QWidget* buddy = nullptr) {
    auto* l = PlaceIn(on, new QLabel(text), name, x, y, w, 20);
    if (buddy) l->setBuddy(buddy);
    return l;
  };

  Edit5 = Place(new QLineEdit, "Edit5", 60, 10, 240, 22);
  label("Label1", "&Title:", this, 8, 11, 50, Edit5);
  // An existing appearance keeps its title. Store also reads this enabled state to decide whether
  // to look for duplicates.
  Edit5->setEnabled(newAppearance);

  auto* general = Place(new QGroupBox("General"), "GroupBox1", 8, 38, 292, 82);
  SpinEdit1 = PlaceIn(general, new QSpinBox, "SpinEdit1", 120, 22, 80, 22);
  SpinEdit1->setRange(0, 99999);
  label("Label2", "Place on Page:", general, 10, 23, 108, SpinEdit1);
  Edit1 = PlaceIn(general, new QLineEdit, "Edit1", 120, 50, 160, 22);
  Edit1->setMaxLength(255);
  label("Label3", "Replace existing:", general, 10, 51, 108, Edit1);

  auto* position = Place(new QGroupBox("Position \\ Dimensions"), "GroupBox2", 8, 124, 292, 110);
  Edit2 = PlaceIn(position, new QLineEdit, "Edit2", 62, 22, 60, 22);
  label("Label4", "&X:", position, 10, 23, 50, Edit2);
  Edit3 = PlaceIn(position, new QLineEdit, "Edit3", 204, 22, 60, 22);
  label("Label5", "&Y:", position, 154, 23, 48, Edit3);
  Edit4 = PlaceIn(position, new QLineEdit, "Edit4", 62, 50, 60, 22);
  label("Label6", "&Width:", position, 10, 51, 50, Edit4);
  Edit6 = PlaceIn(position, new QLineEdit, "Edit6", 204, 50, 60, 22);
  label("Label7", "&Height:", position, 154, 51, 48, Edit6);
  // ShowUnits finds these four labels by name and uses the result unchecked, so the names here and
  // there have to stay the same.
  label("Label8", "pt", position, 126, 23, 24);
  label("Label9", "pt", position, 268, 23, 24);
  label("Label10", "pt", position, 126, 51, 24);
  label("Label11", "pt", position, 268, 51, 24);
  // The item index is used directly as the unit number, in units_ and in the stored Units.
  ComboBox1 = PlaceIn(position, NewList({"Points", "Inches", "Centimeters", "Millimeters"}), "ComboBox1", 62, 78, 120,
                      22);
  label("Label12", "&Units:", position, 10, 79, 50, ComboBox1);

  PageControl1 = Place(new QTabWidget, "PageControl1", 8, 240, 292, 172);
  auto* graphic = new QWidget;
  PageControl1->addTab(graphic, "Configure Graphic");
  label("Label13", "Show:", graphic, 8, 6, 60);
  RadioButton3 = PlaceIn(graphic, new QRadioButton("No graphic"), "RadioButton3", 8, 28, 150, 20);
  RadioButton5 = PlaceIn(graphic, new QRadioButton("Name"), "RadioButton5", 8, 52, 150, 20);
  RadioButton4 = PlaceIn(graphic, new QRadioButton("Graphic from file:"), "RadioButton4", 8, 76, 150, 20);
  SpeedButton1 = PlaceIn(graphic, new QPushButton("Browse for new picture"), "SpeedButton1", 8, 104, 150, 26);
  Bevel1 = PlaceIn(graphic, new QFrame, "Bevel1", 166, 8, 114, 122);
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Image3 = PlaceIn(Bevel1, new QLabel, "Image3", 2, 2, 110, 118);
  Image3->setAlignment(Qt::AlignCenter);

  auto* text = new QWidget;
  PageControl1->addTab(text, "Configure Text");
  CheckBox1 = PlaceIn(text, new QCheckBox("Show Name"), "CheckBox1", 8, 8, 130, 20);
  CheckBox2 = PlaceIn(text, new QCheckBox("Show Labels"), "CheckBox2", 8, 30, 130, 20);
  CheckBox3 = PlaceIn(text, new QCheckBox("Show Location"), "CheckBox3", 8, 52, 130, 20);
  CheckBox4 = PlaceIn(text, new QCheckBox("Show Reason"), "CheckBox4", 146, 8, 130, 20);
  CheckBox5 = PlaceIn(text, new QCheckBox("Show Date"), "CheckBox5", 146, 30, 130, 20);
  CheckBox6 = PlaceIn(text, new QCheckBox("Show DN Name"), "CheckBox6", 146, 52, 130, 20);
  ComboBox5 = PlaceIn(text, NewList({"Left", "Right"}), "ComboBox5", 130, 80, 100, 22);
  label("Label14", "Text box position:", text, 8, 81, 120, ComboBox5);
  label("Label15", "Text Color:", text, 8, 111, 120);
  Shape1 = PlaceIn(text, new QFrame, "Shape1", 130, 108, 40, 24);
  Shape1->setFrameShape(QFrame::Box);
  Shape1->setAutoFillBackground(true);
  Button3 = PlaceIn(text, new QPushButton("Pick"), "Button3", 178, 108, 60, 24);

  PageControl2 = Place(new QTabWidget, "PageControl2", 310, 8, 298, 404);
  auto* signature = new QWidget;
  PageControl2->addTab(signature, "Signature preview");
  Image1 = PlaceIn(signature, new QLabel, "Image1", 8, 8, 275, 72);
  BitBtn1 = PlaceIn(signature, new QPushButton(kRefresh), "BitBtn1", 80, 85, 130, 26);
  auto* page = new QWidget;
  PageControl2->addTab(page, "Preview on page");
  ComboBox2 = PlaceIn(page, new QComboBox, "ComboBox2", 90, 6, 190, 22);
  ComboBox2->addItems({"Letter (8.5\"x11\")", "Legal (8.5\"x14\")", "A4 (8.27\"x11.69\")", "A3 (11.69\"x16.54\")",
                       "A2 (11.54\"x23.39\")", "A1 (23.39\"x33.11\")", "A0 (33.11\"x46.81\")"});
  label("Label16", "paper size:", page, 8, 7, 80, ComboBox2);
  Image2 = PlaceIn(page, new QLabel, "Image2", 8, 34, 241, 313);
  BitBtn2 = PlaceIn(page, new QPushButton(kRefresh), "BitBtn2", 80, 352, 130, 26);

  // A refused Store leaves the dialog open with the input intact.
  AddClosingButtons(*this, {"Button1", "Button2", "Button5", "De&faults..."}, [this] {
    if (Store()) accept();
  }, [this] { Defaults(); });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  // Each tick swaps the button's text between the caption and nothing, so a button whose preview
  // is out of date blinks twice in two seconds. ShowPreview puts the caption back, as the timer
  // may stop while the text is blank.
  for (const auto& blink : {std::pair{Timer1, BitBtn1}, std::pair{Timer2, BitBtn2}}) {
    QPushButton* button = blink.second;
    blink.first->setInterval(500);
    connect(blink.first, &QTimer::timeout, button,
            [button] { button->setText(button->text().isEmpty() ? QString(kRefresh) : QString()); });
  }

  // The handlers are connected after the lists and tabs are filled, because adding the first entry
  // already changes the current index and would set them off.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { RefreshSignaturePreview(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { RefreshPagePreview(); });
  connect(PageControl2, &QTabWidget::currentChanged, this, [this](int index) {
    // Keeps a tab change during loading from signing a preview with half-filled boxes.
    if (loading_) return;
    if (index == 0) RefreshSignaturePreview();
    else RefreshPagePreview();
  });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int units) { UnitsChanged(units); });
  // textEdited reports typing but not setText, so converting the numbers to another unit, which
  // leaves the place on the page alone, does not mark the previews as out of date.
  for (QLineEdit* edit : {Edit2, Edit3}) connect(edit, &QLineEdit::textEdited, this, [this] { MarkPreviews(); });
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
    connect(box, &QCheckBox::toggled, this, [this] { MarkPreviews(); });
  for (QRadioButton* radio : {RadioButton3, RadioButton4, RadioButton5})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      // Choosing one radio button also toggles the previous one off; acting on the checked one
      // alone handles each choice once.
      if (!on) return;
      GraphicChanged();
      MarkPreviews();
    });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { MarkPreviews(); });
  connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] { MarkPreviews(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] {
    const auto file = Prompt().OpenFile("", fs::ExtractFilePath(PicturePath),
                                        "JPEG (*.jpg);;BMP (*.bmp);;TIFF (*.tif);;PNG (*.png);;GIF (*.gif);;"
                                        "Any files (*.gif *.jpg *.bmp *.tif *.png)");
    // Cancelling keeps the current picture and leaves the previews as they are.
    if (!file) return;
    PicturePath = *file;
    ShowPicture();
    MarkPreviews();
  });
  connect(Button3, &QPushButton::clicked, this, [this] {
    if (const auto colour = Prompt().PickColor(TextColor)) {
      TextColor = *colour;
      PaintSwatch();
      MarkPreviews();
    }
  });
}

bool TForm2::ChoiceRight() const { return ComboBox5->currentIndex() != 0; }

// Returns 0 when no text box is ticked or no graphic is wanted, otherwise 1 for the name and 2 for
// a picture from a file. The text boxes come first: with Name chosen and all six unticked the
// result is 0.
uint8_t TForm2::ViewType() const {
  bool anyShown = false;
  for (const QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
    anyShown = anyShown || box->isChecked();
  if (!anyShown || RadioButton3->isChecked()) return 0;
  return RadioButton5->isChecked() ? 1 : 2;
}

// Fills the controls from Settings. loading_ is set meanwhile, so that the change handlers neither
// convert numbers nor mark the previews.
void TForm2::LoadSettings() {
  loading_ = true;
  const config::TSIGNparams& p = Settings.SignParams;
  // A picture that is no longer on disk is replaced by the default one, and Store would then save
  // that path.
  PicturePath = !p.Picture.empty() && fs::FileExists(p.Picture) ? p.Picture : config::DefaultSignaturePicture();
  // Either alignment being 1 selects Right; StoreChoices later writes the same value to both.
  ComboBox5->setCurrentIndex(p.PictureAlign == 1 || p.TextAlign == 1 ? 1 : 0);
  Edit5->setText(Q(Settings.AppearanceText));
  SpinEdit1->setValue(p.PlaceOnPage);
  Edit2->setText(Q(GeneralText(p.X)));
  Edit3->setText(Q(GeneralText(p.Y)));
  Edit4->setText(Q(GeneralText(p.Width)));
  Edit6->setText(Q(GeneralText(p.Height)));
  TextColor = uint32_t(p.TextColor);
  PaintSwatch();
  CheckBox1->setChecked(p.ShowName);
  CheckBox2->setChecked(p.ShowLabels);
  CheckBox3->setChecked(p.ShowLocation);
  CheckBox4->setChecked(p.ShowReason);
  CheckBox5->setChecked(p.ShowDate);
  CheckBox6->setChecked(p.ShowDistinguishedName);
  Edit1->setText(Q(p.SignatureName));
  // An unknown unit falls back to points, which keeps the index within kUnitLabels.
  units_ = p.Units <= 3 ? p.Units : 0;
  ComboBox1->setCurrentIndex(units_);
  ShowUnits();
  // The later lines override the earlier ones, since the radio buttons exclude each other. If both
  // flags are set, the name wins.
  RadioButton3->setChecked(true);
  if (p.ShowPicture) RadioButton4->setChecked(true);
  if (p.ShowSignerName) RadioButton5->setChecked(true);
  // Called directly because toggled stays silent when the chosen button was already checked.
  GraphicChanged();
  ShowPicture();
  Timer1->stop();
  Timer2->stop();
  loading_ = false;
}

void TForm2::ShowUnits() {
  for (const char* name : {"Label8", "Label9", "Label10", "Label11"})
    findChild<QLabel*>(name)->setText(kUnitLabels[units_]);
}

// Rewrites the four numbers in the new unit, going through whole points, so fractions of a point
// are lost. A width of 288 points becomes 4 inches, and an empty width box is filled in from the
// default size.
void TForm2::UnitsChanged(int units) {
  if (loading_ || units < 0) return;
  const std::pair<QLineEdit*, float> boxes[] = {
      {Edit2, 0}, {Edit3, 0}, {Edit4, kDefaultWidth}, {Edit6, kDefaultHeight}};
  for (const auto& [edit, zeroDefault] : boxes)
    edit->setText(Q(UnitsText(config::PointsToUnits(units, float(PointsOf(edit, units_, zeroDefault))))));
  // Changed only after the loop, because PointsOf has to read the old texts in the old unit.
  units_ = units;
  ShowUnits();
}

void TForm2::GraphicChanged() {
  const bool fromFile = RadioButton4->isChecked();
  SpeedButton1->setEnabled(fromFile);
  Bevel1->setVisible(fromFile);
  Image3->setVisible(fromFile);
  // Makes sure there is a picture to show when the file option is chosen without one.
  if (fromFile && PicturePath.empty()) {
    PicturePath = config::DefaultSignaturePicture();
    ShowPicture();
  }
}

void TForm2::ShowPicture() {
  // Cleared first, so a picture that cannot be converted or loaded leaves the box empty instead of
  // showing the previous one.
  Image3->clear();
  std::string bmp;
  if (!ConvertPictureToBmp(PicturePath, bmp)) return;
  QPixmap picture;
  const bool loaded = picture.load(Q(bmp), "BMP");
  // The pixmap holds its own pixels by now, so the converted file can go whether or not loading
  // worked.
  fs::RemoveRegularFile(bmp);
  if (loaded) Image3->setPixmap(picture.scaled(Image3->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TForm2::PaintSwatch() {
  // The lowest byte is red and the third one blue: 0x0000FF paints red, 0xFF0000 paints blue.
  const auto rgb = QColor(TextColor & 0xFF, (TextColor >> 8) & 0xFF, (TextColor >> 16) & 0xFF);
  QPalette palette = Shape1->palette();
  palette.setColor(QPalette::Window, rgb);
  Shape1->setPalette(palette);
}

// Only starts the blinking, as a redraw creates and signs a file and would be slow on every
// change.
void TForm2::MarkPreviews() {
  if (loading_) return;
  Timer1->start();
  Timer2->start();
}

// Resets the choices but leaves the title, the text to replace and PicturePath alone.
void TForm2::Defaults() {
  TextColor = 0;
  // Has to come before the sizes: the change handler converts the old numbers and sets units_ to
  // points. Done afterwards with inches selected, it would read 288 as inches and turn it into
  // 20736 points.
  ComboBox1->setCurrentIndex(0);
  SpinEdit1->setValue(1);
  Edit2->setText("0");
  Edit3->setText("0");
  Edit4->setText(Q(GeneralText(kDefaultWidth)));
  Edit6->setText(Q(GeneralText(kDefaultHeight)));
  RadioButton5->setChecked(true);
  ComboBox5->setCurrentIndex(1);
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5}) box->setChecked(true);
  CheckBox6->setChecked(false);
  Image3->clear();
  PaintSwatch();
  MarkPreviews();
}

// Holds the part that Store and PreviewSettings share, so a preview shows the same choices that
// get saved. Position, size, units and picture path are left to the two callers, which treat them
// differently.
void TForm2::StoreChoices(config::TSIGNparams& p) const {
  p.PictureAlign = p.TextAlign = ChoiceRight() ? 1 : 0;
  p.SignerNameAlign = 2;
  p.ViewType = ViewType();
  p.ShowPicture = RadioButton4->isChecked();
  p.ShowSignerName = RadioButton5->isChecked();
  p.ShowName = CheckBox1->isChecked();
  p.ShowLabels = CheckBox2->isChecked();
  p.ShowLocation = CheckBox3->isChecked();
  p.ShowReason = CheckBox4->isChecked();
  p.ShowDate = CheckBox5->isChecked();
  p.ShowDistinguishedName = CheckBox6->isChecked();
  p.SignatureName = S(Edit1->text());
  p.TextColor = int32_t(TextColor);
}

config::TSignSettings TForm2::PreviewSettings(bool onPage) const {
  // A copy, so the changes made just for the preview never reach the saved settings.
  config::TSignSettings s = Settings;
  config::TSIGNparams& p = s.SignParams;
  StoreChoices(p);
  // The preview signs page 1 whatever page number the box holds.
  p.PlaceOnPage = 1;
  p.ShowText = true;
  p.Picture = p.ShowPicture ? PicturePath : std::string();
  if (p.ShowPicture) p.PictureScaleKeepRatio = true;
  p.TimeStampSignature = false;
  // Position and size are handed over in points here, unlike in Store, which keeps the user's
  // unit.
  p.Units = 0;
  p.Width = float(PointsOf(Edit4, units_, kDefaultWidth));
  p.Height = float(PointsOf(Edit6, units_, kDefaultHeight));
  // For the signature tab the blank page is exactly as large as the signature, so any offset would
  // push it partly off the page.
  p.X = onPage ? float(PointsOf(Edit2, units_, 0)) : 0;
  p.Y = onPage ? float(PointsOf(Edit3, units_, 0)) : 0;
  return s;
}

// Shows the picture and fits the layout around it. Without a picture the label is emptied but
// keeps its last size, so the button stays in place.
void TForm2::ShowPreview(QLabel* image, QPushButton* button, QTimer* timer, const std::optional<QImage>& picture) {
  timer->stop();
  image->clear();
  if (picture) {
    image->resize(picture->size());
    image->setPixmap(QPixmap::fromImage(*picture));
  }
  // The tab's page has no size of its own until the form is first shown.
  const int pageWidth = PageControl2->width() - 6;
  // Centres the picture: the tab control is 298 wide, so a picture of 275 pixels starts at (292 -
  // 275) / 2 = 8.
  image->move((pageWidth - image->width()) / 2, image->y());
  // The button follows the picture's lower edge; below one that starts at 8 and is 73 high it
  // lands at 86.
  button->move(button->x(), image->y() + image->height() + 5);
  button->setText(kRefresh);
}

void TForm2::RefreshSignaturePreview() {
  Timer1->stop();
  const config::TSignSettings s = PreviewSettings(false);
  // The size comes from the converted settings, where an empty or zero box has already been
  // replaced by its default.
  const QSize size = SignaturePictureSize(s.SignParams.Width, s.SignParams.Height);
  ShowPreview(Image1, BitBtn1, Timer1,
              MakeSignaturePreview(s, s.SignParams.Width, s.SignParams.Height, size, font()));
}

// Signs a blank page of the chosen paper size with the real position, so the user sees where the
// signature will sit.
void TForm2::RefreshPagePreview() {
  Timer2->stop();
  const auto [width, height] = PreviewPaperPoints(ComboBox2->currentIndex());
  ShowPreview(Image2, BitBtn2, Timer2,
              MakeSignaturePreview(PreviewSettings(true), width, height, PagePictureSize(width, height), font()));
}

// Checks the title before it changes anything, so a refused input leaves both Settings and target_
// untouched.
bool TForm2::Store() {
  const std::string title = txt::Trim(S(Edit5->text()));
  if (title.empty()) {
    Fail(Edit5, "The appearance title cannot be empty!!!", MessageKind::Error);
    return false;
  }
  // For an existing appearance the title is locked and its own name may be in taken_, so the test
  // would refuse each save.
  if (Edit5->isEnabled()) {
    for (const std::string& name : taken_) {
      if (!txt::SameText(name, title)) continue;
      Fail(Edit5, "An appearance with this title already exists!!!", MessageKind::Error);
      return false;
    }
  }
  config::TSIGNparams& p = Settings.SignParams;
  StoreChoices(p);
  Settings.AppearanceText = title;
  p.PlaceOnPage = SpinEdit1->value();
  // The numbers are stored as typed, in the unit that Units names below, and are not converted to
  // points.
  p.X = float(NumberOf(Edit2).value_or(0));
  p.Y = float(NumberOf(Edit3).value_or(0));
  p.Width = float(NumberOf(Edit4).value_or(kDefaultWidth));
  p.Height = float(NumberOf(Edit6).value_or(kDefaultHeight));
  // Kept even when no file graphic is chosen, so the path is still there if the user switches back
  // to it later.
  p.Picture = PicturePath;
  p.PictureScaleKeepRatio = true;
  p.Units = uint8_t(units_);
  target_ = Settings;
  return true;
}

// Returns true when the user confirmed with valid input; after a cancel the caller's settings are
// unchanged.
bool EditSignatureAppearance(config::TSignSettings& settings, bool newAppearance, QWidget* owner) {
  // The two built-in titles are reserved along with the saved ones.
  std::vector<std::string> taken{config::kInvisibleAppearance, config::kStandardAppearance};
  for (std::string& name : config::ReadAppearanceNames()) taken.push_back(std::move(name));
  TForm2 form(settings, std::move(taken), newAppearance, owner);
  form.LoadSettings();
  // Runs after LoadSettings, which would overwrite the defaults but is still needed for the
  // picture path and units_.
  if (newAppearance) form.Defaults();
  form.RefreshSignaturePreview();
  return RunModal(form) == QDialog::Accepted;
}

void RegisterAppearanceDialogs() {
  RegisterOpener("TForm2", [](OpenArgs& args) {
    // Without settings to edit there is nothing to open. An empty AppearanceText marks a new
    // appearance, which unlocks the title box and applies the defaults.
    if (!args.Sign) return false;
    return EditSignatureAppearance(*args.Sign, args.Sign->AppearanceText.empty(), args.Owner);
  });
}

}  // namespace dialogs
