// The splitter run as a program on messages composed by Python's email
// package and on compound-file mail items built here.
#include "converter/mail/TnefUtils.h"
#include "converter/mail/tests/MailTestSupport.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using namespace mailtest;
namespace text = platform::text;
namespace fs = platform::fs;

namespace {

// Messages composed once per test program.
const char kCompose[] = R"PY(
import sys, os
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.message import MIMEMessage
out = sys.argv[1]

def inner():
    m = EmailMessage()
    m['From'] = 'Inner Sender <inner@example.org>'
    m['Subject'] = 'Forwarded report'
    m.set_content('Inner body text')
    m.add_attachment(b'%PDF-1.4 inner', maintype='application', subtype='pdf', filename='inner.pdf')
    return m

m = EmailMessage()
m['From'] = 'Ren\u00e9 M\u00fcller <rene@example.org>'
m['To'] = 'Jane Doe <jane@example.org>, bob@example.org'
m['Cc'] = 'carol@example.org'
m['Subject'] = 'Gr\u00fc\u00dfe aus K\u00f6ln'
m['Date'] = 'Tue, 15 Dec 2026 10:30:00 +0100'
m.set_content('Hallo J\u00fcrgen,\nsch\u00f6ne Gr\u00fc\u00dfe & <Tags>.\n', charset='latin-1')
m.add_alternative('<html><head><meta charset="iso-8859-1"></head><body><p>Hallo <b>J\u00fcrgen</b></p>'
                  '<img src="cid:logo@x"></body></html>', subtype='html', charset='latin-1')
m.get_payload()[1].add_related(b'\x89PNG\r\n\x1a\nlogo', maintype='image', subtype='png', cid='<logo@x>',
                               filename='logo.png')
m.add_attachment(b'%PDF-1.4 report', maintype='application', subtype='pdf', filename='Bericht \u00e4\u00f6\u00fc.pdf')
m.add_attachment(b'\x89PNG\r\n\x1a\nphoto', maintype='image', subtype='png', filename='photo.png')
m.add_attachment(inner())
open(os.path.join(out, 'full.eml'), 'wb').write(bytes(m))

h = EmailMessage()
h['Subject'] = 'names'
h.set_content('body')
for name in ['../../x', 'a/b', '..', '.hidden', 'ticket.$$$', '$lock.$$$', 'evil.varnel', 'body.html',
             'ctl\x01name.txt', 'n' * 300 + '.txt', 'dup.txt', 'dup.txt', 'taken.pdf', 'a\\b']:
    h.add_attachment(b'data', maintype='application', subtype='octet-stream', filename=name)
open(os.path.join(out, 'names.eml'), 'wb').write(bytes(h))

t = EmailMessage()
t['Subject'] = 'only text'
t.set_content('just text')
open(os.path.join(out, 'textonly.eml'), 'wb').write(bytes(t))
)PY";

// The codes are compared as signed numbers: 0 for a finished split, -1 for a failed one, -111 when
// there is nothing to convert. The output is searched for error texts and printed with failed
// checks.
struct SiftRun {
  int32_t code;
  std::string output;
};

// Runs the splitter as a separate process and judges it by its code, its output and the files it
// leaves. The composed messages are shared by the suite and reach a test as copies, while the
// input folder, the work folder and the job file name belong to one test, since gtest builds a new
// fixture object for each. A test that wants a job file must set jobFile before it calls Sift.
class MailSift : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite. The folder is stored in the static pointer
  // before Python starts, so the teardown finds it to delete even when the script fails.
  static void SetUpTestSuite() {
    fixtures = new tessatest::TempFolder("mailsift");
    const auto r = tessatest::Run({"/usr/bin/python3", "-c", kCompose, fixtures->path()});
    // Later tests read full.eml, names.eml and textonly.eml from this folder, so a script that
    // stops halfway must show here, with Python's own output, and not as a missing file further
    // on.
    ASSERT_EQ(r.code, 0) << r.output;
  }
  // Setting the pointer back to null matters when gtest repeats the suite in one process: the next
  // setup then starts as the first one did.
  static void TearDownTestSuite() {
    delete fixtures;
    fixtures = nullptr;
  }
  // A static member because the suite's setup has no fixture object. A pointer, so that the folder
  // is made when the suite starts and not while the program's globals are being set up.
  static inline tessatest::TempFolder* fixtures = nullptr;

  // Copies a fixture into the test's own input folder.
  std::string Input(const std::string& name) {
    // The splits write beside the message or into a folder named after it. Working on a copy keeps
    // those files out of the shared folder, where the next test would meet them.
    const std::string path = in / name;
    tessatest::WriteWholeFile(path, tessatest::ReadWholeFile(*fixtures / name));
    return path;
  }

  // Builds the full command line and runs it to its end. The switches take -1 for yes and 0 for
  // no. Whatever stands in extra comes after the defaults, and tests use this to give an option a
  // second time: "-bodyencoding Default" followed by "-bodyencoding iso-8859-2" is expected to act
  // as the latter.
  SiftRun Sift(const std::string& message, const std::string& outFolder, bool merge, bool group,
           std::vector<std::string> extra = {}) {
    // The work folder serves as the program's temp folder too, so a test can list it afterwards to
    // see whether temporary files were left. The tessapath value names an entry that no test here
    // creates.
    std::vector<std::string> argv = {TESSA_MAILSIFT_PROGRAM, "-filename", message, "-outfolder", outFolder,
                                     "-tempdir", work.path(), "-tessapath", work / "none",
                                     "-convertattachments", "-1", "-groupinonefolder", group ? "-1" : "0",
                                     "-mergebodyandattach", merge ? "-1" : "0", "-convertmessagebody", "-1",
                                     "-convertmessagehead", "-1", "-bodyencoding", "Default"};
    // An empty name leaves the option out altogether, which is how a test asks for a split without
    // tickets.
    if (!jobFile.empty()) {
      argv.push_back("-jobfile");
      argv.push_back(jobFile);
    }
    for (auto& e : extra) argv.push_back(e);
    tessatest::RunOptions options;
    // A POSIX exit status keeps eight bits, in which -1 would read as 255 and -111 as 145. The
    // tests compare with the negative numbers themselves.
    options.resultChannel = true;
    const auto r = tessatest::Run(argv, options);
    return {r.code, r.output};
  }

  // Sets jobFile as well as writing the file, so the Sift calls that follow pass it on. The ini
  // object ends with this function, before the program is started.
  void WriteJobFile() {
    jobFile = work / "job.$$$";
    platform::ini::TIniFile ini(jobFile, true);
    ini.WriteString("JO", "JobType", "PDF");
    ini.WriteString("JO", "ORIGPARSERID", "EMAIL");
  }

  // Holds the messages and, in most tests, the parts folders. Its path ends in a separator, as the
  // tests append names to it directly.
  tessatest::TempFolder in{"mailin"};
  tessatest::TempFolder work{"mailwork"};
  // Empty until a test sets it. A test that loops over cases has to clear it for a case that wants
  // no job file.
  std::string jobFile;
};

