#include "platform/browser.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/web_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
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
#include <shared_mutex>
#include <thread>

namespace platform::browser {

using json = nlohmann::json;

namespace {

// The browser's sandbox needs user namespaces for an unprivileged account.
bool SandboxPossible() {
  std::optional<std::string> clone = fs::ReadFile("/proc/sys/kernel/unprivileged_userns_clone", 64);
  if (clone && clone->rfind("0", 0) == 0) return false;
  std::optional<std::string> max = fs::ReadFile("/proc/sys/user/max_user_namespaces", 64);
  return !max || max->rfind("0", 0) != 0;
}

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
  // Handlers of the browser's own events (messages without a session) are
  // set under keys that begin so, one per render.
  static constexpr const char* kBrowserHandler = "browser:";

  ~Connection() { Kill(); }

  bool Start(const BrowserOptions& options, std::string* error) {
    // Never a browser as root where an account without rights exists: it
    // starts under that account, owning only its profile, which then lies
    // in the shared temporary folder (the work root is ours alone).
    struct passwd entry{}, *pw = nullptr;
    std::vector<char> names(16384);
    if (::geteuid() == 0 && !options.account.empty())
      ::getpwnam_r(options.account.c_str(), &entry, names.data(), names.size(), &pw);
    if (pw && pw->pw_uid == 0) pw = nullptr;
    std::string parent = options.workRoot.empty() || pw ? std::filesystem::temp_directory_path().string()
                                                        : options.workRoot;
    try {
      profile_ = fs::ExcludeTrailingSlash(ids::MakeTempDir(parent, "browser-"));  // 0700
    } catch (const std::exception& e) {
      *error = "cannot create the browser profile folder: " + std::string(e.what());
      return false;
    }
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
                                  // Which addresses a page reaches is the render's own rule
                                  // (private ranges yes, this machine's only when allowed);
                                  // the browser's local-network checks would refuse an
                                  // intranet picture to every page under the reserved origin.
                                  "--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests,"
                                  "PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults",
                                  "about:blank"};
    process::StartOptions so;
    if (::geteuid() == 0) {
      // Without such an account it runs as root, where it refuses its sandbox.
      if (pw && ::chown(profile_.c_str(), pw->pw_uid, pw->pw_gid) == 0) {
        if (!SandboxPossible()) argv.insert(argv.begin() + 1, "--no-sandbox");
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
                                   "--regid=" + std::to_string(pw->pw_gid), "--clear-groups", "--"});
        so.extraEnvironment = {"HOME=" + profile_};
      } else {
        argv.insert(argv.begin() + 1, "--no-sandbox");
      }
    }
    so.resultChannel = false;
    // One browser serves every job: it must outlive the job that started it.
    so.endWithParent = false;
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
    groupPid_ = child_.Pid();
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
  }

  bool Alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_;
  }
  int Pid() const { return child_.Started() && !child_.Finished() ? child_.Pid() : 0; }
  const std::string& Profile() const { return profile_; }

  // Sends a call and waits for its answer until deadline. False with error
  // on a time-out ("timed out"), a closed pipe or an error answer.
  // cancel, when given, is polled while waiting: true ends the wait (with
  // *cancelled set).
  bool Call(const std::string& method, const json& params, const std::string& session, Clock::time_point deadline,
            json* result, std::string* error, bool* timedOut = nullptr,
            const std::function<bool()>* cancel = nullptr, bool* cancelled = nullptr) {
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
    bool answered = false, stop = false;
    for (;;) {
      auto slice = cancel && *cancel ? std::min(deadline, Clock::now() + std::chrono::milliseconds(100)) : deadline;
      answered = changed_.wait_until(lock, slice, [&] { return closed_ || answers_[id].has_value(); });
      if (answered || Clock::now() >= deadline) break;
      lock.unlock();
      stop = (*cancel)();
      lock.lock();
      if (stop) break;
    }
    std::optional<json> answer = std::move(answers_[id]);
    answers_.erase(id);
    if (!answered || !answer) {
      if (cancelled) *cancelled = stop;
      if (timedOut) *timedOut = !closed_ && !stop;
      *error = closed_ ? "the browser has ended" : stop ? method + " was stopped" : method + " timed out";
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

  // Ends the browser's group at once; the reader then sees the pipe close
  // and every waiting call fails. Safe while other threads use the
  // connection (the teardown itself waits for the last user).
  void KillGroup() {
    if (groupPid_ > 0) ::kill(-groupPid_, SIGKILL);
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
    std::vector<EventHandler> browserHandlers;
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
      const std::string session = message.value("sessionId", std::string());
      if (session.empty()) {
        // The browser's own events go to every render's browser handler.
        for (auto it = handlers_.lower_bound(kBrowserHandler);
             it != handlers_.end() && it->first.rfind(kBrowserHandler, 0) == 0; ++it)
          browserHandlers.push_back(it->second);
      } else {
        auto it = handlers_.find(session);
        if (it == handlers_.end()) return;
        handler = it->second;
      }
    }
    if (handler) handler(message);
    for (const EventHandler& h : browserHandlers) h(message);
  }

  process::Child child_;
  int groupPid_ = 0;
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


// Inserts the job's HTML into a document's body; the texts arrive as
// arguments of the call, so nothing in them is ever read as script.
constexpr const char* kInsertFunction =
    "function(first, last) {"
    " const body = document.body; if (!body) return;"
    " if (first) body.insertAdjacentHTML('afterbegin', first);"
    " if (last) body.insertAdjacentHTML('afterend', last); }";

// Page objects of the browser's own PDF output: their dictionaries are
// written in the clear, one "/Type /Page" each.
int CountPrintedPages(const std::string& pdf) {
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
    char next = at + 11 < pdf.size() ? pdf[at + 11] : ' ';
    if (next != 's') ++pages;
  }
  return pages;
}

