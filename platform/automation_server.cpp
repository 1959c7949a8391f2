#include "platform/automation_server.h"
#include "platform/automation_wire_internal.h"

#include <signal.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/peer.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace platform::automation {

namespace {

[[noreturn]] void Mismatch(const std::string& text, const char* wanted) {
  throw AutomationError("Type mismatch: \"" + text + "\" is not " + wanted);
}

}  // namespace

const Member* FindMember(const ClassTable& table, const std::string& name, size_t* index) {
  for (size_t i = 0; i < table.members.size(); ++i) {
    if (SameName(table.members[i].name, name)) {
      if (index) *index = i;
      return &table.members[i];
    }
  }
  return nullptr;
}

Variant CoerceTo(ValueType type, const Variant& value) {
  const auto* text = std::get_if<std::string>(&value.value);
  switch (type) {
    case ValueType::String:
      return Variant(value.AsString());
    case ValueType::Int: {
      if (!text) {
        const int64_t v = value.AsInt();
        if (v < INT32_MIN || v > INT32_MAX) throw AutomationError("Overflow: " + std::to_string(v));
        return Variant(int(v));
      }
      const std::string t = text::Trim(*text);
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(t.c_str(), &end, 10);
      if (t.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        Mismatch(*text, "an integer");
      return Variant(int(v));
    }
    case ValueType::Bool: {
      if (!text) return Variant(value.AsBool());
      const std::string t = text::LowerCase(text::Trim(*text));
      if (t == "true") return Variant(true);
      if (t == "false") return Variant(false);
      char* end = nullptr;
      const long long v = std::strtoll(t.c_str(), &end, 10);
      if (t.empty() || *end != '\0') Mismatch(*text, "a Boolean");
      return Variant(v != 0);
    }
    case ValueType::Double: {
      if (auto d = std::get_if<double>(&value.value)) return Variant(*d);
      if (!text) return Variant(double(value.AsInt()));
      const auto v = text::TryStrToFloat(text::Trim(*text));
      if (!v) Mismatch(*text, "a number");
      return Variant(*v);
    }
    case ValueType::Object:
      if (value.IsEmpty() || value.IsOmitted()) return Variant();
      return Variant(value.AsDispatch());
  }
  return value;
}

// ---- in process ----------------------------------------------------------------------

CallStep CallStep::Done(std::vector<Variant> results) {
  CallStep step;
  step.results_ = std::move(results);
  return step;
}

CallStep CallStep::ResumeAt(Clock::time_point at, std::function<CallStep()> next, std::function<CallStep()> left) {
  CallStep step;
  step.at_ = at;
  step.next_ = std::move(next);
  step.left_ = std::move(left);
  return step;
}

std::vector<Variant> RunToEnd(CallStep step) {
  while (step.Waiting()) {
    std::this_thread::sleep_until(step.At());
    step = step.Resume();
  }
  return step.TakeResults();
}

Variant TableDispatch::Run(const Member& member, size_t index, const std::vector<Variant>& args) {
  if (args.size() != member.arguments.size())
    throw AutomationError("Invalid number of parameters: " + member.name);
  std::vector<Variant> typed;
  typed.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) typed.push_back(CoerceTo(member.arguments[i].type, args[i]));
  std::vector<Variant> results = object_->Invoke(index, false, typed);
  if (results.empty()) return Variant();
  if (results.size() == 1) return std::move(results[0]);
  return Variant(Variant::List(std::move(results)));
}

Variant TableDispatch::Get(const std::string& name, const std::vector<Variant>& args) {
  size_t index = 0;
  const Member* m = FindMember(object_->Table(), name, &index);
  if (!m) throw AutomationError("Unknown name: " + name);
  if (m->kind == MemberKind::Property) {
    if (!args.empty()) throw AutomationError("Invalid number of parameters: " + name);
    auto r = object_->Invoke(index, false, {});
    return r.empty() ? Variant() : r[0];
  }
  return Run(*m, index, args);
}

void TableDispatch::Put(const std::string& name, const Variant& value) {
  size_t index = 0;
  const Member* m = FindMember(object_->Table(), name, &index);
  if (!m || m->kind != MemberKind::Property || !m->writable)
    throw AutomationError("Property is read-only or unknown: " + name);
  object_->Invoke(index, true, {CoerceTo(m->results.at(0).type, value)});
}

Variant TableDispatch::Call(const std::string& name, const std::vector<Variant>& args) { return Get(name, args); }

bool TableDispatch::IsWritableProperty(const std::string& name) {
  const Member* m = FindMember(object_->Table(), name);
  return m && m->kind == MemberKind::Property && m->writable;
}

// ---- on the bus ----------------------------------------------------------------------