// The tests compare this list with literals in byte order, where capitals come before small
// letters: "Forwarded report.eml" stands before "body.html". Folders such as body.html.imgs are
// listed like files.
std::vector<std::string> Entries(const std::string& folder) { return tessatest::FolderEntries(folder); }

// Compares bytes, so accented text must be spelt in the encoding the output is expected to have.
bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

// The full route of a grouped, merged split: old leftovers cleared, body page written, inline
// picture put aside, attachments and the embedded message written as parts, and a ticket laid
// beside each document.
TEST_F(MailSift, MergedMessageSplitsIntoBodyPartsAndTickets) {
  WriteJobFile();
  const std::string msg = Input("full.eml");
  // The closing slash lets file names be appended directly below.
  const std::string parts = msg + ".files/";
  // A split ended by force left its files waiting: they go.
  ASSERT_TRUE(platform::fs::ForceDirectories(parts + ".full.eml.split.$$$"));
  // Stands in for a half-written part of an earlier run. The exact folder listing further down
  // fails if this folder survives.
  tessatest::WriteWholeFile(parts + ".full.eml.split.$$$/.photo.png.abcdef.$$$", "half");
  const SiftRun r = Sift(msg, parts, true, true);
  ASSERT_EQ(r.code, 0) << r.output;
  // An exact list, so an extra file fails as much as a missing one. Four documents and their four
  // tickets make eight entries. The picture folder is the ninth and has no ticket, and logo.png
  // does not appear as a part because the page shows it.
  EXPECT_EQ(Entries(parts),
            (std::vector<std::string>{"Bericht \xC3\xA4\xC3\xB6\xC3\xBC.pdf", "Bericht \xC3\xA4\xC3\xB6\xC3\xBC.pdf.$$$",
                                      "Forwarded report.eml", "Forwarded report.eml.$$$", "body.html", "body.html.$$$",
                                      "body.html.imgs", "photo.png", "photo.png.$$$"}));
  // The HTML alternative is expected here, not the plain text one: the checks below look for its
  // bold tag and its picture.
  const std::string body = tessatest::ReadWholeFile(parts + "body.html");
  // UTF-8 with a byte-order mark, the header block escaped at the top, the
  // inline picture in the body's folder under its bare name.
  EXPECT_EQ(body.substr(0, 3), "\xEF\xBB\xBF");
  // The angle brackets around the address must be escaped, or a browser would take the address for
  // a tag and hide it.
  EXPECT_TRUE(Contains(body, "Ren\xC3\xA9 M\xC3\xBCller &lt;rene@example.org&gt;"));
  EXPECT_TRUE(Contains(body, "Jane Doe &lt;jane@example.org&gt;, bob@example.org"));
  EXPECT_TRUE(Contains(body, "carol@example.org"));
  // The literal is broken before the "e" because e is a hex digit: written in one piece, the
  // escape \x9F would swallow it.
  EXPECT_TRUE(Contains(body, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"));
  // The HTML part was composed in Latin-1, where the u with diaeresis is the single byte FC. In
  // the page it must be the two bytes C3 BC.
  EXPECT_TRUE(Contains(body, "Hallo <b>J\xC3\xBCrgen</b>"));
  // The message refers to the picture as cid:logo@x, which means nothing outside the message, so
  // the link has to become a file name.
  EXPECT_TRUE(Contains(body, "src=\"logo.png\""));
  // A missing "Subject:" fails here too, since find then gives npos, the largest value. A missing
  // "Hallo" would pass, but the check for the bold name above covers that.
  EXPECT_LT(body.find("Subject:"), body.find("Hallo"));
  EXPECT_EQ(Entries(parts + "body.html.imgs"), std::vector<std::string>{"logo.png"});
  // Tickets are copies of the job file, kept private.
  EXPECT_EQ(tessatest::ReadWholeFile(parts + "photo.png.$$$"), tessatest::ReadWholeFile(jobFile));
  // Readable and writable by the owner alone, whatever the umask of the test run.
  EXPECT_EQ(tessatest::ModeOf(parts + "photo.png.$$$"), 0600u);
  // The embedded message is a message again, with its own attachment.
  const std::string inner = tessatest::ReadWholeFile(parts + "Forwarded report.eml");
  // The file name came from the embedded message's subject. Its PDF stays inside it and is not
  // among the parts listed above.
  EXPECT_TRUE(Contains(inner, "Subject: Forwarded report"));
  EXPECT_TRUE(Contains(inner, "inner.pdf"));
  // Nothing is left in the work folder but the job file.
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>{"job.$$$"});
}

// With grouping off, the parts land in the message's own folder among files that have nothing to
// do with it. Names already taken there must be left alone, and the new files take a number.
TEST_F(MailSift, PlainSplitGoesBesideTheMessageAndOverwritesNothing) {
  const std::string msg = Input("full.eml");
  // These two are the names the split would choose by itself: the attachment's own name, and the
  // message's name followed by _body.html.
  tessatest::WriteWholeFile(in / "photo.png", "another document");
  tessatest::WriteWholeFile(in / "full_body.html", "another body");
  const SiftRun r = Sift(msg, in.path(), false, false);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(tessatest::ReadWholeFile(in / "photo.png"), "another document");
  EXPECT_EQ(tessatest::ReadWholeFile(in / "full_body.html"), "another body");
  // The number goes before the extension, so the file keeps its type. The bytes are compared whole
  // to show that this is the attachment and not a copy of the file already there.
  EXPECT_EQ(tessatest::ReadWholeFile(in / "photo (2).png"), "\x89PNG\r\n\x1a\nphoto");
  EXPECT_TRUE(Contains(tessatest::ReadWholeFile(in / "full_body (2).html"), "J\xC3\xBCrgen"));
  // The picture folder follows the name the body really got, number included. Under the unnumbered
  // name it would belong to the other document.
  EXPECT_TRUE(tessatest::TryReadWholeFile(in / "full_body (2).html.imgs/logo.png"));
  // No job file: no tickets.
  for (const std::string& e : Entries(in.path())) EXPECT_FALSE(text::EndsText(".$$$", e)) << e;
}

// Attachment names come from the sender. This test gives names that climb out of the folder, hide
// a file, imitate tickets and lock files, hold control characters, run too long or repeat, and
// checks which file names come out.
TEST_F(MailSift, HostileNamesStayInTheirFolder) {
  WriteJobFile();
  const std::string msg = Input("names.eml");
  ASSERT_TRUE(platform::fs::ForceDirectories(in / "names.eml.files"));
  // Makes the parts folder exist before the split, with one name in use. The attachment taken.pdf
  // must then become "taken (2).pdf".
  tessatest::WriteWholeFile(in / "names.eml.files/taken.pdf", "earlier part");
  const SiftRun r = Sift(msg, msg + ".files", false, true);
  ASSERT_EQ(r.code, 0) << r.output;
  const auto names = Entries(msg + ".files");
  // The results fit separators turned into underscores and leading dots dropped: "../../x" gives
  // ".._.._x" and then "_.._x", while ".." has nothing left and becomes "attachment". Names can
  // also meet only after this change: "a/b" and "a\b" both give "a_b", so the second is numbered.
  // The attached body.html is numbered because the message's own body holds that name.
  for (const char* expected :
       {"_.._x", "a_b", "attachment", "hidden", "ticket.$$$_", "$lock.$$$_", "evil.varnel_", "body (2).html",
        "ctl_name.txt", "dup.txt", "dup (2).txt", "taken (2).pdf", "a_b (2)", "body.html"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  EXPECT_EQ(tessatest::ReadWholeFile(in / "names.eml.files/taken.pdf"), "earlier part");
  // 255 bytes is the usual limit for one name on Linux file systems. The attachment of 300 letters
  // plus ".txt" has 304, and a ticket adds four more to its document's name, so the check runs
  // over all entries.
  for (const std::string& n : names) EXPECT_LE(n.size(), 255u) << n;
  // Nothing escaped: the input folder holds the message and its parts folder only.
  EXPECT_EQ(Entries(in.path()), (std::vector<std::string>{"names.eml", "names.eml.files"}));
}

// What someone who may write into the input folder can plant where the
// parts are to go, and what each must leave behind: the split refuses, and
// nothing is written through the name.
TEST_F(MailSift, PlantedPartsFoldersAreRefusedAndNothingIsWrittenThroughThem) {
  WriteJobFile();
  // The target of the planted links. Its lock-like file is there to show whether a split that
  // follows a link removes or adds entries under such names.
  tessatest::TempFolder outside{"mailoutside"};
  tessatest::WriteWholeFile(outside / "keep.txt", "outside");
  tessatest::WriteWholeFile(outside / "$lock.$$$", "lock");
  // Giving a folder to another user takes root, so that case depends on who runs the tests.
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* message;
    bool group;
    // Returns void because a gtest ASSERT leaves the function it stands in by a plain return. A
    // failed ASSERT therefore ends the planting, not the test.
    std::function<void(const std::string&)> plant;  // given the parts folder's name
  };
  const Case cases[] = {
      {"link.eml", true, [&](const std::string& p) { ASSERT_EQ(::symlink(outside.path().c_str(), p.c_str()), 0); }},
      {"file.eml", true, [](const std::string& p) { tessatest::WriteWholeFile(p, "a document"); }},
      // The message's own folder, for a split beside the message.
      {"beside.eml", false, [&](const std::string& p) { ASSERT_EQ(::symlink(outside.path().c_str(), p.c_str()), 0); }},
      // Another user's folder (one that only root can make here).
      {"foreign.eml", true, [&](const std::string& p) {
         ASSERT_TRUE(fs::ForceDirectories(p));
         if (root) {
           ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without root the folder would belong to the user running the test, and there would be
    // nothing to refuse.
    if (std::string(c.message) == "foreign.eml" && !root) continue;
    tessatest::WriteWholeFile(in / c.message, tessatest::ReadWholeFile(*fixtures / "full.eml"));
    const std::string msg = in / c.message;
    // The ungrouped case passes its link with a closing slash. With the slash, the system resolves
    // the link and even lstat reports the target folder, so the refusal must hold for this
    // spelling as well.
    const std::string parts = c.group ? msg + ".files" : in / "beside";
    c.plant(parts);
    // For the case with a plain file this is "a document", and the same read after the run shows
    // that the file was neither replaced nor changed.
    const std::string before = tessatest::TryReadWholeFile(parts).value_or("");
    const SiftRun r = Sift(msg, c.group ? parts : parts + "/", c.group, c.group);
    EXPECT_EQ(r.code, -1) << r.output;
    // Checking the message as well as the code makes sure the run failed for this reason and not
    // for another that also gives -1.
    EXPECT_TRUE(Contains(r.output, "the parts folder is refused")) << r.output;
    EXPECT_EQ(tessatest::TryReadWholeFile(parts).value_or(""), before);
  }
  // Looked at once, after all cases, since both links lead here.
  EXPECT_EQ(Entries(outside.path()), (std::vector<std::string>{"$lock.$$$", "keep.txt"}));
  if (root) {
    EXPECT_TRUE(Entries(in / "foreign.eml.files").empty());
  }
}

// The message has no attachments, and the added switches turn off its body and its header block.
// The run then has its own code, apart from failure, and must not leave an empty parts folder
// behind.
TEST_F(MailSift, NothingToConvertIsMinus111) {
  const std::string msg = Input("textonly.eml");
  const SiftRun r = Sift(msg, msg + ".files", true, true,
                     {"-convertmessagebody", "0", "-convertmessagehead", "0"});
  EXPECT_EQ(r.code, -111) << r.output;
  EXPECT_FALSE(platform::fs::DirectoryExists(msg + ".files"));
}

// Two messages that are small for what they ask: one with a huge number of parts side by side, one
// nested very deep. Each must be turned down as a whole, before the parts folder is made.
TEST_F(MailSift, HostileMessagesFailAndWriteNothing) {
  std::string many = "Subject: bomb\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // Each part takes 36 bytes, so a message of about 3.6 MB would ask for 100000 files.
  for (int i = 0; i < 100000; ++i) many += "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
  many += "--b--\r\n";
  std::string deep = "Subject: deep\r\nMIME-Version: 1.0\r\n";
  // Every round writes a multipart header and then opens its first part, so the header of the next
  // round belongs to that part. This gives 2000 levels, and none of the boundaries is ever closed.
  for (int i = 0; i < 2000; ++i)
    deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  deep += "Content-Type: text/plain\r\n\r\nbottom\r\n";
  const std::pair<const char*, std::string> cases[] = {{"many.eml", many}, {"deep.eml", deep}};
  for (const auto& [name, bytes] : cases) {
    const std::string msg = in / name;
    tessatest::WriteWholeFile(msg, bytes);
    const SiftRun r = Sift(msg, msg + std::string(".files"), true, true);
    EXPECT_EQ(r.code, -1) << name << r.output;
    EXPECT_TRUE(Contains(r.output, "mailsift: cannot read")) << r.output;
    EXPECT_FALSE(platform::fs::DirectoryExists(msg + ".files")) << name;
    // The message itself must come through the refused split unchanged.
    EXPECT_EQ(tessatest::ReadWholeFile(msg), bytes);
  }
}

// Each message of the mailbox becomes a file named by its subject. There is no body page for the
// mailbox itself and, without a job file, no ticket.
TEST_F(MailSift, MailboxGivesOneMessagePerPart) {
  const std::string box = in / "box.mbx";
  // The line ">From here" carries the mark mailboxes put before a text line that would otherwise
  // look like the start of a new message.
  tessatest::WriteWholeFile(box,
                            "From a@b Tue Dec 15 10:30:00 2026\nSubject: first\n\none\n>From here\n\n"
                            "From c@d Tue Dec 15 10:31:00 2026\nSubject: second\n\ntwo\n");
  const SiftRun r = Sift(box, box + ".files", false, true);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(Entries(box + ".files"), (std::vector<std::string>{"first.eml", "second.eml"}));
  // The newline in the search text matters: it matches only if the ">" has been taken off again.
  EXPECT_TRUE(Contains(tessatest::ReadWholeFile(box + ".files/first.eml"), "\nFrom here"));
}

namespace {

// Builds the node tree of a mail item around the given body nodes: subject, sender and recipient,
// one data attachment, one embedded message with an attachment of its own, and one embedded object
// that is no message. An item made this way should give a body and two parts.
platform::docfile::CompoundNode MsgWithBody(std::vector<platform::docfile::CompoundNode> body) {
  // The first figure given to Properties goes with the level: 32 for the item itself, 24 for an
  // embedded message, 8 for an attachment. The sender's name is given as code page bytes, E9 being
  // the accented e in 1252, so reading it correctly depends on the code page set in the first
  // entry.
  std::vector<platform::docfile::CompoundNode> top = {
      Properties(32, {{0x3FFD, 1252}}),
      Unicode(0x0037, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"),
      Ansi(0x0C1A, "Ren\xE9"),
      Unicode(0x5D01, "rene@example.org"),
      Unicode(0x0E04, "Jane Doe"),
      Storage("__attach_version1.0_#00000000",
              {Properties(8, {}), Unicode(0x3707, "Daten \xC3\xA4.pdf"), Binary(0x3701, "%PDF-1.4 data")}),
      Storage("__attach_version1.0_#00000001",
              {Properties(8, {}), Unicode(0x3001, "Inner"),
               Storage("__substg1.0_3701000D",
                       {Properties(24, {}), Unicode(0x0037, "Inner subject"), Unicode(0x1000, "inner body"),
                        Storage("__attach_version1.0_#00000000",
                                {Properties(8, {}), Ansi(0x3704, "inner.pdf"), Binary(0x3701, "%PDF-1.4 inner")})})}),
  };
  // An OLE object of another kind in the same storage: nothing to convert.
  top.push_back(Storage("__attach_version1.0_#00000002",
                        {Properties(8, {{0x3705, 6}}), Unicode(0x3001, "Embedded chart"),
                         Storage("__substg1.0_3701000D", {Stream("CONTENTS", "chart")})}));
  // The nodes are moved out of the parameter, which the function owns, and come after the
  // attachments in the tree.
  for (auto& b : body) top.push_back(std::move(b));
  return Storage("", std::move(top));
}

}  // namespace

// The same item with its body stored in five ways: HTML, RTF that wraps HTML, RTF that wraps plain
// text, RTF in its own right, and plain text. Only the real RTF stays RTF; the others give an HTML
// page.
TEST_F(MailSift, CompoundFileItemsGiveOneBodyAndTheirParts) {
  struct Case {
    const char* name;
    platform::docfile::CompoundNode body;
    const char* bodyFile;
    std::vector<std::string> contains;
  };
  // The htmltag groups hold the original tags, and what stands between \htmlrtf and \htmlrtf0 is
  // meant for RTF readers alone. Dropping that stretch and decoding 'fc and 'df by code page 1252
  // leaves the paragraph with the German word that the case expects.
  const std::string fromHtml =
      "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0 Arial;}}{\\*\\htmltag64 <p class=\"x\">}"
      "\\htmlrtf RTF only\\par \\htmlrtf0 Gr\\'fc\\'dfe{\\*\\htmltag72 </p>}}";
  const std::string fromText = "{\\rtf1\\ansi\\fromtext \\deff0{\\fonttbl{\\f0 Arial;}}Line one\\par Gr\\u252?\\'dfe}";
  const std::string genuine = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Real RTF\\par}";
  // Not const, because the loop moves each body node out of its case.
  Case cases[] = {
      {"html.msg", Binary(0x1013, "<html><body><p>Gr\xFC\xDF" "e</p></body></html>"), "body.html",
       {"<p>Gr\xC3\xBC\xC3\x9F" "e</p>"}},
      {"fromhtml.msg", Binary(0x1009, CompressLiterals(fromHtml)), "body.html",
       {"<p class=\"x\">Gr\xC3\xBC\xC3\x9F" "e</p>"}},
      {"fromtext.msg", Binary(0x1009, CompressLiterals(fromText)), "body.html",
       {"<pre", "Line one\r\nGr\xC3\xBC\xC3\x9F" "e"}},
      {"genuine.msg", Binary(0x1009, CompressLiterals(genuine)), "body.rtf",
       {"{\\b Subject:} Gr\\u252?\\u223?e \\u10003?\\par", "\\pard Real RTF"}},
      {"text.msg", Unicode(0x1000, "Plain <text> \xE2\x9C\x93"), "body.html", {"Plain &lt;text&gt; \xE2\x9C\x93"}},
  };
  WriteJobFile();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = in / c.name;
    std::vector<platform::docfile::CompoundNode> body;
    body.push_back(std::move(c.body));
    WriteMsg(msg, MsgWithBody(std::move(body)));
    const std::string parts = msg + ".files/";
    const SiftRun r = Sift(msg, parts, true, true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string bodyText = tessatest::ReadWholeFile(parts + c.bodyFile);
    for (const std::string& want : c.contains) EXPECT_TRUE(Contains(bodyText, want)) << bodyText;
    if (std::string(c.bodyFile) == "body.html") {
      EXPECT_TRUE(Contains(bodyText, "Ren\xC3\xA9 &lt;rene@example.org&gt;")) << bodyText;
      EXPECT_TRUE(Contains(bodyText, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93")) << bodyText;
      // Holds for each HTML body and has its point in the fromhtml case, where the text stands in
      // the stretch to be dropped.
      EXPECT_FALSE(Contains(bodyText, "RTF only"));
    }
    EXPECT_EQ(tessatest::ReadWholeFile(parts + "Daten \xC3\xA4.pdf"), "%PDF-1.4 data");
    EXPECT_TRUE(tessatest::TryReadWholeFile(parts + "Daten \xC3\xA4.pdf.$$$"));
    EXPECT_EQ(Entries(parts).size(), 6u);  // body, two parts, their tickets
  }
  // The embedded item is a compound file of its own that splits again.
  const std::string inner = in / "text.msg.files/Inner subject.msg";
  ASSERT_TRUE(tessatest::TryReadWholeFile(inner));
  // Splitting the written file shows that it is complete: body and attachment must both have been
  // carried over from the embedded storage.
  const SiftRun r = Sift(inner, inner + ".files", true, true);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(Contains(tessatest::ReadWholeFile(inner + ".files/body.html"), "inner body"));
  EXPECT_EQ(tessatest::ReadWholeFile(inner + ".files/inner.pdf"), "%PDF-1.4 inner");
}

// The attachments of this item are sound, yet none may be written: a body that cannot be read
// fails the whole item, so nobody takes a partial result for the complete message.
TEST_F(MailSift, BrokenCompressedBodyFailsTheItem) {
  std::vector<platform::docfile::CompoundNode> body;
  // The second figure, just under 4 GiB, goes with only two bytes of content. It must be turned
  // down and not used as a size to reserve.
  body.push_back(Binary(0x1009, RtfStream(12 + 2, 0xFFFFFF00u, 0x75465A4C, std::string(2, '\0'))));
  const std::string msg = in / "bad.msg";
  WriteMsg(msg, MsgWithBody(std::move(body)));
  const SiftRun r = Sift(msg, msg + ".files", true, true);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(Contains(r.output, "Invalid compressed-RTF header")) << r.output;
  EXPECT_FALSE(platform::fs::DirectoryExists(msg + ".files"));
}

TEST_F(MailSift, DeepEmbeddedMessagesAreRendered) {
  // Eight parts folders below the original message: the forwarded message
  // is shown as a page, not split once more.
  const std::string msg = Input("full.eml");
  // Written here and not by WriteJobFile because this job needs the name of the original message,
  // from which the depth of the parts folder can be told.
  jobFile = work / "job.$$$";
  {
    // The inner block ends the ini object before the splitter is started with the file.
    platform::ini::TIniFile ini(jobFile, true);
    ini.WriteString("JO", "ORIGMSGFILE", in / "orig.eml");
  }
  // One folder for orig.eml and seven more from the loop, m0 to m6, make the eight levels. Neither
  // orig.eml nor these folders exist before the run.
  std::string parts = in.path() + "orig.eml.files/";
  for (int i = 0; i < 7; ++i) parts += "m" + std::to_string(i) + ".eml.files/";
  const SiftRun r = Sift(msg, parts, true, true);
  ASSERT_EQ(r.code, 0) << r.output;
  // The page stands in for the message file, so it has to show both the forwarded text and the
  // name of the attachment that will not be split off.
  const std::string page = tessatest::ReadWholeFile(parts + "Forwarded report.html");
  EXPECT_TRUE(Contains(page, "Inner body text"));
  EXPECT_TRUE(Contains(page, "inner.pdf"));
  EXPECT_FALSE(tessatest::TryReadWholeFile(parts + "Forwarded report.eml"));
}

// The four bytes after "Za" are not ASCII at all, although the message declares us-ascii. Read as
// ISO 8859-2 they are Polish letters: BF, F3, B3 and E6 become C5 BC, C3 B3, C5 82 and C4 87 in
// UTF-8.
TEST_F(MailSift, BodyEncodingOverridesTheDeclaredCharset) {
  const std::string msg = in / "enc.eml";
  tessatest::WriteWholeFile(msg, "Subject: enc\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nZa\xBF\xF3\xB3\xE6\r\n");
  SiftRun r = Sift(msg, msg + ".files", true, true, {"-bodyencoding", "iso-8859-2"});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(Contains(tessatest::ReadWholeFile(msg + ".files/body.html"), "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"));
  // Undeclared 8-bit text without an override reads as the Windows code page.
  const std::string plain = in / "plain.eml";
  // E9 alone is not valid UTF-8. Taken from the Windows code page it is the accented e, C3 A9 in
  // the page.
  tessatest::WriteWholeFile(plain, "Subject: p\r\n\r\ncaf\xE9\r\n");
  r = Sift(plain, plain + ".files", true, true);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(Contains(tessatest::ReadWholeFile(plain + ".files/body.html"), "caf\xC3\xA9"));
}

// Twenty messages, each inside the one before. A split near the top may only take off one layer,
// leaving the rest closed in the next message; a split too far down must show the whole rest at
// once. Both message formats are put through the same steps.
TEST_F(MailSift, TwentyDeepEmbeddedChainsCostOneLevelPerSplit) {
  std::string eml = "Subject: level 20\r\n\r\ninnermost text\r\n";
  // Builds from the inside out: each round puts a header in front of the text so far, which
  // becomes the embedded message. The last round, i = 0, gives the outermost one.
  for (int i = 19; i >= 0; --i)
    eml = "Subject: level " + std::to_string(i) + "\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n" + eml;
  platform::docfile::CompoundNode item = Storage("__substg1.0_3701000D", {Properties(24, {}), Unicode(0x0037, "level 20"),
                                                             Unicode(0x1000, "innermost text")});
  // The same chain as nested storages. It stops at level 1 because level 0 is the file's root,
  // which has no storage name and another property header figure than the embedded messages.
  for (int i = 19; i >= 1; --i)
    item = Storage("__substg1.0_3701000D",
                   {Properties(24, {}), Unicode(0x0037, "level " + std::to_string(i)),
                    Storage("__attach_version1.0_#00000000", {Properties(8, {}), std::move(item)})});
  WriteMsg(in / "chain.msg",
           Storage("", {Properties(32, {}), Unicode(0x0037, "level 0"),
                        Storage("__attach_version1.0_#00000000", {Properties(8, {}), std::move(item)})}));
  tessatest::WriteWholeFile(in / "chain.eml", eml);
  for (const char* name : {"chain.eml", "chain.msg"}) {
    SCOPED_TRACE(name);
    // The next message keeps the format it came in, so the expected part is "level 1.eml" or
    // "level 1.msg".
    const std::string ext = fs::ExtractFileExt(name);
    // At the top: the next message only, as a message of its own.
    jobFile.clear();
    // jobFile was cleared just before because the second half of the previous round sets it. With
    // it left in place there would be tickets, and a depth to count.
    SiftRun r = Sift(in / name, in / (std::string(name) + ".files"), false, true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Entries(in / (std::string(name) + ".files")), (std::vector<std::string>{"body.html", "level 1" + ext}));
    // Past the depth limit: the rest of the chain as one page.
    jobFile = work / "job.$$$";
    // The temporary ini object is gone at the end of this statement, before the splitter runs.
    platform::ini::TIniFile(jobFile, true).WriteString("JO", "ORIGMSGFILE", in / "orig.eml");
    std::string parts = in.path() + "orig.eml.files/";
    for (int i = 0; i < 7; ++i) parts += "m" + std::to_string(i) + ".eml.files/";
    // Nine folders below the original message: one for orig.eml, seven from the loop and this one.
    parts += name + std::string(".files/");
    r = Sift(in / name, parts, false, true);
    ASSERT_EQ(r.code, 0) << r.output;
    // The text of level 20 can be in the page only if the whole remaining chain was followed.
    EXPECT_TRUE(Contains(tessatest::ReadWholeFile(parts + "level 1.html"), "innermost text"));
  }
}

// The header block of the body shows at most 998 bytes of a header text, the longest line RFC 5322
// allows. The cut must neither break a character nor cost the message its body.
TEST_F(MailSift, HeaderTextsShownInTheBodyAreCutToALine) {
  std::string eacute;
  // 1500 characters of two bytes each make 3000 bytes, well over the limit.
  for (int i = 0; i < 1500; ++i) eacute += "\xC3\xA9";
  const std::string msg = in / "long.eml";
  tessatest::WriteWholeFile(msg, "From: " + eacute + " <a@example.org>\r\nSubject: " + std::string(5000, 'S') +
                                     "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                     "Short body\r\n");
  const SiftRun r = Sift(msg, in.path(), false, false);
  ASSERT_EQ(r.code, 0) << r.output;
  std::string body;
  // Finds the body by its ending. The length test makes sure that something stands before the ten
  // characters of "_body.html" and keeps substr from starting out of range.
  for (const std::string& e : Entries(in.path()))
    if (e.size() > 10 && e.substr(e.size() - 10) == "_body.html") body = tessatest::ReadWholeFile(in / e);
  ASSERT_FALSE(body.empty());
  // A cut in the middle of a two-byte character would leave a lone lead byte and make the page
  // invalid.
  EXPECT_TRUE(text::IsValidUtf8(body));
  EXPECT_TRUE(Contains(body, "Short body"));
  // The pair of checks fixes the length from both sides: a run of 998 letters is there, a run of
  // 999 is not.
  EXPECT_TRUE(Contains(body, std::string(998, 'S')));
  EXPECT_FALSE(Contains(body, std::string(999, 'S')));
  // 998 bytes are 499 whole characters. The counter-check asks for 1000 bytes, the next length
  // that ends on a whole character.
  EXPECT_TRUE(Contains(body, eacute.substr(0, 998)));
  EXPECT_FALSE(Contains(body, eacute.substr(0, 1000)));
}

namespace {

// A picture's bytes as a related group carries them.
const std::string kPicture = "\x89PNG\r\n\x1a\nrelated picture";

}  // namespace

// The body of a related group is its root, wherever the root stands; the
// parts it shows go into its picture folder, the others are parts of their
// own.
TEST_F(MailSift, RelatedGroupsShowTheirRootWithItsResources) {
  // The entries list the whole parts folder, so a picture that was wrongly written as a part of
  // its own would fail the case.
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> entries;  // of the parts folder
  };
  const std::string shown = "<p>Chosen page</p><img src=\"cid:pic@x\">";
  const std::string picture = PngPart(kPicture, "Content-ID: <pic@x>\r\n");
  // The first case names its root by Content-ID, though a picture and another page stand before
  // it; that other page becomes text.html. The second has only a type, so the HTML part is the
  // root and not the picture in front of it, which is linked by its location. The third has
  // neither and takes the first part. In the last, the named root does not exist and the choice
  // still falls on the HTML part.
  const Case cases[] = {
      {"start.eml",
       RelatedMessage("; type=\"text/html\"; start=\"<root@x>\"",
                      {picture, HtmlPart("Content-ID: <decoy@x>\r\n", "<p>Decoy page</p>"),
                       HtmlPart("Content-ID: <root@x>\r\n", shown)}),
       {"body.html", "body.html.imgs", "text.html"}},
      {"type.eml",
       RelatedMessage("; type=\"text/html\"", {PngPart(kPicture, "Content-Location: image1\r\n"),
                                               HtmlPart("", "<p>Chosen page</p><img src=\"image1\" width=\"10\">")}),
       {"body.html", "body.html.imgs"}},
      {"first.eml", RelatedMessage("", {HtmlPart("", shown), picture}), {"body.html", "body.html.imgs"}},
      {"unknown-start.eml", RelatedMessage("; start=\"<gone@x>\"; type=\"text/html\"", {picture, HtmlPart("", shown)}),
       {"body.html", "body.html.imgs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = in / c.name;
    tessatest::WriteWholeFile(msg, c.message);
    // The header block is turned off, so the body text comes from the chosen page alone.
    const SiftRun r = Sift(msg, msg + ".files", false, true, {"-convertmessagehead", "0"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Entries(msg + ".files"), c.entries);
    const std::string body = tessatest::ReadWholeFile(msg + ".files/body.html");
    EXPECT_TRUE(Contains(body, "Chosen page")) << body;
    EXPECT_FALSE(Contains(body, "Decoy page")) << body;
    // The picture under a name its type gives, the body pointing at it.
    EXPECT_EQ(Entries(msg + ".files/body.html.imgs"), std::vector<std::string>{"image.png"});
    EXPECT_EQ(tessatest::ReadWholeFile(msg + ".files/body.html.imgs/image.png"), kPicture);
    EXPECT_TRUE(Contains(body, "src=\"image.png\"")) << body;
  }
}

// Parts the message gives no name are named by their type, grouped or beside
// the message (there with the message's name, as its body); report and
// header parts are written as UTF-8 text.
TEST_F(MailSift, NamelessPartsAreNamedByTheirTypeAndReportsAreText) {
  // A report with a readable text first, then five report or message parts, a PDF and a part of
  // unknown content, none with a file name. The feedback part is the only one with a declared
  // charset and a byte outside ASCII.
  const std::string report =
      "From: MAILER-DAEMON@example.org\r\nSubject: report\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
      "--r\r\nContent-Type: text/plain\r\n\r\nThe message could not be delivered.\r\n"
      "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.org\r\n\r\n"
      "Final-Recipient: rfc822; nobody@example.org\r\nAction: failed\r\nStatus: 5.5.0\r\n"
      "Diagnostic-Code: smtp; 550 Requested action not taken\r\n"
      "--r\r\nContent-Type: message/disposition-notification\r\n\r\nDisposition: manual-action/MDN-sent-manually; displayed\r\n"
      "--r\r\nContent-Type: message/feedback-report; charset=iso-8859-1\r\n\r\nFeedback-Type: abuse\r\nUser-Agent: Caf\xE9\r\n"
      "--r\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: inner@example.org\r\nSubject: returned\r\n"
      "--r\r\nContent-Type: message/partial; id=\"frag@example.org\"; number=1; total=2\r\n\r\nSubject: first half\r\n"
      "--r\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment\r\n\r\n%PDF-1.4 nameless\r\n"
      "--r\r\nContent-Type: application/octet-stream\r\n\r\nopaque\r\n"
      "--r--\r\n";
  // The part of no known kind would give the nameless PDF's result.
  const std::vector<std::string> typed = {"attachment (2)", "attachment.pdf", "delivery-status.txt",
                                          "disposition-notification.txt", "feedback-report.txt",
                                          "message-fragment.txt", "rfc822-headers.txt"};
  // The same message under both layouts. A new folder for each round keeps the first round's files
  // from taking names in the second.
  for (const bool group : {true, false}) {
    SCOPED_TRACE(group ? "grouped" : "beside the message");
    tessatest::TempFolder folder("mailreport");
    const std::string msg = folder / "report.eml";
    tessatest::WriteWholeFile(msg, report);
    // Beside the message, the parts share the folder with report.eml, which is why that name joins
    // the expected list further down.
    const std::string parts = group ? msg + ".files/" : folder.path();
    const SiftRun r = Sift(msg, parts, false, group, {"-convertmessagehead", "0"});
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string prefix = group ? "" : "report_";
    std::vector<std::string> expected = {prefix + "body.html"};
    for (const std::string& t : typed) expected.push_back(prefix + t);
    if (!group) expected.push_back("report.eml");
    // Sorted after the prefix and the message's name are in, because the folder listing is
    // compared in order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(parts), expected);
    EXPECT_TRUE(Contains(tessatest::ReadWholeFile(parts + prefix + "delivery-status.txt"), "Status: 5.5.0"));
    // The E9 of the message must have become C3 A9, following the charset this part declares.
    const std::string feedback = tessatest::ReadWholeFile(parts + prefix + "feedback-report.txt");
    EXPECT_TRUE(Contains(feedback, "User-Agent: Caf\xC3\xA9")) << feedback;
    EXPECT_TRUE(text::IsValidUtf8(feedback));
    EXPECT_TRUE(Contains(tessatest::ReadWholeFile(parts + prefix + "attachment.pdf"), "%PDF-1.4 nameless"));
    EXPECT_TRUE(Contains(tessatest::ReadWholeFile(parts + prefix + "body.html"), "could not be delivered"));
  }
}

// Parts named alike, by their type or their sender, under the settings the
// job file gives the parts: only a name whose result would take a file name
// another part's result takes (or, merged, the body's) is numbered.
TEST_F(MailSift, PartsAreNamedSoThatTheirResultsStandApart) {
  // Meant to give clashes once converted: two nameless text parts of different type, two scans of
  // which one ends in a digit, and an attachment whose name resembles the body's.
  std::string message = "From: sender@example.org\r\nSubject: alike\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                        "--b\r\nContent-Type: text/plain\r\n\r\nMain body\r\n"
                        "--b\r\nContent-Type: text/html\r\n\r\n<p>html part</p>\r\n"
                        "--b\r\nContent-Type: text/plain\r\n\r\nplain part\r\n";
  for (const char* name : {"scan.ps", "scan1.ps", "_body.html"})
    message += std::string("--b\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Disposition: attachment; filename=\"") + name + "\"\r\n\r\ndata\r\n";
  message += "--b--\r\n";
  // Each case gives the job file's keys and the part names they should lead to. The same six
  // documents come out in every case, and only the numbering differs.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;  // of the job file; none: no job file
    bool merge;
    std::vector<std::string> parts;
  } cases[] = {
      {"no job file", {}, false, {"_body.html", "body.html", "scan.ps", "scan1.ps", "text (2).txt", "text.html"}},
      {"kept extension", {{"JobType", "PDF"}, {"KOFE", "1"}}, false,
       {"_body.html", "body.html", "scan.ps", "scan1.ps", "text.html", "text.txt"}},
      {"pages", {{"JobType", "JPG"}, {"FileNameSuffix", "%d"}}, false,
       {"_body.html", "body.html", "scan.ps", "scan1 (2).ps", "text (2).txt", "text.html"}},
      {"pages parted", {{"JobType", "JPG"}, {"FileNameSuffix", "_%d"}}, false,
       {"_body.html", "body.html", "scan.ps", "scan1.ps", "text (2).txt", "text.html"}},
      {"merged", {{"JobType", "PDF"}, {"KOFE", "1"}}, true,
       {"_body (2).html", "body.html", "scan.ps", "scan1.ps", "text.html", "text.txt"}},
  };
  // With the extension lost, text.html and text.txt would both give text.pdf, so one is numbered;
  // with KOFE set both keep their names. With pages numbered by "%d", page 11 of scan.ps and page
  // 1 of scan1.ps would both be scan11, so scan1 is numbered. With "_%d" they are scan_11 and
  // scan1_1 and stay apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessatest::TempFolder folder("mailalike");
    const std::string msg = folder / "alike.eml";
    tessatest::WriteWholeFile(msg, message);
    jobFile.clear();
    if (!c.keys.empty()) {
      jobFile = work / "alike.$$$";
      // The cases share one file name. Deleting the old file first keeps a key of an earlier case,
      // such as KOFE, from still counting in a case that does not set it.
      platform::fs::DeleteFile(jobFile);
      platform::ini::TIniFile ini(jobFile, true);
      for (const auto& [key, value] : c.keys) ini.WriteString("JO", key, value);
    }
    const SiftRun r = Sift(msg, msg + ".files/", c.merge, true, {"-convertmessagehead", "0"});
    ASSERT_EQ(r.code, 0) << r.output;
    // Tickets are left out because one case has no job file, and the names of the documents are
    // what is compared.
    std::vector<std::string> documents;
    for (const std::string& e : Entries(msg + ".files/"))
      if (!text::EndsText(".$$$", e)) documents.push_back(e);
    EXPECT_EQ(documents, c.parts);
  }
}