void CollectFrames(const json& tree, std::vector<std::string>& out) {
  out.push_back(tree.value("frame", json::object()).value("id", ""));
  for (const json& child : tree.value("childFrames", json::array())) CollectFrames(child, out);
}

}  // namespace

struct Browser::Impl {
  BrowserOptions options;
  // Renders share the browser, each in a context of its own; Stop waits
  // for all of them.
  std::shared_timed_mutex renders;
  // Guards the start and replacement of the connection.
  std::mutex startMutex;
  std::shared_ptr<Connection> connection;
  // The running browser's process (group) id, for Kill without any lock;
  // the process stays unreaped until the connection ends, so the id cannot
  // be reused meanwhile.
  std::atomic<int> pid{0};
  // The running browser's profile folder, for EndSharedBrowser.
  std::mutex profileMutex;
  std::string profile;

  // A hung or dead browser: its group ends now, its connection goes with
  // the last render that still holds it, and the next render starts anew.
  void Drop(const std::shared_ptr<Connection>& c) {
    c->KillGroup();
    std::lock_guard<std::mutex> lock(startMutex);
    if (connection == c) {
      pid = 0;
      connection.reset();
    }
  }

  std::shared_ptr<Connection> Ensure(std::string* error) {
    std::lock_guard<std::mutex> lock(startMutex);
    if (connection && !connection->Alive()) {
      pid = 0;
      connection.reset();
    }
    if (!connection) {
      auto c = std::make_shared<Connection>();
      if (!c->Start(options, error)) return nullptr;
      // The first answer shows the browser is ready.
      if (!c->Call("Browser.getVersion", json::object(), "", Clock::now() + options.answerLimit, nullptr, error))
        return nullptr;
      connection = std::move(c);
      pid = connection->Pid();
      std::lock_guard<std::mutex> l(profileMutex);
      profile = connection->Profile();
    }
    return connection;
  }

  // A browser that does not answer a housekeeping call is hung.
  void Housekeep(const std::shared_ptr<Connection>& c, const std::string& method, const json& params) {
    std::string error;
    bool timedOut = false;
    if (!c->Call(method, params, "", Clock::now() + options.answerLimit, nullptr, &error, &timedOut) &&
        (timedOut || !c->Alive()))
      Drop(c);
  }
};

Browser::Browser(BrowserOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

Browser::~Browser() { Stop(); }

void Browser::Kill() {
  const int p = impl_->pid.exchange(0);
  if (p > 0) ::kill(-p, SIGKILL);
}

void Browser::End() {
  Kill();
  std::lock_guard<std::mutex> lock(impl_->profileMutex);
  if (!impl_->profile.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->profile, ec);
    impl_->profile.clear();
  }
}