namespace {

constexpr const char* kFactoryPath = "/";

// Answers the call with an error; a caller that left meanwhile is no failure.
void ReplyError(const sdbus::MethodCall& call, const std::string& name, const std::string& message) {
  try {
    call.createErrorReply(sdbus::Error(name, message)).send();
  } catch (...) {
  }
}

std::string Signature(const std::vector<Parameter>& params) {
  std::string s;
  for (const Parameter& p : params) s += char(p.type);
  return s;
}

std::vector<std::string> Names(const std::vector<Parameter>& params) {
  std::vector<std::string> names;
  for (const Parameter& p : params) names.push_back(p.name);
  return names;
}

// Runs the calls of every object on at most `threads` threads, started as
// calls wait for one. The calls of one object run one at a time, in order;
// the objects ready to run are taken by their clients in turn, so that a
// client with many ready objects gets no more turns than one with a single
// one. A job that waits leaves the rest of it with a time: its object keeps
// its place (its later calls wait behind it) but no thread until the time
// has come.
class CallPool {
public:
  using Clock = std::chrono::steady_clock;
  // What is left of a job: nothing, or `job`, to run at `at`; `left` is run
  // in its place, by whoever the pool hands it to, when the queue is
  // cancelled before the rest has run.
  struct Rest {
    Clock::time_point at;
    std::function<Rest()> job;
    std::function<Rest()> left;
  };
  using Job = std::function<Rest()>;
  // One object's calls.
  struct Queue {
    explicit Queue(std::string client) : client(std::move(client)) {}
    const std::string client;  // whose turn it takes
    std::deque<Job> jobs;
    Job left;                // of the first job, while it waits
    bool active = false;     // ready, running or waiting
    bool running = false;    // a thread runs its first job
    bool cancelled = false;  // what is left of it is never run
  };

  // adopt takes the left jobs of cancelled queues (called with no lock held).
  CallPool(int threads, std::function<void(Job)> adopt)
      : max_(size_t(std::max(1, threads))), adopt_(std::move(adopt)) {}
  ~CallPool() { Stop(); }

  // False once the pool is stopping or the queue cancelled: the job is not
  // taken.
  bool Post(const std::shared_ptr<Queue>& queue, Job job) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_ || queue->cancelled) return false;
    queue->jobs.push_back(std::move(job));
    if (!queue->active) {
      queue->active = true;
      ++active_;
      MakeReady(queue);
    }
    return true;
  }
  bool Busy(const std::shared_ptr<Queue>& queue) {
    std::lock_guard<std::mutex> lock(mu_);
    return queue->active;
  }
  // Nothing of the queue runs any more: what waits for a thread or for its
  // time is dropped here (with no lock held), then the left job of a job
  // that waits is adopted; a job running now has what is left of it dropped
  // (and its left job adopted) when it returns.
  void Cancel(const std::shared_ptr<Queue>& queue) {
    std::vector<Job> dropped;
    Job left;
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue->cancelled = true;
      if (!queue->active || queue->running) return;
      if (!Unwait(queue)) Unready(queue);
      left = std::move(queue->left);
      dropped = TakeAll(*queue);
    }
    dropped.clear();
    if (left) adopt_(std::move(left));
  }
  // Ends every queue at once, what waits dropped as by Cancel; the jobs
  // running now are let finish (what they leave is dropped), then the
  // threads end.
  void Stop() {
    std::vector<std::thread> threads;
    std::thread timer;
    std::vector<Job> dropped;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
      for (auto& [at, queue] : waiting_) Take(TakeAll(*queue), dropped);
      waiting_.clear();
      for (auto& [client, line] : lines_)
        for (auto& queue : line) Take(TakeAll(*queue), dropped);
      lines_.clear();
      turns_.clear();
      ready_ = 0;
    }
    dropped.clear();
    {
      std::unique_lock<std::mutex> lock(mu_);
      drained_.wait(lock, [this] { return active_ == 0; });
      quit_ = true;
      threads.swap(threads_);
      timer.swap(timer_);
      cv_.notify_all();
      timerCv_.notify_all();
    }
    for (std::thread& t : threads) t.join();
    if (timer.joinable()) timer.join();
  }

