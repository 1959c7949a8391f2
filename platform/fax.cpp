/*
 * Hands fax requests to a replaceable backend. Service::Send checks what every backend needs and
 * passes the rest to Deliver, which either runs the sendfax program and turns its outcome into an
 * Answer, or just records the request. Current and SetCurrent share one process-wide service under
 * a mutex.
 */
#include "platform/fax.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "platform/text.h"

#include <mutex>

namespace platform::fax {

namespace {

class SendfaxService final : public Service {
public:
  SendfaxService(std::string program, int timeLimit) : program_(std::move(program)), timeLimit_(timeLimit) {}

protected:
  Answer Deliver(const Request& r) override {
    // Every value is one argument: nothing of a job becomes shell text.
    std::vector<std::string> argv{program_};
    // An empty value leaves its option out, so the client falls back on its own default.
    if (!r.server.empty()) argv.insert(argv.end(), {"-h", r.server});
    if (!r.tsid.empty()) argv.insert(argv.end(), {"-S", r.tsid});
    if (r.coverPage.empty()) {
      // Suppresses the cover page. The subject, notes and sender fields are passed on only in the
      // other branch.
      argv.push_back("-n");
    } else {
      argv.insert(argv.end(), {"-C", r.coverPage});
      if (!r.coverSubject.empty()) argv.insert(argv.end(), {"-r", r.coverSubject});
      if (!r.coverNotes.empty()) argv.insert(argv.end(), {"-c", r.coverNotes});
      if (!r.senderName.empty()) argv.insert(argv.end(), {"-f", r.senderName});
      if (!r.senderCompany.empty()) argv.insert(argv.end(), {"-x", r.senderCompany});
    }
    // sendfax applies the options given before a destination to that
    // destination: the cover page's options must come before -d.
    argv.insert(argv.end(), {"-d", r.recipient.empty() ? r.number : r.recipient + "@" + r.number});
    argv.push_back(r.file);
    process::StartOptions start;
    start.resultChannel = false;
    process::WaitOptions wait;
    wait.timeLimitSeconds = timeLimit_;
    // The client's words are kept beside the fax file, in the job's folder.
    std::string said;
    const process::Result res = process::RunKeepingLastLine(argv, start, wait, fs::ExtractFilePath(r.file), &said);
    const std::string told = said.empty() ? std::string() : ": " + said;
    switch (res.outcome) {
      case process::Outcome::kStartFailed: return {kNoService, "the fax client " + program_ + " could not be started"};
      case process::Outcome::kExited:
        // An exit code of 0 gives the default Answer, kSent with no reason. It means that the
        // client handed over the job, not that the recipient's machine has received it.
        if (res.code == 0) return {};
        return {kSendFailed, "the fax client " + program_ + " ended with code " + std::to_string(res.code) + told};
      case process::Outcome::kTimedOut:
        return {kSendFailed, "the fax client " + program_ + " did not end within " + std::to_string(timeLimit_) + " s" + told};
      default: return {kSendFailed, "the fax client " + program_ + " was stopped" + told};
    }
  }

private:
  std::string program_;
  int timeLimit_;
};

std::mutex currentMutex;
std::shared_ptr<Service> current;

}  // namespace

// The file is checked first, so a request lacking both file and number gets kNoFile. Trim serves
// the test only: the number goes on as given.
Answer Service::Send(const Request& request) {
  if (!fs::FileExists(request.file)) return {kNoFile, "no fax file " + request.file};
  if (text::Trim(request.number).empty()) return {kRecipientFailed, "no fax number given"};
  return Deliver(request);
}

std::unique_ptr<Service> MakeSendfaxService(std::string program, int timeLimit) {
  return std::make_unique<SendfaxService>(std::move(program), timeLimit);
}

// Held through a shared_ptr, so copies of a RecordingService add to and show the same list.
struct RecordingService::State {
  mutable std::mutex mutex;
  std::vector<Request> requests;
};

RecordingService::RecordingService(int result, std::string reason)
    : answer_{result, std::move(reason)}, state_(std::make_shared<State>()) {}

Answer RecordingService::Deliver(const Request& request) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->requests.push_back(request);
  return answer_;
}

// Returns a copy made under the lock, which later deliveries do not change.
std::vector<Request> RecordingService::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

// Creates the sendfax service on first use. The caller shares ownership, so a service in use
// outlives its replacement by SetCurrent.
std::shared_ptr<Service> Current() {
  std::lock_guard<std::mutex> lock(currentMutex);
  if (!current) current = MakeSendfaxService();
  return current;
}

// Returns the service that was installed, so the caller can put it back later. That is null if
// none was made yet; installing null makes the next Current create the sendfax service.
std::shared_ptr<Service> SetCurrent(std::shared_ptr<Service> service) {
  std::lock_guard<std::mutex> lock(currentMutex);
  std::swap(current, service);
  return service;
}

}  // namespace platform::fax