void Browser::Stop() {
  std::unique_lock<std::shared_timed_mutex> all(impl_->renders);
  std::lock_guard<std::mutex> lock(impl_->startMutex);
  impl_->pid = 0;
  if (impl_->connection) impl_->connection->Close(std::chrono::milliseconds(2000));
  impl_->connection.reset();
}

int Browser::Pid() const {
  std::lock_guard<std::mutex> lock(impl_->startMutex);
  return impl_->connection ? impl_->connection->Pid() : 0;
}

namespace {

// What the events of one render tell: the load, the main document's status,
// the bytes received, the credentials given.
struct PageState {
  std::mutex m;
  std::condition_variable cv;
  bool loaded = false;
  bool tooLarge = false;
  bool credentialsUsed = false;
  int status = 0;
  int64_t bytes = 0;
  std::string mainFrame;
  std::string contextId, targetId;
};

// A browser-level event: a window the page opens is closed at once.
void OnBrowserEvent(Connection& conn, PageState& state, const json& m) {
  if (m.value("method", "") != "Target.targetCreated") return;
  const json info = m.value("params", json::object()).value("targetInfo", json::object());
  std::lock_guard<std::mutex> l(state.m);
  if (info.value("browserContextId", "") == state.contextId && info.value("targetId", "") != state.targetId)
    conn.Post("Target.closeTarget", {{"targetId", info.value("targetId", "")}}, "");
}

// A request of the page: our own origin served by the caller, the web only
// when allowed, everything else refused.
void OnRequestPaused(const std::shared_ptr<Connection>& connection, const RenderRequest& request,
                     const std::string& sessionId, const json& params) {
  Connection& conn = *connection;
  const std::string id = params.value("requestId", "");
  const std::string url = params.value("request", json::object()).value("url", "");
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const bool local = url.rfind(kLocalOrigin, 0) == 0;
  std::optional<Resource> res;
  if (local || (request.serveEverything && web)) res = request.serve ? request.serve(url) : std::nullopt;
  if (res) {
    conn.Post("Fetch.fulfillRequest",
              {{"requestId", id},
               {"responseCode", res->status},
               {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", ServedContentType(*res)}}})},
               {"body", text::Base64Encode(res->body)}},
              sessionId);
  } else if (local) {
    conn.Post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Failed"}}, sessionId);
  } else if (request.allowNetwork && web && request.allowLocalAddresses) {
    conn.Post("Fetch.continueRequest", {{"requestId", id}}, sessionId);
  } else if (request.allowNetwork && web) {
    // Names are resolved away from the reader thread, which every render's
    // messages pass.
    std::thread([connection, sessionId, id, url] {
      if (IsLocalNetworkAddress(url))
        connection->Post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "AddressUnreachable"}}, sessionId);
      else
        connection->Post("Fetch.continueRequest", {{"requestId", id}}, sessionId);
    }).detach();
  } else {
    conn.Post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, sessionId);
  }
}

// Credentials are given once, and only to the origin they were meant for.
void OnAuthRequired(Connection& conn, PageState& state, const RenderRequest& request, const std::string& sessionId,
                    const json& params) {
  const json challenge = params.value("authChallenge", json::object());
  bool answer = false;
  {
    std::lock_guard<std::mutex> l(state.m);
    answer = request.credentials && !state.credentialsUsed && challenge.value("source", "") == "Server" &&
             challenge.value("origin", "") == request.credentials->origin;
    if (answer) state.credentialsUsed = true;
  }
  json response{{"response", answer ? "ProvideCredentials" : "CancelAuth"}};
  if (answer) {
    response["username"] = request.credentials->user;
    response["password"] = request.credentials->password;
  }
  conn.Post("Fetch.continueWithAuth", {{"requestId", params.value("requestId", "")}, {"authChallengeResponse", response}},
            sessionId);
}