private:
  static void Take(std::vector<Job> from, std::vector<Job>& into) {
    for (Job& job : from) into.push_back(std::move(job));
  }
  // The queue's jobs (and a left job not taken), handed back (mu_ held).
  static std::vector<Job> TakeJobs(Queue& queue) {
    std::vector<Job> jobs(std::make_move_iterator(queue.jobs.begin()), std::make_move_iterator(queue.jobs.end()));
    queue.jobs.clear();
    if (queue.left) jobs.push_back(std::move(queue.left));
    queue.left = nullptr;
    queue.cancelled = true;
    return jobs;
  }
  // The queue is no longer active (mu_ held).
  void Deactivate(Queue& queue) {
    if (!queue.active) return;
    queue.active = false;
    if (--active_ == 0) drained_.notify_all();
  }
  std::vector<Job> TakeAll(Queue& queue) {
    std::vector<Job> jobs = TakeJobs(queue);
    Deactivate(queue);
    return jobs;
  }
  // Takes the queue out of the waits, or out of the ready lines (mu_ held).
  bool Unwait(const std::shared_ptr<Queue>& queue) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (it->second == queue) {
        waiting_.erase(it);
        return true;
      }
    return false;
  }
  void Unready(const std::shared_ptr<Queue>& queue) {
    auto line = lines_.find(queue->client);
    if (line == lines_.end()) return;
    auto& queues = line->second;
    if (std::erase(queues, queue) > 0) --ready_;
    if (queues.empty()) {
      lines_.erase(line);
      std::erase(turns_, queue->client);
    }
  }
  // mu_ held.
  void MakeReady(const std::shared_ptr<Queue>& queue) {
    auto [line, fresh] = lines_.try_emplace(queue->client);
    if (fresh) turns_.push_back(queue->client);
    line->second.push_back(queue);
    ++ready_;
    if (ready_ > idle_ && threads_.size() < max_) threads_.emplace_back([this] { Loop(); });
    else cv_.notify_one();
  }
  // The next client's first ready object (mu_ held, something ready).
  std::shared_ptr<Queue> TakeReady() {
    const std::string client = std::move(turns_.front());
    turns_.pop_front();
    auto line = lines_.find(client);
    std::shared_ptr<Queue> queue = std::move(line->second.front());
    line->second.pop_front();
    if (line->second.empty()) lines_.erase(line);
    else turns_.push_back(client);  // behind the other clients
    --ready_;
    return queue;
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return quit_ || ready_ > 0; });
      --idle_;
      if (ready_ == 0) return;
      std::shared_ptr<Queue> queue = TakeReady();
      Job job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
      Job stale = std::move(queue->left);  // the job runs on: its rest names its own
      queue->left = nullptr;
      queue->running = true;
      lock.unlock();
      stale = nullptr;
      Rest rest;
      try {
        rest = job();
      } catch (...) {
        rest = {};  // the jobs answer their own failures; nothing is left to run
      }
      job = nullptr;
      lock.lock();
      if (queue->cancelled || stop_) {
        // Each call left ends (answers, frees its place) before its object
        // counts as idle, and before what it left to do is adopted.
        std::vector<Job> dropped = TakeJobs(*queue);
        if (rest.job) dropped.push_back(std::move(rest.job));
        Job left = stop_ ? nullptr : std::move(rest.left);
        rest.left = nullptr;
        lock.unlock();
        dropped.clear();
        if (left) adopt_(std::move(left));
        lock.lock();
        queue->running = false;
        Deactivate(*queue);
        continue;
      }
      queue->running = false;
      if (rest.job) {
        queue->jobs.push_front(std::move(rest.job));
        queue->left = std::move(rest.left);
        Wait(rest.at, std::move(queue));
      } else if (queue->jobs.empty()) {
        queue->active = false;
        if (--active_ == 0) drained_.notify_all();
      } else {
        MakeReady(queue);
      }
    }
  }

  // The queue's first job runs at `at` (mu_ held).
  void Wait(Clock::time_point at, std::shared_ptr<Queue> queue) {
    const bool earliest = waiting_.empty() || at < waiting_.begin()->first;
    waiting_.emplace(at, std::move(queue));
    if (!timer_.joinable()) timer_ = std::thread([this] { Time(); });
    else if (earliest) timerCv_.notify_one();
  }

  // Hands the waiting queues whose time has come back to the threads.
  void Time() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      // The time is copied: the wait it belongs to may be cancelled meanwhile.
      if (waiting_.empty()) timerCv_.wait(lock);
      else timerCv_.wait_until(lock, Clock::time_point(waiting_.begin()->first));
      const auto now = Clock::now();
      while (!waiting_.empty() && waiting_.begin()->first <= now) {
        MakeReady(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
      }
    }
  }

  const size_t max_;
  const std::function<void(Job)> adopt_;
  std::mutex mu_;
  std::condition_variable cv_;       // the threads: a queue is ready, or the end
  std::condition_variable timerCv_;  // the timer: an earlier wait, or the end
  std::condition_variable drained_;  // Stop: nothing is active
  // Ready objects by client, and the clients in the order of their turns.
  std::map<std::string, std::deque<std::shared_ptr<Queue>>> lines_;
  std::deque<std::string> turns_;
  std::multimap<Clock::time_point, std::shared_ptr<Queue>> waiting_;
  std::vector<std::thread> threads_;
  std::thread timer_;
  size_t ready_ = 0;   // queues in lines_
  size_t idle_ = 0;    // threads waiting for a ready queue
  size_t active_ = 0;  // queues ready, running or waiting
  bool stop_ = false;  // no new jobs
  bool quit_ = false;  // the threads end
};

// A call refused because the client reached one of its limits.
class LimitReached : public std::runtime_error {
public:
  LimitReached(std::string limit, const std::string& message) : std::runtime_error(message), limit(std::move(limit)) {}
  std::string limit;  // the last part of the error's name
};

[[noreturn]] void ThrowArgumentLimit(int bytes) {
  throw LimitReached("ArgumentBytes", "Limit reached: AutomationArgumentBytes allows " + std::to_string(bytes) +
                                          " bytes of arguments in one call");
}

// A value of the call, text counted against what the call's arguments may
// still take (checked before it is copied out of the message).
Variant ReadBounded(sdbus::Message& msg, ValueType type, size_t& budget, int limit) {
  if (type != ValueType::String) return wire::Read(msg, type);
  char* text = nullptr;
  msg >> text;
  const size_t size = text ? std::strlen(text) : 0;
  if (size > budget) ThrowArgumentLimit(limit);
  budget -= size;
  return Variant(std::string(text ? text : "", size));
}

// The steps of a call whose client has left: nobody is answered.
CallPool::Rest TakeLeftSteps(const std::function<CallStep()>& step) {
  CallStep next = step();
  if (!next.Waiting()) return {};
  const auto at = next.At();
  return {at, [next = std::move(next)] { return TakeLeftSteps([&] { return next.Resume(); }); }, {}};
}

