#include "platform/browser.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace platform::browser {

using json = nlohmann::json;

namespace {

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One running browser with its pipe and reader thread.
class Connection {
public:
  using EventHandler = std::function<void(const json& message)>;

  ~Connection() { Kill(); }

  bool Start(const BrowserOptions& options, std::string* error) {
    std::string parent = options.workRoot.empty() ? std::filesystem::temp_directory_path().string()
                                                  : options.workRoot;
    std::string templ = (std::filesystem::path(parent) / "browser-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {  // mkdtemp makes it 0700
      *error = "cannot create the browser profile folder: " + std::string(std::strerror(errno));
      return false;
    }
    profile_ = templ;
    // A write to a browser that has died must fail with EPIPE, not end us.
    ::signal(SIGPIPE, SIG_IGN);
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0) return Failed(error, "pipe");
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
      ::close(toBrowser[0]);
      ::close(toBrowser[1]);
      return Failed(error, "pipe");
    }
    std::vector<std::string> argv{options.program,
                                  "--remote-debugging-pipe",
                                  "--user-data-dir=" + profile_,
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-extensions",
                                  "--mute-audio",
                                  "about:blank"};
    // The browser refuses to start its sandbox as root; only then it runs
    // without one.
    if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    process::StartOptions so;
    so.resultChannel = false;
    so.passDescriptors = {toBrowser[0], fromBrowser[1]};
    so.outputFile = profile_ + "/browser.log";
    child_ = process::Start(argv, so);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    writeFd_ = toBrowser[1];
    readFd_ = fromBrowser[0];
    if (!child_.Started()) {
      *error = "cannot start " + options.program + ": " + std::strerror(child_.StartError());
      Kill();
      return false;
    }
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
  }

  bool Alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_;
  }
  int Pid() const { return child_.Started() && !child_.Finished() ? child_.Pid() : 0; }

  // Sends a call and waits for its answer until deadline. False with error
  // on a time-out ("timed out"), a closed pipe or an error answer.
  bool Call(const std::string& method, const json& params, const std::string& session, Clock::time_point deadline,
            json* result, std::string* error, bool* timedOut = nullptr) {
    int64_t id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) {
        *error = "the browser has ended";
        return false;
      }
      id = ++lastId_;
      answers_[id] = std::nullopt;
    }
    if (!Send(id, method, params, session)) {
      Forget(id);
      *error = "the browser pipe is closed";
      return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    bool answered = changed_.wait_until(lock, deadline, [&] { return closed_ || answers_[id].has_value(); });
    std::optional<json> answer = std::move(answers_[id]);
    answers_.erase(id);
    if (!answered || !answer) {
      if (timedOut) *timedOut = !closed_;
      *error = closed_ ? "the browser has ended" : method + " timed out";
      return false;
    }
    if (answer->contains("error")) {
      *error = method + ": " + (*answer)["error"].value("message", std::string("error"));
      return false;
    }
    if (result) *result = answer->value("result", json::object());
    return true;
  }

  // Sends a call whose answer nobody waits for.
  void Post(const std::string& method, const json& params, const std::string& session) {
    int64_t id;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      id = ++lastId_;
    }
    Send(id, method, params, session);
  }

  // Once this returns with no handler, the old one is not running either.
  void SetHandler(const std::string& session, EventHandler handler) {
    std::lock_guard<std::mutex> dispatching(dispatchMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
      handlers_[session] = std::move(handler);
    else
      handlers_.erase(session);
  }

  void Kill() {
    if (child_.Started() && !child_.Finished()) {
      child_.KillGroup();
      child_.Wait(process::ThreadWait(10));
    }
    if (writeFd_ >= 0) ::close(std::exchange(writeFd_, -1));
    if (reader_.joinable()) reader_.join();
    if (readFd_ >= 0) ::close(std::exchange(readFd_, -1));
    if (!profile_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(profile_, ec);
      profile_.clear();
    }
  }

  // Ends the browser politely, then its group in any case.
  void Close(std::chrono::milliseconds limit) {
    if (Alive()) {
      std::string error;
      Call("Browser.close", json::object(), "", Clock::now() + limit, nullptr, &error);
    }
    if (child_.Started() && !child_.Finished()) child_.Wait(process::ThreadWait(2));
    Kill();
  }

private:
  bool Failed(std::string* error, const char* what) {
    *error = std::string("cannot set up the browser ") + what + ": " + std::strerror(errno);
    return false;
  }

  bool Send(int64_t id, const std::string& method, const json& params, const std::string& session) {
    json message{{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = message.dump();
    text.push_back('\0');
    std::lock_guard<std::mutex> lock(writeMutex_);
    return writeFd_ >= 0 && WriteAll(writeFd_, text);
  }

  void Forget(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.erase(id);
  }

  void ReadLoop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(readFd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      size_t start = 0, end;
      while ((end = buffer.find('\0', start)) != std::string::npos) {
        Dispatch(std::string_view(buffer).substr(start, end - start));
        start = end + 1;
      }
      buffer.erase(0, start);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  void Dispatch(std::string_view text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    std::lock_guard<std::mutex> dispatching(dispatchMutex_);
    EventHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (message.contains("id")) {
        auto it = answers_.find(message["id"].get<int64_t>());
        if (it != answers_.end()) {
          it->second = std::move(message);
          changed_.notify_all();
        }
        return;
      }
      auto it = handlers_.find(message.value("sessionId", std::string()));
      if (it == handlers_.end()) return;
      handler = it->second;
    }
    handler(message);
  }

  process::Child child_;
  std::string profile_;
  int writeFd_ = -1, readFd_ = -1;
  std::thread reader_;
  std::mutex writeMutex_;
  std::mutex dispatchMutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int64_t lastId_ = 0;
  std::map<int64_t, std::optional<json>> answers_;
  std::map<std::string, EventHandler> handlers_;
};

json PrintParams(const PrintSettings& p) {
  const bool withHeader = !p.headerTemplate.empty() || !p.footerTemplate.empty();
  json params{{"transferMode", "ReturnAsStream"},
              {"landscape", p.landscape},
              {"printBackground", p.background},
              {"scale", std::clamp(p.scale, 0.1, 2.0)},
              {"paperWidth", p.paperWidth},
              {"paperHeight", p.paperHeight},
              {"marginTop", p.marginTop},
              {"marginBottom", p.marginBottom},
              {"marginLeft", p.marginLeft},
              {"marginRight", p.marginRight},
              {"displayHeaderFooter", withHeader}};
  if (withHeader) {
    // An empty template would show the browser's own default; a blank span
    // shows nothing.
    params["headerTemplate"] = p.headerTemplate.empty() ? "<span></span>" : p.headerTemplate;
    params["footerTemplate"] = p.footerTemplate.empty() ? "<span></span>" : p.footerTemplate;
  }
  return params;
}

}  // namespace

struct Browser::Impl {
  BrowserOptions options;
  std::mutex renderMutex;
  std::unique_ptr<Connection> connection;

  Connection* Ensure(std::string* error) {
    if (connection && !connection->Alive()) connection.reset();
    if (!connection) {
      auto c = std::make_unique<Connection>();
      if (!c->Start(options, error)) return nullptr;
      // The first answer shows the browser is ready.
      if (!c->Call("Browser.getVersion", json::object(), "", Clock::now() + options.answerLimit, nullptr, error))
        return nullptr;
      connection = std::move(c);
    }
    return connection.get();
  }

  // A browser that does not answer a housekeeping call is hung: ended with
  // its group, the next render starts a new one.
  void Housekeep(const std::string& method, const json& params) {
    if (!connection) return;
    std::string error;
    bool timedOut = false;
    if (!connection->Call(method, params, "", Clock::now() + options.answerLimit, nullptr, &error, &timedOut) &&
        (timedOut || !connection->Alive()))
      connection.reset();
  }
};

Browser::Browser(BrowserOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Browser::~Browser() { Stop(); }

void Browser::Stop() {
  std::lock_guard<std::mutex> lock(impl_->renderMutex);
  if (impl_->connection) impl_->connection->Close(std::chrono::milliseconds(2000));
  impl_->connection.reset();
}

int Browser::Pid() const {
  std::lock_guard<std::mutex> lock(impl_->renderMutex);
  return impl_->connection ? impl_->connection->Pid() : 0;
}

RenderResult Browser::Render(const RenderRequest& request) {
  std::lock_guard<std::mutex> lock(impl_->renderMutex);
  RenderResult out;
  Connection* c = impl_->Ensure(&out.error);
  if (!c) return out;

  // Events of the page's session: requests answered or refused, dialogs
  // dismissed, the load event noted.
  struct PageState {
    std::mutex m;
    std::condition_variable cv;
    bool loaded = false;
  };
  auto state = std::make_shared<PageState>();

  auto call = [&](const std::string& method, const json& params, const std::string& session, json* result) {
    bool timedOut = false;
    if (c->Call(method, params, session, request.deadline, result, &out.error, &timedOut)) return true;
    out.status = timedOut ? RenderStatus::kTimedOut : RenderStatus::kFailed;
    return false;
  };

  json r;
  std::string contextId, sessionId, stream;
  bool ok = call("Target.createBrowserContext", {{"disposeOnDetach", true}}, "", &r);
  if (ok) {
    contextId = r.value("browserContextId", "");
    ok = call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", contextId}}, "", &r);
  }
  if (ok) ok = call("Target.attachToTarget", {{"targetId", r.value("targetId", "")}, {"flatten", true}}, "", &r);
  if (ok) {
    sessionId = r.value("sessionId", "");
    Connection* conn = c;
    c->SetHandler(sessionId, [conn, state, sessionId, &request](const json& m) {
      const std::string method = m.value("method", "");
      const json params = m.value("params", json::object());
      if (method == "Page.loadEventFired") {
        std::lock_guard<std::mutex> l(state->m);
        state->loaded = true;
        state->cv.notify_all();
      } else if (method == "Page.javascriptDialogOpening") {
        conn->Post("Page.handleJavaScriptDialog", {{"accept", false}}, sessionId);
      } else if (method == "Fetch.requestPaused") {
        const std::string id = params.value("requestId", "");
        const std::string url = params.value("request", json::object()).value("url", "");
        if (url.rfind(kLocalOrigin, 0) == 0) {
          std::optional<Resource> res = request.serve ? request.serve(url) : std::nullopt;
          if (res)
            conn->Post("Fetch.fulfillRequest",
                       {{"requestId", id},
                        {"responseCode", res->status},
                        {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", res->mimeType}}})},
                        {"body", text::Base64Encode(res->body)}},
                       sessionId);
          else
            conn->Post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Failed"}}, sessionId);
        } else if (request.allowNetwork && (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)) {
          conn->Post("Fetch.continueRequest", {{"requestId", id}}, sessionId);
        } else {
          conn->Post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, sessionId);
        }
      }
    });
    ok = call("Page.enable", json::object(), sessionId, nullptr) &&
         call("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}, sessionId, nullptr) &&
         call("Page.navigate", {{"url", request.url}}, sessionId, &r);
    if (ok && r.contains("errorText")) {
      out.error = "loading " + request.url + " failed: " + r.value("errorText", "");
      ok = false;
    }
  }
  if (ok) {
    std::unique_lock<std::mutex> l(state->m);
    if (!state->cv.wait_until(l, request.deadline, [&] { return state->loaded; })) {
      out.status = RenderStatus::kTimedOut;
      out.error = "the page did not finish loading in time";
      ok = false;
    }
  }
  if (ok) ok = call("Page.printToPDF", PrintParams(request.print), sessionId, &r);
  if (ok) {
    stream = r.value("stream", "");
    fs::WriteOptions wo;
    wo.newFileMode = 0666;
    fs::AtomicFile file(request.pdfPath, wo);
    ok = file.Open(&out.error);
    while (ok) {
      ok = call("IO.read", {{"handle", stream}, {"size", 1 << 20}}, sessionId, &r);
      if (!ok) break;
      std::string data = r.value("data", "");
      if (r.value("base64Encoded", false)) {
        auto decoded = text::Base64Decode(data);
        if (!decoded) {
          out.error = "the browser sent a damaged print stream";
          ok = false;
          break;
        }
        data = std::move(*decoded);
      }
      ok = file.Write(data, &out.error);
      if (r.value("eof", false)) break;
    }
    if (ok) ok = file.Commit(&out.error);
    c->Post("IO.close", {{"handle", stream}}, sessionId);
  }
  if (ok) out.status = RenderStatus::kOk;

  if (!sessionId.empty()) c->SetHandler(sessionId, nullptr);
  if (!contextId.empty()) impl_->Housekeep("Target.disposeBrowserContext", {{"browserContextId", contextId}});
  else if (out.status == RenderStatus::kTimedOut) impl_->connection.reset();
  if (impl_->connection && !impl_->connection->Alive()) impl_->connection.reset();
  return out;
}

Browser& SharedBrowser() {
  static Browser browser;
  return browser;
}

}  // namespace platform::browser