// An event of the page's session: dialogs dismissed, the main document's
// status and the bytes counted (too many stop the load), the load noted.
void OnPageEvent(const std::shared_ptr<Connection>& connection, PageState& state, const RenderRequest& request,
                 const std::string& sessionId, const json& m) {
  Connection& conn = *connection;
  const std::string method = m.value("method", "");
  const json params = m.value("params", json::object());
  if (method == "Page.loadEventFired") {
    std::lock_guard<std::mutex> l(state.m);
    state.loaded = true;
    state.cv.notify_all();
  } else if (method == "Page.javascriptDialogOpening") {
    conn.Post("Page.handleJavaScriptDialog", {{"accept", false}}, sessionId);
  } else if (method == "Network.responseReceived") {
    std::lock_guard<std::mutex> l(state.m);
    if (params.value("type", "") == "Document" && params.value("frameId", "") == state.mainFrame)
      state.status = params.value("response", json::object()).value("status", 0);
  } else if (method == "Network.dataReceived") {
    std::lock_guard<std::mutex> l(state.m);
    state.bytes +=
        std::max<int64_t>(params.value("dataLength", int64_t{0}), params.value("encodedDataLength", int64_t{0}));
    if (request.maxBytes > 0 && state.bytes > request.maxBytes && !state.tooLarge) {
      state.tooLarge = true;
      conn.Post("Page.stopLoading", json::object(), sessionId);
      state.cv.notify_all();
    }
  } else if (method == "Fetch.authRequired") {
    OnAuthRequired(conn, state, request, sessionId, params);
  } else if (method == "Fetch.requestPaused") {
    OnRequestPaused(connection, request, sessionId, params);
  }
}

// One render on a ready browser, step by step; each step reports its
// failure in the result and returns false.
class RenderRun {
public:
  RenderRun(std::shared_ptr<Connection> connection, const RenderRequest& request, RenderResult& out)
      : connection_(std::move(connection)),
        c_(*connection_),
        request_(request),
        out_(out),
        state_(std::make_shared<PageState>()),
        browserHandler_(Connection::kBrowserHandler + std::to_string(++renderCount_)) {}
  // The handlers and the budget's watch refer to this run: they go with it.
  ~RenderRun() {
    EndScriptBudget();
    c_.SetHandler(browserHandler_, nullptr);
    if (!sessionId_.empty()) c_.SetHandler(sessionId_, nullptr);
  }
  RenderRun(const RenderRun&) = delete;
  RenderRun& operator=(const RenderRun&) = delete;

  const std::string& ContextId() const { return contextId_; }
  void Reach(RenderStage stage) {
    out_.reached = stage;
    if (request_.onStage) request_.onStage(stage);
  }
  bool Stopped() const { return request_.stopRequested && request_.stopRequested(); }