class Server {
public:
  explicit Server(const LocalServerOptions& options)
      : options_(options), pool_(options.limits.threads, [this](CallPool::Job left) { Adopt(std::move(left)); }) {}
  int Run();

private:
  struct Entry {
    std::shared_ptr<ServedObject> impl;
    std::string owner;
    std::string process;  // the owner's, as the server tells processes apart
    std::string path;
    std::unique_ptr<sdbus::IObject> bus;
    std::shared_ptr<CallPool::Queue> calls;
    bool dead = false;
    // Its calls in the server counted as waiting for their time, and as
    // waiting for a result (mu_).
    int waitingForTime = 0;
    int waitingForResult = 0;
  };
  // What a connection holds of the server.
  struct Client {
    std::string process;  // once known
    int objects = 0;
    int calls = 0;
    int waits = 0;  // calls of waiting methods, counted apart
  };
  // Calls in the server and the bytes of their text arguments.
  struct Held {
    int calls = 0;
    size_t bytes = 0;
  };
  // One method call from its arrival to its answer: counted against its
  // client's limits and the server's while it lasts. A call ended before its
  // answer (its client left, the server ends) answers with an error.
  struct CallSlot {
    CallSlot(Server& server, std::shared_ptr<Entry> entry, size_t bytes, Waits waits, sdbus::MethodCall call)
        : server(server), entry(std::move(entry)), bytes(bytes), waits(waits), call(std::move(call)) {}
    ~CallSlot();
    CallSlot(const CallSlot&) = delete;
    CallSlot& operator=(const CallSlot&) = delete;
    Server& server;
    const std::shared_ptr<Entry> entry;  // whose call it is
    const size_t bytes;  // its text arguments
    const Waits waits;   // how it is counted: as an ordinary call, or apart
    const sdbus::MethodCall call;
    bool answered = false;
  };

  std::string ErrorName() const { return options_.busName + ".Error"; }
  std::shared_ptr<Entry> Find(const std::string& path);
  std::string Publish(std::shared_ptr<ServedObject> impl, const std::string& owner, const std::string& process);
  void Retire(const std::shared_ptr<Entry>& e);
  void OnCreate(sdbus::MethodCall call);
  void OnRelease(sdbus::MethodCall call);
  void OnMethod(const std::string& path, size_t index, sdbus::MethodCall call);
  // Takes the call's next step: its answer, or what is left after its wait.
  CallPool::Rest Continue(const std::shared_ptr<Entry>& e, size_t index, const std::shared_ptr<CallSlot>& slot,
                          const std::function<CallStep()>& step);
  void Reply(const std::shared_ptr<Entry>& e, size_t index, const sdbus::MethodCall& call, std::vector<Variant> results);
  void OnOwnerGone(const std::string& name);
  // Goes on with what a departed client's call left to do, in a queue of
  // its own, counted apart from the clients' calls.
  void Adopt(CallPool::Job left);
  CallPool::Job Orphaned(const std::shared_ptr<void>& count, CallPool::Job job);
  bool CallerAccepted(const sdbus::Message& msg);
  // The process the caller's connection belongs to, as a key of processes_.
  std::string CallerProcess(const sdbus::Message& msg);
  void Reap();
  // Counts a call of the object against its client's limits and the
  // server's: those of waiting calls for a call of a waiting method, or one
  // that waits behind such a call of its object; throws LimitReached (the
  // call is then left to its caller).
  std::shared_ptr<CallSlot> BeginCall(const std::shared_ptr<Entry>& e, size_t bytes, Waits member,
                                      sdbus::MethodCall& call);
  void EndCall(Entry& e, size_t bytes, Waits waits);
  Held& HeldOfAll(Waits waits);  // mu_ held
  // The bytes of text arguments one process's waiting calls may hold.
  size_t ProcessWaitBytes() const;
  void ForgetIdleClient(const std::string& owner);  // mu_ held
  void ReplyFailure(const sdbus::MethodCall& call, const std::exception& ex);

  const LocalServerOptions& options_;
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> factory_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Entry>> objects_;
  std::vector<std::shared_ptr<Entry>> retired_;
  std::map<std::string, Client> clients_;
  // The calls of all clients: the ordinary ones, those that wait for their
  // time and those that wait for a result, each kind apart.
  Held calls_, waitsForTime_, waitsForResult_;
  // The waiting calls of each process with one in the server.
  std::map<std::string, Held> processes_;
  int orphans_ = 0;       // clean-ups of departed clients' calls going on
  CallPool pool_;
  uint64_t next_ = 1;
  std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
  std::atomic<bool> busLost_{false};
};

std::shared_ptr<Server::Entry> Server::Find(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = objects_.find(path);
  return it == objects_.end() ? nullptr : it->second;
}

bool Server::CallerAccepted(const sdbus::Message& msg) {
  try {
    return peer::PeerAccepted(msg.getCredsUid(), msg.getCredsGid(), options_.group);
  } catch (const std::exception&) {
    return false;  // a caller that cannot be identified is refused
  }
}

std::string Server::CallerProcess(const sdbus::Message& msg) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = clients_.find(msg.getSender());
    if (it != clients_.end() && !it->second.process.empty()) return it->second.process;
  }
  try {
    return "process " + std::to_string(msg.getCredsPid());
  } catch (const std::exception&) {
    // A connection the bus cannot place counts as a process of its own.
    return "connection " + msg.getSender();
  }
}

void Server::ForgetIdleClient(const std::string& owner) {
  auto it = clients_.find(owner);
  if (it != clients_.end() && it->second.objects <= 0 && it->second.calls <= 0 && it->second.waits <= 0)
    clients_.erase(it);
}

size_t Server::ProcessWaitBytes() const {
  const ServerLimits& limits = options_.limits;
  if (limits.waitsPerProcess >= limits.waits) return size_t(limits.callBytes);
  return size_t(uint64_t(limits.callBytes) * uint64_t(limits.waitsPerProcess) / uint64_t(limits.waits));
}

Server::Held& Server::HeldOfAll(Waits waits) {
  switch (waits) {
    case Waits::Never: break;
    case Waits::ForTime: return waitsForTime_;
    case Waits::ForResult: return waitsForResult_;
  }
  return calls_;
}

