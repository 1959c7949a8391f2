#pragma once
// Sending a fax: one request (a TIFF file, the recipient and the cover-page
// fields) handed to a fax service. Two backends: the HylaFAX client program
// `sendfax`, and a recording one for tests.
#include <memory>
#include <string>
#include <vector>

namespace platform::fax {

// Results, as the converter reports them.
enum Result : int {
  kSent = 0,
  kNoFile = -31,
  kNoService = -32,
  kConnectFailed = -33,
  kDocumentFailed = -34,
  kRecipientFailed = -35,
  kSendFailed = -36,
};

struct Request {
  std::string file;       // the fax TIFF
  std::string server;     // fax server host; empty: the client's default
  std::string number;     // recipient's fax number
  std::string recipient;  // recipient's name
  std::string tsid;       // sender's station identifier
  std::string coverPage;  // cover page file; empty: none
  std::string coverSubject, coverNotes;
  std::string senderName, senderFaxNumber, senderEmail, senderCompany;
  std::string senderTitle, senderOffice, senderDepartment, senderHomePhone, senderWorkPhone, senderAddress;
  std::string billingCode;
};

// What the service answered: one of Result, and for a failure its reason
// in words (the value the request lacks, or the fax client's own words).
struct Answer {
  int result = kSent;
  std::string reason;
};

class Service {
public:
  virtual ~Service() = default;
  // A request without its file or without a number is answered here, the
  // same for every backend; the rest goes to Deliver.
  Answer Send(const Request& request);

protected:
  virtual Answer Deliver(const Request& request) = 0;
};

// The HylaFAX client; program: "sendfax" (searched in PATH) or a path.
// Every run is bounded by timeLimit seconds.
std::unique_ptr<Service> MakeSendfaxService(std::string program = "sendfax", int timeLimit = 600);

// Keeps every request it is given and answers with a set result.
// A seam for tests: installed with SetCurrent, so that nothing is sent.
class RecordingService final : public Service {
public:
  explicit RecordingService(int result = kSent, std::string reason = {});
  std::vector<Request> Requests() const;

protected:
  Answer Deliver(const Request& request) override;

private:
  Answer answer_;
  struct State;
  std::shared_ptr<State> state_;
};

// The process's fax service (the HylaFAX client until one is installed).
std::shared_ptr<Service> Current();
// A seam for tests: puts a service of their own in place of the real one.
std::shared_ptr<Service> SetCurrent(std::shared_ptr<Service> service);

}  // namespace platform::fax