  // A fresh browser context that refuses downloads, with one blank page
  // attached as our session.
  bool OpenContext() {
    json r;
    json params = {{"disposeOnDetach", true}};
    // Only a render that may reach this machine's addresses goes without the
    // proxy; for the others it refuses what the request interception cannot
    // see (WebSockets) and resolves names only once.
    if (!(request_.allowNetwork && request_.allowLocalAddresses)) {
      const std::string proxy = web_proxy::ProxyAddress(request_.allowNetwork);
      if (proxy.empty()) return false;
      params["proxyServer"] = proxy;
      params["proxyBypassList"] = "<-loopback>";
    }
    if (!Call("Target.createBrowserContext", params, "", &r)) return false;
    contextId_ = r.value("browserContextId", "");
    {
      std::lock_guard<std::mutex> l(state_->m);
      state_->contextId = contextId_;
    }
    if (!Call("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", contextId_}}, "", nullptr) ||
        !Call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", contextId_}}, "", &r))
      return false;
    const std::string targetId = r.value("targetId", "");
    {
      std::lock_guard<std::mutex> l(state_->m);
      state_->targetId = targetId;
    }
    if (!Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, "", &r)) return false;
    sessionId_ = r.value("sessionId", "");
    return true;
  }

  // The event handlers in place, the domains the render watches enabled,
  // every request held for our answer, the main frame noted.
  bool OpenSession() {
    Connection* conn = &c_;
    std::shared_ptr<Connection> connection = connection_;
    std::shared_ptr<PageState> state = state_;
    const RenderRequest* request = &request_;
    const std::string session = sessionId_;
    c_.SetHandler(browserHandler_, [conn, state](const json& m) { OnBrowserEvent(*conn, *state, m); });
    c_.SetHandler(session, [connection, state, request, session](const json& m) {
      OnPageEvent(connection, *state, *request, session, m);
    });
    json r;
    const bool ok =
        Call("Target.setDiscoverTargets", {{"discover", true}}, "", nullptr) &&
        Call("Page.enable", json::object(), session, nullptr) &&
        Call("Network.enable", json::object(), session, nullptr) &&
        Call("Network.setCacheDisabled", {{"cacheDisabled", true}}, session, nullptr) &&
        Call("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}, {"handleAuthRequests", true}},
             session, nullptr) &&
        (!request_.disableScripts ||
         Call("Emulation.setScriptExecutionDisabled", {{"value", true}}, session, nullptr)) &&
        Call("Page.getFrameTree", json::object(), session, &r);
    if (ok) {
      std::lock_guard<std::mutex> l(state_->m);
      state_->mainFrame = r.value("frameTree", json::object()).value("frame", json::object()).value("id", "");
    }
    return ok;
  }

  // The page's scripts end at their budget: ended where they run (an
  // endless loop too) and disabled, so the load and the print go on with the
  // page as it stands. Ended again while the render lasts, as the next of
  // the page's scripts may have started before the disabling took effect.
  void StartScriptBudget() {
    if (request_.scriptBudget.count() <= 0 || request_.disableScripts) return;
    budgetWatch_ = std::thread([this, until = Clock::now() + request_.scriptBudget] {
      std::unique_lock<std::mutex> l(budgetMutex_);
      if (budgetChanged_.wait_until(l, until, [this] { return renderDone_; })) return;
      scriptsStopped_ = true;
      c_.Post("Emulation.setScriptExecutionDisabled", {{"value", true}}, sessionId_);
      do c_.Post("Runtime.terminateExecution", json::object(), sessionId_);
      while (!budgetChanged_.wait_for(l, std::chrono::milliseconds(500), [this] { return renderDone_; }));
    });
  }
  void EndScriptBudget() {
    if (!budgetWatch_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(budgetMutex_);
      renderDone_ = true;
    }
    budgetChanged_.notify_all();
    budgetWatch_.join();
    out_.scriptsStopped = scriptsStopped_;
  }

  bool Navigate() {
    json r;
    const Clock::time_point deadline =
        request_.navigateDeadline == Clock::time_point{} ? request_.deadline : request_.navigateDeadline;
    if (!CallUntil(deadline, "Page.navigate", {{"url", request_.url}}, sessionId_, &r)) {
      if (out_.status == RenderStatus::kTimedOut) {
        // A load that runs past its budget is stopped.
        std::string ignored;
        c_.Call("Page.stopLoading", json::object(), sessionId_, Clock::now() + std::chrono::seconds(2), nullptr,
                &ignored);
      }
      return false;
    }
    if (r.contains("errorText")) {
      out_.error = "loading failed: " + r.value("errorText", "");
      return false;
    }
    return true;
  }

  // Until the load event, every wait ending on the stop, the load deadline
  // or the browser's end; then the page's size and status judged.
  bool AwaitLoad() {
    const Clock::time_point deadline =
        request_.loadDeadline == Clock::time_point{} ? request_.deadline : request_.loadDeadline;
    std::unique_lock<std::mutex> l(state_->m);
    bool ok = true;
    while (!state_->loaded && !state_->tooLarge) {
      if (Clock::now() >= deadline) {
        out_.status = RenderStatus::kTimedOut;
        out_.error = "the page did not finish loading in time";
        ok = false;
        break;
      }
      l.unlock();
      const bool stop = Stopped();
      l.lock();
      if (stop) {
        out_.status = RenderStatus::kStopped;
        out_.error = "stopped";
        ok = false;
        break;
      }
      if (!c_.Alive()) {
        out_.error = "the browser has ended";
        ok = false;
        break;
      }
      state_->cv.wait_until(l, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    }
    if (ok && state_->tooLarge) {
      out_.error = "the page exceeds " + std::to_string(request_.maxBytes) + " bytes";
      ok = false;
    } else if (ok && state_->status >= 400) {
      out_.error = "the server answered with status " + std::to_string(state_->status);
      ok = false;
    }
    out_.httpStatus = state_->status;
    return ok;
  }

  // The caller's HTML into the page and each of its frames, in a world of
  // our own (the page's scripts neither see nor change the call).
  bool InsertHtml() {
    if (request_.insertAfterBegin.empty() && request_.insertAfterEnd.empty()) return true;
    json r;
    if (!Call("Page.getFrameTree", json::object(), sessionId_, &r)) return false;
    std::vector<std::string> frames;
    CollectFrames(r.value("frameTree", json::object()), frames);
    for (const std::string& frame : frames) {
      json world;
      if (!Call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", "tessaline"}}, sessionId_, &world)) {
        // A render that ran out of time or was stopped ends as such; a frame
        // of another process or one that has gone is left as it is.
        if (out_.status == RenderStatus::kTimedOut || out_.status == RenderStatus::kStopped) return false;
        out_.error.clear();
        out_.status = RenderStatus::kFailed;
        continue;
      }
      if (!Call("Runtime.callFunctionOn",
                {{"functionDeclaration", kInsertFunction},
                 {"executionContextId", world.value("executionContextId", 0)},
                 {"arguments",
                  json::array({{{"value", request_.insertAfterBegin}}, {{"value", request_.insertAfterEnd}}})}},
                sessionId_, nullptr))
        return false;
    }
    return true;
  }

  // The page printed and its stream read whole, within the byte and page
  // limits.
  bool Print(std::string& pdf) {
    Reach(RenderStage::kPrinting);
    json params = PrintParams(request_.print);
    // One page past the limit shows that the limit is passed.
    if (request_.maxPages > 0) params["pageRanges"] = "1-" + std::to_string(request_.maxPages + 1);
    json r;
    if (!Call("Page.printToPDF", params, sessionId_, &r)) return false;
    Reach(RenderStage::kPrinted);
    const std::string stream = r.value("stream", "");
    const bool ok = ReadStream(stream, pdf);
    c_.Post("IO.close", {{"handle", stream}}, sessionId_);
    if (ok && request_.maxPages > 0 && CountPrintedPages(pdf) > request_.maxPages) {
      out_.error = "the page prints to more than " + std::to_string(request_.maxPages) + " pages";
      return false;
    }
    return ok;
  }

  bool Save(const std::string& pdf) {
    fs::WriteOptions wo;
    wo.newFileMode = 0666;
    fs::AtomicFile file(request_.pdfPath, wo);
    return file.Open(&out_.error) && file.Write(pdf, &out_.error) && file.Commit(&out_.error);
  }

private:
  bool ReadStream(const std::string& stream, std::string& pdf) {
    for (;;) {
      json r;
      if (!Call("IO.read", {{"handle", stream}, {"size", 1 << 20}}, sessionId_, &r)) return false;
      std::string data = r.value("data", "");
      if (r.value("base64Encoded", false)) {
        auto decoded = text::Base64Decode(data);
        if (!decoded) {
          out_.error = "the browser sent a damaged print stream";
          return false;
        }
        data = std::move(*decoded);
      }
      pdf += data;
      if (request_.maxBytes > 0 && static_cast<int64_t>(pdf.size()) > request_.maxBytes) {
        out_.error = "the printed page exceeds " + std::to_string(request_.maxBytes) + " bytes";
        return false;
      }
      if (r.value("eof", false)) return true;
    }
  }

  bool CallUntil(Clock::time_point deadline, const std::string& method, const json& params, const std::string& session,
                 json* result) {
    bool timedOut = false, cancelled = false;
    const std::function<bool()> stopped = [this] { return Stopped(); };
    if (c_.Call(method, params, session, deadline, result, &out_.error, &timedOut, &stopped, &cancelled)) return true;
    out_.status = cancelled ? RenderStatus::kStopped : timedOut ? RenderStatus::kTimedOut : RenderStatus::kFailed;
    return false;
  }
  bool Call(const std::string& method, const json& params, const std::string& session, json* result) {
    return CallUntil(request_.deadline, method, params, session, result);
  }

  static inline std::atomic<uint64_t> renderCount_{0};
  std::shared_ptr<Connection> connection_;
  Connection& c_;
  const RenderRequest& request_;
  RenderResult& out_;
  std::shared_ptr<PageState> state_;
  const std::string browserHandler_;
  std::string contextId_, sessionId_;
  std::mutex budgetMutex_;
  std::condition_variable budgetChanged_;
  bool renderDone_ = false;
  std::atomic<bool> scriptsStopped_{false};
  std::thread budgetWatch_;
};

}  // namespace