std::shared_ptr<Server::CallSlot> Server::BeginCall(const std::shared_ptr<Entry>& e, size_t bytes, Waits member,
                                                    sdbus::MethodCall& call) {
  const ServerLimits& limits = options_.limits;
  const std::string& owner = e->owner;
  Waits waits = member;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Client& c = clients_[owner];
    const auto refuse = [&](const char* limit, const std::string& message) {
      ForgetIdleClient(owner);
      throw LimitReached(limit, "Limit reached: " + message);
    };
    // Calls that wait and the others never share a place: however many
    // wait, and however long, an ordinary call of another object finds the
    // places it needs. A call queued behind a waiting one of its object
    // waits as long, and counts so.
    if (waits == Waits::Never)
      waits = e->waitingForTime > 0 ? Waits::ForTime : e->waitingForResult > 0 ? Waits::ForResult : Waits::Never;
    Held& all = HeldOfAll(waits);
    if (waits == Waits::Never) {
      if (c.calls >= limits.callsPerClient)
        refuse("CallsPerClient", "AutomationCallsPerClient allows " + std::to_string(limits.callsPerClient) +
                                     " calls of one client at once");
      if (all.calls >= limits.calls)
        refuse("Calls", "AutomationCalls allows " + std::to_string(limits.calls) + " calls of all clients at once");
      if (all.bytes + bytes > size_t(limits.callBytes))
        refuse("CallBytes", "AutomationCallBytes allows " + std::to_string(limits.callBytes) +
                                " bytes of arguments in the calls of all clients at once");
      ++c.calls;
    } else {
      // One program may open any number of connections: its waiting calls
      // together stay below what all clients may hold, and the sleeps of
      // all clients never take the places of the calls waiting for a
      // result, nor these the sleeps'.
      const auto process = processes_.find(e->process);
      const Held mine = process == processes_.end() ? Held{} : process->second;
      const bool forTime = waits == Waits::ForTime;
      if (c.waits >= limits.waitsPerClient)
        refuse("WaitsPerClient", "AutomationWaitsPerClient allows " + std::to_string(limits.waitsPerClient) +
                                     " waiting calls of one client at once");
      if (mine.calls >= limits.waitsPerProcess)
        refuse("WaitsPerProcess", "AutomationWaitsPerProcess allows " + std::to_string(limits.waitsPerProcess) +
                                      " waiting calls of one process at once");
      if (all.calls >= limits.waits)
        refuse("Waits", "AutomationWaits allows " + std::to_string(limits.waits) + " calls of all clients at once " +
                            (forTime ? "waiting for their time" : "waiting for a result"));
      if (all.bytes + bytes > size_t(limits.callBytes))
        refuse("CallBytes", "AutomationCallBytes allows " + std::to_string(limits.callBytes) +
                                " bytes of arguments in the calls of all clients " +
                                (forTime ? "waiting for their time" : "waiting for a result") + " at once");
      if (mine.bytes + bytes > ProcessWaitBytes())
        refuse("CallBytes", "AutomationCallBytes allows one process " + std::to_string(ProcessWaitBytes()) +
                                " bytes of arguments in its waiting calls at once (the share of " +
                                std::to_string(limits.callBytes) +
                                " that AutomationWaitsPerProcess is of AutomationWaits)");
      ++c.waits;
      Held& held = processes_[e->process];
      ++held.calls;
      held.bytes += bytes;
      ++(forTime ? e->waitingForTime : e->waitingForResult);
    }
    ++all.calls;
    all.bytes += bytes;
  }
  return std::make_shared<CallSlot>(*this, e, bytes, waits, std::move(call));
}

void Server::EndCall(Entry& e, size_t bytes, Waits waits) {
  std::lock_guard<std::mutex> lock(mu_);
  Client& c = clients_[e.owner];
  Held& all = HeldOfAll(waits);
  --all.calls;
  all.bytes -= bytes;
  if (waits == Waits::Never) {
    --c.calls;
  } else {
    --c.waits;
    --(waits == Waits::ForTime ? e.waitingForTime : e.waitingForResult);
    auto process = processes_.find(e.process);
    if (process != processes_.end()) {
      --process->second.calls;
      process->second.bytes -= bytes;
      if (process->second.calls <= 0) processes_.erase(process);
    }
  }
  ForgetIdleClient(e.owner);
}

Server::CallSlot::~CallSlot() {
  if (!answered)
    ReplyError(call, server.ErrorName(), "The call was ended before its answer: its client left or the server is ending");
  server.EndCall(*entry, bytes, waits);
}

void Server::ReplyFailure(const sdbus::MethodCall& call, const std::exception& ex) {
  if (const auto* limit = dynamic_cast<const LimitReached*>(&ex)) ReplyError(call, ErrorName() + "." + limit->limit, ex.what());
  else ReplyError(call, ErrorName(), ex.what());
}

std::string Server::Publish(std::shared_ptr<ServedObject> impl, const std::string& owner, const std::string& process) {
  auto e = std::make_shared<Entry>();
  e->impl = std::move(impl);
  e->owner = owner;
  e->process = process;
  e->calls = std::make_shared<CallPool::Queue>(owner);
  {
    // Counted before anything is made for it: a refused object costs nothing.
    std::lock_guard<std::mutex> lock(mu_);
    Client& c = clients_[owner];
    if (c.process.empty()) c.process = process;
    if (c.objects >= options_.limits.objectsPerClient) {
      ForgetIdleClient(owner);
      throw LimitReached("ObjectsPerClient", "Limit reached: AutomationObjectsPerClient allows " +
                                                 std::to_string(options_.limits.objectsPerClient) +
                                                 " objects of one client at once");
    }
    ++c.objects;
    e->path = "/objects/" + std::to_string(next_++);
  }
  struct Uncount {
    Server* server;
    const std::string& owner;
    bool armed = true;
    ~Uncount() {
      if (!armed) return;
      std::lock_guard<std::mutex> lock(server->mu_);
      --server->clients_[owner].objects;
      server->ForgetIdleClient(owner);
    }
  } uncount{this, owner};
  const ClassTable& table = e->impl->Table();
  auto object = sdbus::createObject(*conn_, e->path);
  const std::string path = e->path;
  std::weak_ptr<Entry> weak = e;
  for (size_t i = 0; i < table.members.size(); ++i) {
    const Member& m = table.members[i];
    if (m.kind == MemberKind::Method) {
      object->registerMethod(table.progID, m.name, Signature(m.arguments), Names(m.arguments), Signature(m.results),
                             Names(m.results), [this, path, i](sdbus::MethodCall call) { OnMethod(path, i, std::move(call)); });
      continue;
    }
    const std::string sig(1, char(m.results.at(0).type));
    // The reply being built goes to the caller: its destination names it.
    auto getter = [this, weak, i](sdbus::PropertyGetReply& reply) {
      auto e = weak.lock();
      if (!e || e->dead || reply.getDestination() != e->owner)
        throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "The object belongs to another client");
      try {
        const Member& member = e->impl->Table().members[i];
        auto r = e->impl->Invoke(i, false, {});
        wire::Write(reply, member.results.at(0).type, r.empty() ? Variant() : r[0]);
      } catch (const sdbus::Error&) {
        throw;
      } catch (const std::exception& ex) {
        throw sdbus::Error(ErrorName(), ex.what());
      } catch (...) {
        throw sdbus::Error(ErrorName(), "Unknown failure");
      }
    };
    if (!m.writable) {
      object->registerProperty(table.progID, m.name, sig, getter);
      continue;
    }
    // The value arrives in the caller's own message.
    auto setter = [this, weak, i](sdbus::PropertySetCall& call) {
      auto e = weak.lock();
      if (!e || e->dead || call.getSender() != e->owner)
        throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "The object belongs to another client");
      try {
        const Member& member = e->impl->Table().members[i];
        size_t budget = size_t(options_.limits.argumentBytes);
        e->impl->Invoke(i, true, {ReadBounded(call, member.results.at(0).type, budget, options_.limits.argumentBytes)});
      } catch (const sdbus::Error&) {
        throw;
      } catch (const LimitReached& ex) {
        throw sdbus::Error(ErrorName() + "." + ex.limit, ex.what());
      } catch (const std::exception& ex) {
        throw sdbus::Error(ErrorName(), ex.what());
      } catch (...) {
        throw sdbus::Error(ErrorName(), "Unknown failure");
      }
    };
    object->registerProperty(table.progID, m.name, sig, getter, setter);
  }
  object->finishRegistration();
  e->bus = std::move(object);
  std::lock_guard<std::mutex> lock(mu_);
  uncount.armed = false;
  objects_[path] = e;
  lastActivity_ = std::chrono::steady_clock::now();
  return path;
}

// The object leaves the bus's view at once; its thread and bus entry are
// ended by the main thread once its running call has answered, never here:
// the bus thread must not wait for a call whose reply needs the bus.
void Server::Retire(const std::shared_ptr<Entry>& e) {
  std::lock_guard<std::mutex> lock(mu_);
  if (e->dead) return;
  e->dead = true;
  objects_.erase(e->path);
  --clients_[e->owner].objects;
  ForgetIdleClient(e->owner);
  retired_.push_back(e);
  lastActivity_ = std::chrono::steady_clock::now();
  cv_.notify_all();
}

void Server::OnCreate(sdbus::MethodCall call) {
  try {
    std::string progID;
    call >> progID;
    if (!CallerAccepted(call)) {
      log::Error("Automation: object creation refused for " + call.getSender() + ": not the same user, root or the installation's group");
      ReplyError(call, "org.freedesktop.DBus.Error.AccessDenied",
                 "Access denied: only the same user, root or the installation's group");
      return;
    }
    ObjectFactory factory;
    for (const auto& [id, f] : options_.classes)
      if (SameName(id, progID)) factory = f;
    if (!factory) {
      ReplyError(call, ErrorName(), "Invalid class string: " + progID);
      return;
    }
    const std::string path = Publish(factory(), call.getSender(), CallerProcess(call));
    auto reply = call.createReply();
    reply << sdbus::ObjectPath(path);
    reply.send();
  } catch (const std::exception& ex) {
    ReplyFailure(call, ex);
  } catch (...) {
    ReplyError(call, ErrorName(), "Unknown failure");
  }
}

void Server::OnRelease(sdbus::MethodCall call) {
  try {
    sdbus::ObjectPath path;
    call >> path;
    auto e = Find(path);
    if (e && e->owner == call.getSender()) Retire(e);
    call.createReply().send();
  } catch (const std::exception& ex) {
    ReplyFailure(call, ex);
  } catch (...) {
    ReplyError(call, ErrorName(), "Unknown failure");
  }
}