RenderResult Browser::Render(const RenderRequest& request) {
  RenderResult out;
  const auto stopped = [&] { return request.stopRequested && request.stopRequested(); };
  // A render waiting for a Stop to end still ends at its stop or its deadline.
  std::shared_lock<std::shared_timed_mutex> lock(impl_->renders, std::defer_lock);
  while (!lock.try_lock_for(std::chrono::milliseconds(100))) {
    if (stopped()) break;
    if (Clock::now() >= request.deadline) {
      out.status = RenderStatus::kTimedOut;
      out.error = "the browser was busy until the deadline";
      return out;
    }
  }
  if (stopped()) {
    out.status = RenderStatus::kStopped;
    out.error = "stopped";
    return out;
  }
  const std::shared_ptr<Connection> connection = impl_->Ensure(&out.error);
  if (!connection) return out;
  std::string contextId;
  {
    RenderRun run(connection, request, out);
    run.Reach(RenderStage::kBrowserReady);
    std::string pdf;
    bool ok = run.OpenContext();
    if (ok) run.Reach(RenderStage::kContextReady);
    ok = ok && run.OpenSession();
    if (ok) {
      run.Reach(RenderStage::kSessionReady);
      run.StartScriptBudget();
      run.Reach(RenderStage::kNavigating);
    }
    ok = ok && run.Navigate();
    if (ok) run.Reach(RenderStage::kNavigated);
    ok = ok && run.AwaitLoad() && run.InsertHtml();
    if (ok) run.Reach(RenderStage::kLoaded);
    ok = ok && run.Print(pdf) && run.Save(pdf);
    if (ok) {
      run.Reach(RenderStage::kSpooled);
      out.status = RenderStatus::kOk;
    }
    run.EndScriptBudget();
    contextId = run.ContextId();
  }
  if (!contextId.empty()) impl_->Housekeep(connection, "Target.disposeBrowserContext", {{"browserContextId", contextId}});
  else if (out.status == RenderStatus::kTimedOut) impl_->Drop(connection);
  if (!connection->Alive()) impl_->Drop(connection);
  return out;
}

namespace {

// The host of an http or https address ("" when there is none); IPv6
// literals without their brackets.
std::string HostOf(const std::string& url) {
  const std::string lower = text::LowerCase(url);
  size_t at = lower.rfind("http://", 0) == 0 ? 7 : lower.rfind("https://", 0) == 0 ? 8 : std::string::npos;
  if (at == std::string::npos) return "";
  const size_t end = std::min(lower.find_first_of("/?#", at), lower.size());
  std::string authority = lower.substr(at, end - at);
  if (size_t user = authority.rfind('@'); user != std::string::npos) authority.erase(0, user + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::mutex sharedMutex;
std::function<BrowserOptions()> sharedOptions;
std::atomic<Browser*> sharedBrowser{nullptr};
}  // namespace

bool IsLocalNetworkAddress(const std::string& url) {
  std::string host = HostOf(url);
  while (!host.empty() && host.back() == '.') host.pop_back();  // "localhost." is localhost
  if (host.empty()) return true;
  // A name that does not resolve reaches nothing here either.
  return web_proxy::Resolve(host, 0).local;
}

void KillSharedBrowser() {
  if (Browser* b = sharedBrowser.load()) b->Kill();
}

void EndSharedBrowser() {
  if (Browser* b = sharedBrowser.load()) b->End();
}

void ConfigureSharedBrowser(std::function<BrowserOptions()> provider) {
  std::lock_guard<std::mutex> lock(sharedMutex);
  sharedOptions = std::move(provider);
}

Browser& SharedBrowser() {
  // Destroyed at exit, which ends the browser's group.
  static Browser browser([] {
    std::lock_guard<std::mutex> lock(sharedMutex);
    return sharedOptions ? sharedOptions() : BrowserOptions{};
  }());
  sharedBrowser = &browser;
  return browser;
}

}  // namespace platform::browser