void Server::OnMethod(const std::string& path, size_t index, sdbus::MethodCall call) {
  try {
    auto e = Find(path);
    if (!e) {
      ReplyError(call, "org.freedesktop.DBus.Error.UnknownObject", "The object was released");
      return;
    }
    if (call.getSender() != e->owner) {
      ReplyError(call, "org.freedesktop.DBus.Error.AccessDenied", "The object belongs to another client");
      return;
    }
    const Member& m = e->impl->Table().members[index];
    std::vector<Variant> args;
    size_t budget = size_t(options_.limits.argumentBytes);
    for (const Parameter& p : m.arguments) {
      Variant v = ReadBounded(call, p.type, budget, options_.limits.argumentBytes);
      if (p.type == ValueType::Object) {
        const std::string target = v.AsString();
        auto other = target == "/" ? nullptr : Find(target);
        if (other && other->owner == e->owner) v = Variant(std::shared_ptr<Dispatch>(std::make_shared<TableDispatch>(other->impl)));
        else v = Variant();
      }
      args.push_back(std::move(v));
    }
    auto slot = BeginCall(e, size_t(options_.limits.argumentBytes) - budget, m.waits, call);
    // A call the pool no longer takes answers that the server is ending.
    pool_.Post(e->calls, [this, e, index, slot, args = std::move(args)] {
      return Continue(e, index, slot, [&] { return e->impl->Begin(index, args); });
    });
  } catch (const std::exception& ex) {
    ReplyFailure(call, ex);
  } catch (...) {
    ReplyError(call, ErrorName(), "Unknown failure");
  }
}

// The call is counted until what is left of it is dropped: after its last
// step has answered, or unanswered when it is ended.
CallPool::Rest Server::Continue(const std::shared_ptr<Entry>& e, size_t index, const std::shared_ptr<CallSlot>& slot,
                                const std::function<CallStep()>& step) {
  try {
    CallStep next = step();
    if (next.Waiting()) {
      const auto at = next.At();
      // What is left for a departed client holds neither the object nor the
      // call's place.
      CallPool::Job left;
      if (next.LeftStep()) left = [step = next.LeftStep()] { return TakeLeftSteps(step); };
      return {at,
              [this, e, index, slot, next = std::move(next)] {
                return Continue(e, index, slot, [&] { return next.Resume(); });
              },
              std::move(left)};
    }
    Reply(e, index, slot->call, next.TakeResults());
  } catch (const std::exception& ex) {
    ReplyFailure(slot->call, ex);
  } catch (...) {
    ReplyError(slot->call, ErrorName(), "Unknown failure");
  }
  slot->answered = true;
  return {};
}

void Server::Reply(const std::shared_ptr<Entry>& e, size_t index, const sdbus::MethodCall& call, std::vector<Variant> results) {
  const Member& m = e->impl->Table().members[index];
  if (results.size() != m.results.size()) throw AutomationError("Wrong number of results: " + m.name);
  auto reply = call.createReply();
  for (size_t i = 0; i < results.size(); ++i) {
    std::string path = "/";
    if (m.results[i].type == ValueType::Object && !results[i].IsEmpty()) {
      auto table = std::dynamic_pointer_cast<TableDispatch>(results[i].AsDispatch());
      if (!table) throw AutomationError("Only objects of this server can be returned");
      path = Publish(table->Object(), e->owner, e->process);
    }
    wire::Write(reply, m.results[i].type, results[i], path);
  }
  reply.send();
}

// A client that left the bus waits for nothing: its objects go, and so do
// the calls they hold that wait (for a thread or for their time), at once.
// A call running now ends with its present step. What a call handed to
// others (a document given to the converter) stays theirs.
void Server::OnOwnerGone(const std::string& name) {
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [path, e] : objects_)
      if (e->owner == name) gone.push_back(e);
  }
  for (const auto& e : gone) {
    // The calls handed back end here, no lock held, before the object goes.
    pool_.Cancel(e->calls);
    Retire(e);
  }
}

void Server::Adopt(CallPool::Job left) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (orphans_ < options_.limits.calls) {
      ++orphans_;
      taken = true;
    }
  }
  if (!taken) {
    log::Error("Automation: the clean-up of a call whose client left is dropped: AutomationCalls allows " +
               std::to_string(options_.limits.calls) + " at once");
    return;
  }
  // Counted until the last of its steps is dropped, however that comes.
  const std::shared_ptr<void> count(nullptr, [this](void*) {
    std::lock_guard<std::mutex> lock(mu_);
    --orphans_;
    lastActivity_ = std::chrono::steady_clock::now();
  });
  // No client waits for it: it takes its turns with the other clean-ups.
  pool_.Post(std::make_shared<CallPool::Queue>(std::string()), Orphaned(count, std::move(left)));
}

CallPool::Job Server::Orphaned(const std::shared_ptr<void>& count, CallPool::Job job) {
  return [this, count, job = std::move(job)] {
    CallPool::Rest rest = job();
    rest.left = nullptr;
    if (rest.job) rest.job = Orphaned(count, std::move(rest.job));
    return rest;
  };
}

// Ends retired objects whose calls have answered (main thread only).
void Server::Reap() {
  std::vector<std::shared_ptr<Entry>> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (!pool_.Busy((*it)->calls)) {
        done.push_back(*it);
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& e : done) e->bus.reset();
}

int Server::Run() {
  try {
    std::string address = options_.address;
    if (address.empty() && StartedByBus()) {
      if (const char* a = std::getenv("DBUS_STARTER_ADDRESS")) address = a;
    }
    conn_ = address.empty() ? sdbus::createSessionBusConnection() : sdbus::createSessionBusConnectionWithAddress(address);
    factory_ = sdbus::createObject(*conn_, kFactoryPath);
    const std::string factoryInterface = options_.busName + ".Factory";
    factory_->registerMethod(factoryInterface, "Create", "s", {"progID"}, "o", {"object"},
                             [this](sdbus::MethodCall call) { OnCreate(std::move(call)); });
    factory_->registerMethod(factoryInterface, "Release", "o", {"object"}, "", {},
                             [this](sdbus::MethodCall call) { OnRelease(std::move(call)); });
    factory_->finishRegistration();
    conn_->addMatch(
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'",
        [this](sdbus::Message& msg) {
          try {
            std::string name, oldOwner, newOwner;
            msg >> name >> oldOwner >> newOwner;
            if (newOwner.empty() && !name.empty() && name[0] == ':') OnOwnerGone(name);
          } catch (...) {
          }
        },
        sdbus::floating_slot);
    conn_->requestName(options_.busName);
  } catch (const std::exception& ex) {
    log::Error("Automation server " + options_.busName + ": " + ex.what());
    return 1;
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::thread loop([this] {
    try {
      conn_->enterEventLoop();
    } catch (const std::exception& ex) {
      log::Error("Automation server " + options_.busName + ": the bus connection was lost: " + ex.what());
      busLost_ = true;
      cv_.notify_all();
    }
  });

  const bool activated = StartedByBus();
  int result = 0;
  for (;;) {
    timespec wait{0, 200 * 1000 * 1000};
    if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) break;
    if (busLost_) {
      result = 1;
      break;
    }
    Reap();
    if (activated) {
      std::lock_guard<std::mutex> lock(mu_);
      if (objects_.empty() && retired_.empty() && orphans_ == 0 &&
          std::chrono::steady_clock::now() - lastActivity_ > std::chrono::seconds(options_.idleSeconds))
        break;
    }
  }
  if (!busLost_) {
    try {
      conn_->releaseName(options_.busName);
    } catch (...) {
    }
  }
  // Calls still running answer before the objects go.
  std::vector<std::shared_ptr<Entry>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [path, e] : objects_) all.push_back(e);
    for (auto& e : retired_) all.push_back(e);
    objects_.clear();
    retired_.clear();
  }
  pool_.Stop();
  conn_->leaveEventLoop();
  loop.join();
  for (auto& e : all) e->bus.reset();
  factory_.reset();
  return result;
}

}  // namespace

bool StartedByBus() { return std::getenv("DBUS_STARTER_BUS_TYPE") != nullptr; }

ServerLimits ReadServerLimits() {
  ServerLimits limits;
  const registry::TRegistry hive(registry::Hive::LocalMachine);
  const auto read = [&](std::string_view name, int& limit) {
    if (const auto v = hive.ReadInteger("SOFTWARE\\Varnel\\Tessaline", name); v && *v > 0) limit = *v;
  };
  read("AutomationObjectsPerClient", limits.objectsPerClient);
  read("AutomationCallsPerClient", limits.callsPerClient);
  read("AutomationThreads", limits.threads);
  read("AutomationArgumentBytes", limits.argumentBytes);
  read("AutomationCalls", limits.calls);
  read("AutomationCallBytes", limits.callBytes);
  read("AutomationWaitsPerClient", limits.waitsPerClient);
  read("AutomationWaitsPerProcess", limits.waitsPerProcess);
  read("AutomationWaits", limits.waits);
  return limits;
}

int RunLocalServer(const LocalServerOptions& options) {
  Server server(options);
  return server.Run();
}

// ---- registration ----------------------------------------------------------------------

namespace {

std::string ClassKey(const std::string& progID) { return "SOFTWARE\\Classes\\" + progID; }

}  // namespace

std::string ServiceFolder() {
  if (const char* d = std::getenv("TESSALINE_DBUS_SERVICES"); d && *d) return fs::IncludeTrailingSlash(d);
  if (::geteuid() == 0) return "/usr/local/share/dbus-1/services/";
  const char* home = std::getenv("HOME");
  return fs::IncludeTrailingSlash(home && *home ? home : "/tmp") + ".local/share/dbus-1/services/";
}

bool RegisterLocalServer(const std::string& busName, const std::vector<std::string>& progIDs,
                         const std::string& program, std::string* error) {
  registry::TRegistry hive(registry::Hive::LocalMachine);
  for (const std::string& id : progIDs) {
    // The class goes to the server registered last: nothing of an earlier
    // registration (a library's) stays beside this one.
    if (!hive.DeleteKey(ClassKey(id), error)) return false;
    if (!hive.WriteString(ClassKey(id), "Server", program, error)) return false;
    if (!hive.WriteString(ClassKey(id), "BusName", busName, error)) return false;
  }
  const std::string folder = ServiceFolder();
  if (!fs::ForceDirectories(folder, 0755, error)) return false;
  const std::string text = "[D-BUS Service]\nName=" + busName + "\nExec=" + program + "\n";
  return fs::WriteFileAtomic(folder + busName + ".service", text, {}, error);
}

bool UnregisterLocalServer(const std::string& busName, const std::vector<std::string>& progIDs, std::string* error) {
  registry::TRegistry hive(registry::Hive::LocalMachine);
  for (const std::string& id : progIDs)
    if (!hive.DeleteKey(ClassKey(id), error)) return false;
  const std::string file = ServiceFolder() + busName + ".service";
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    if (error) *error = "cannot remove " + file;
    return false;
  }
  return true;
}

}  // namespace platform::automation
