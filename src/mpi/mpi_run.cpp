#include "mpi/mpi_run.h"

#include <mpi.h>
#include <omp.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cluster_hooks.h"
#include "app/driver.h"
#include "app/report.h"
#include "app/resources.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "mpi/launch.h"
#include "mpi/messages.h"
#include "search/process_share.h"
#include "app/run_context.h"

namespace {

bool g_Initialised = false;
// The run this process serves, handed to StartMpiRun: the exchange thread
// and the cluster hooks read it, and take no other way to it.
CRunContext* g_Context = nullptr;
int g_Rank = 0;
int g_ProcessCount = 1;
bool g_OneMachine = false;  // every process of the job runs on this machine
// Process 0 searches the configured computer's share for the whole job
// (every process on one machine); the others wait for its end.
bool g_Pooled = false;
std::int32_t g_ConfiguredCount = 0, g_ConfiguredId = 0;  // the configuration's Cluster
MPI_Comm g_Comm = MPI_COMM_NULL;  // the job's own, so that no library's messages meet ours

// On the processes that do not write: their threads' reports and the best
// scores the writer accepted meet under this lock, the one writer of best
// scores there.
std::mutex g_BestMutex;

void Say(const std::string& message) {
  SayError("process " + std::to_string(g_Rank) + " of " + std::to_string(g_ProcessCount) + ": " + message);
}

// Every level's best and the ordinal of its holder, three words a level
// (the ordinal in two halves): a tie of rank goes to the lower ordinal in a
// job as on one thread, so every process must know which program holds it.
std::vector<std::int32_t> CurrentBests() {
  std::vector<std::int32_t> bests;
  for (const auto& level : g_Levels) {
    // The score first, as every reader without the report lock takes it.
    bests.push_back(level->best.load(std::memory_order_acquire));
    const std::uint64_t ordinal = static_cast<std::uint64_t>(level->run.bestOrdinal.load(std::memory_order_relaxed));
    bests.push_back(static_cast<std::int32_t>(ordinal >> 32));
    bests.push_back(static_cast<std::int32_t>(ordinal & 0xffffffffu));
  }
  return bests;
}

// Takes the writer's best of a level where it ranks above this process's,
// or holds a tie by an earlier program (ordinal 0: a best no tie replaces).
std::int64_t OrdinalOfWords(const std::int32_t* words) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(words[1])) << 32) |
                                   static_cast<std::uint32_t>(words[2]));
}

void AdoptBest(CZorbelLevel& level, const std::int32_t* words) {
  const std::int32_t score = words[0];
  const std::int64_t ordinal = OrdinalOfWords(words);
  const std::int32_t rank = RankOf(score, level.points);
  const std::int32_t localRank = RankOf(level.best.load(std::memory_order_acquire), level.points);
  const std::int64_t localOrdinal = level.run.bestOrdinal.load(std::memory_order_relaxed);
  if (rank > localRank || (rank == localRank && (ordinal == 0 || ordinal < localOrdinal))) {
    SetBest(g_Context->levelState, level, score, ordinal);
  }
}

void BannerOnce(std::int64_t size);

// Sends, receives and relays between the processes on a thread of its own,
// so that no search thread ever waits for the network and none calls MPI:
// this thread makes every MPI call while it runs (MPI_THREAD_SERIALIZED),
// the main thread only before it starts and after it ends.
class CExchange {
 public:
  void Start() {
    sentBest_ = CurrentBests();
    thread_ = std::thread([this] { Loop(); });
  }

  // A search thread of a process that does not write: the improvement goes
  // to the writer as soon as this thread wakes.
  void Enqueue(int tag, std::vector<char> message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outbox_.push_back(COutgoing{tag, std::move(message)});
    }
    wake_.notify_one();
  }

  // The main thread after its search: the writer waits for every other
  // process; the others say they are done, once their improvements are out.
  void Finish(bool stopped) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishQueued_ = true;
      stoppedHere_ = stopped;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // The writer's thread 0 before the closing line.
  bool WaitAllFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!allFinished_ && !g_Context->stopRequested.load()) wake_.wait_for(lock, std::chrono::milliseconds(10));
    return allFinished_ && !anyStopped_ && !g_Context->stopRequested.load();
  }

  bool Running() const { return thread_.joinable(); }

  // The writer's monitor: what it last heard of every process, its own
  // from its own slots.
  bool JobProgress(std::vector<CProcessProgress>* processes) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (heard_.empty()) return false;
    *processes = heard_;
    for (std::size_t k = 1; k < processes->size(); ++k) {
      (*processes)[k].silent = std::chrono::duration<double>(now - heardAt_[k]).count();
    }
    const CThreadProgress* slots = g_Context->publishedSlots.load(std::memory_order_acquire);
    if (slots) {
      CProcessProgress& own = (*processes)[0];
      own.heard = true;
      SumPublished(slots, g_Context->publishedThreads.load(std::memory_order_relaxed), &own.done, &own.evaluated);
    }
    return true;
  }

  // The checkpoint thread of a process that does not write: of `done`, the
  // part the writer holds, with every improvement found up to it, and at
  // least `floor` (what an earlier run finished). A checkpoint that counted
  // more would, after a kill of this process, skip improvements that never
  // reached the writer. Waits a little for the writer to confirm `done`.
  std::int64_t Confirmed(std::int64_t done, std::int64_t floor) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done > toConfirm_) toConfirm_ = done;
    wake_.notify_all();
    confirmedWake_.wait_for(lock, std::chrono::seconds(2), [&] { return confirmed_ >= done; });
    return std::min(done, std::max(confirmed_, floor));
  }

  // Ends the job from this thread, which alone may call MPI now.
  [[noreturn]] void Abort(int status) {
    abortStatus_.store(status);
    wake_.notify_one();
    thread_.join();  // never returns: the thread aborts the job
    std::abort();
  }

 private:
  struct COutgoing {
    int tag;
    std::vector<char> bytes;
  };
  struct CPending {
    MPI_Request request;
    std::vector<char> bytes;
  };

  void Send(int to, int tag, std::vector<char> bytes) {
    pending_.push_back(CPending{MPI_REQUEST_NULL, std::move(bytes)});
    CPending& sent = pending_.back();
    MPI_Isend(sent.bytes.data(), static_cast<int>(sent.bytes.size()), MPI_BYTE, to, tag, g_Comm, &sent.request);
  }

  void SendWords(int to, int tag, const std::vector<std::int32_t>& words) {
    const char* bytes = reinterpret_cast<const char*>(words.data());
    Send(to, tag, std::vector<char>(bytes, bytes + words.size() * sizeof(std::int32_t)));
  }

  void TestPending() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      it = done ? pending_.erase(it) : std::next(it);
    }
  }

  // One waiting message, or false.
  bool Receive(int from, int* source, int* tag, std::vector<char>* bytes) {
    int waiting = 0;
    MPI_Status status;
    MPI_Iprobe(from, MPI_ANY_TAG, g_Comm, &waiting, &status);
    if (!waiting) return false;
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    bytes->resize(static_cast<std::size_t>(count));
    MPI_Recv(bytes->data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, g_Comm, MPI_STATUS_IGNORE);
    *source = status.MPI_SOURCE;
    *tag = status.MPI_TAG;
    return true;
  }

  static std::vector<std::int32_t> Words(const std::vector<char>& bytes) {
    std::vector<std::int32_t> words(bytes.size() / sizeof(std::int32_t));
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * sizeof(std::int32_t));
    return words;
  }

  // A stop anywhere stops the whole job, as a signal here would: the run
  // ends at its next candidate, keeps its checkpoint and says so.
  static void StopHere() {
    if (!g_Context->stopRequested.load()) raise(SIGTERM);
  }

  void Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A process whose own part is over only waits: it need not poll as often.
    const auto wait = std::chrono::milliseconds(g_Rank != 0 && finishSent_ ? 20 : 1);
    wake_.wait_for(lock, wait, [this] {
      return !outbox_.empty() || (finishQueued_ && !finishSent_) || toConfirm_ > progressSent_ ||
             abortStatus_.load() != 0;
    });
  }

  void Loop() {
    if (g_Rank == 0) {
      WriterLoop();
    } else {
      SearcherLoop();
    }
  }

  void CheckAbort() {
    const int status = abortStatus_.load();
    if (status != 0) MPI_Abort(MPI_COMM_WORLD, status);
  }

  void WriterLoop() {
    std::vector<bool> finished(static_cast<std::size_t>(g_ProcessCount), false);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heard_.assign(static_cast<std::size_t>(g_ProcessCount), CProcessProgress());
      heardAt_.assign(static_cast<std::size_t>(g_ProcessCount), std::chrono::steady_clock::now());
    }
    int finishedCount = 0;
    bool stopSent = false, shutdownSent = false;
    std::vector<char> bytes;
    for (;;) {
      CheckAbort();
      int source = 0, tag = 0;
      while (Receive(MPI_ANY_SOURCE, &source, &tag, &bytes)) {
        if (tag == kTagImprovement) {
          CImprovement m;
          std::string reason;
          if (!UnpackImprovement(bytes, g_Levels.size(), &m, &reason)) {
            Say("process " + std::to_string(source) + " sent " + reason);
            MPI_Abort(MPI_COMM_WORLD, 1);
          }
          // Accepted only when it beats the level's best, as a thread's own.
          ReportResult(*g_Context, *g_Levels[static_cast<std::size_t>(m.level)], m.score, m.program, m.ordinal);
        } else if (tag == kTagSizeStarted && bytes.size() == sizeof(std::int64_t)) {
          std::int64_t size = 0;
          std::memcpy(&size, bytes.data(), sizeof size);
          BannerOnce(size);
        } else if (tag == kTagProgress && bytes.size() == sizeof(std::int64_t)) {
          // Everything the sender sent before this has been taken: its
          // improvements up to here are in the files once these are written.
          FlushSolutionFiles(*g_Context);
          Send(source, kTagConfirmed, bytes);
        } else if (tag == kTagStatus && bytes.size() == 2 * sizeof(std::int64_t)) {
          std::lock_guard<std::mutex> lock(mutex_);
          CProcessProgress& heard = heard_[static_cast<std::size_t>(source)];
          heard.heard = true;
          std::memcpy(&heard.done, bytes.data(), sizeof heard.done);
          std::memcpy(&heard.evaluated, bytes.data() + sizeof heard.done, sizeof heard.evaluated);
          heardAt_[static_cast<std::size_t>(source)] = std::chrono::steady_clock::now();
        } else if (tag == kTagFinished && !finished[static_cast<std::size_t>(source)]) {
          finished[static_cast<std::size_t>(source)] = true;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_[static_cast<std::size_t>(source)].finished = true;
          }
          ++finishedCount;
          // Its search has ended and every improvement of it is in: all of
          // its progress is held here once the files are written.
          FlushSolutionFiles(*g_Context);
          const std::int64_t all = std::numeric_limits<std::int64_t>::max();
          const char* allBytes = reinterpret_cast<const char*>(&all);
          Send(source, kTagConfirmed, std::vector<char>(allBytes, allBytes + sizeof all));
          const std::vector<std::int32_t> words = Words(bytes);
          if (!words.empty() && words[0] != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            anyStopped_ = true;
          }
        } else if (tag == kTagStop) {
          // A process that had finished, or never searched, was stopped.
          std::lock_guard<std::mutex> lock(mutex_);
          anyStopped_ = true;
        }
      }
      if (!stopSent && (anyStopped_ || g_Context->stopRequested.load())) {
        StopHere();
        for (int to = 1; to < g_ProcessCount; ++to) {
          if (!finished[static_cast<std::size_t>(to)]) Send(to, kTagStop, {});
        }
        stopSent = true;
      }
      if (!shutdownSent && finishedCount < g_ProcessCount - 1) {
        const std::vector<std::int32_t> bests = CurrentBests();
        if (bests != sentBest_) {
          for (int to = 1; to < g_ProcessCount; ++to) {
            if (!finished[static_cast<std::size_t>(to)]) SendWords(to, kTagBest, bests);
          }
          sentBest_ = bests;
        }
      }
      if (finishedCount == g_ProcessCount - 1) {
        bool ownEnd = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!allFinished_) {
            allFinished_ = true;
            wake_.notify_all();
          }
          ownEnd = finishQueued_;
        }
        // The processes that wait for process 0's search are told when it
        // has ended; the others may go as soon as all are done.
        if (!shutdownSent && (!g_Pooled || ownEnd)) {
          for (int to = 1; to < g_ProcessCount; ++to) Send(to, kTagShutdown, {});
          shutdownSent = true;
        }
      }
      TestPending();
      if (shutdownSent && pending_.empty()) return;
      Pause();
    }
  }

  void SearcherLoop() {
    bool shutdown = false, stopRelayed = false;
    std::vector<char> bytes;
    auto nextStatus = std::chrono::steady_clock::now();
    for (;;) {
      CheckAbort();
      // How far this process is, for the writer's progress lines: a few
      // bytes a second.
      const CThreadProgress* slots = g_Context->publishedSlots.load(std::memory_order_acquire);
      if (slots && !finishSent_ && std::chrono::steady_clock::now() >= nextStatus) {
        std::int64_t status[2] = {0, 0};
        SumPublished(slots, g_Context->publishedThreads.load(std::memory_order_relaxed), &status[0], &status[1]);
        const char* raw = reinterpret_cast<const char*>(status);
        Send(0, kTagStatus, std::vector<char>(raw, raw + sizeof status));
        nextStatus = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      }
      std::vector<COutgoing> outbox;
      bool finish = false, stopped = false;
      std::int64_t progress = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        outbox.swap(outbox_);
        finish = finishQueued_ && !finishSent_;
        stopped = stoppedHere_;
        if (finish) finishSent_ = true;
        if (toConfirm_ > progressSent_) progress = progressSent_ = toConfirm_;
      }
      // In order: the writer has every improvement before it learns how far
      // this process got, or that it is done.
      for (COutgoing& message : outbox) Send(0, message.tag, std::move(message.bytes));
      if (progress > 0) {
        const char* bytes = reinterpret_cast<const char*>(&progress);
        Send(0, kTagProgress, std::vector<char>(bytes, bytes + sizeof progress));
      }
      if (finish) SendWords(0, kTagFinished, {stopped ? 1 : 0});
      // Stopped after its word that it had finished (a process that waits
      // for process 0's search): the job stops, as on a stop anywhere.
      if (finishSent_ && !finish && !stopped && !stopRelayed && g_Context->stopRequested.load()) {
        Send(0, kTagStop, {});
        stopRelayed = true;
      }
      int source = 0, tag = 0;
      while (Receive(0, &source, &tag, &bytes)) {
        if (tag == kTagBest) {
          const std::vector<std::int32_t> bests = Words(bytes);
          std::lock_guard<std::mutex> lock(g_BestMutex);
          for (std::size_t i = 0; 3 * i + 2 < bests.size() && i < g_Levels.size(); ++i) {
            AdoptBest(*g_Levels[i], &bests[3 * i]);
          }
        } else if (tag == kTagConfirmed && bytes.size() == sizeof(std::int64_t)) {
          std::int64_t held = 0;
          std::memcpy(&held, bytes.data(), sizeof held);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            confirmed_ = std::max(confirmed_, held);
          }
          confirmedWake_.notify_all();
        } else if (tag == kTagStop) {
          StopHere();
        } else if (tag == kTagShutdown) {
          shutdown = true;
        }
      }
      TestPending();
      if (shutdown && pending_.empty()) return;
      Pause();
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<COutgoing> outbox_;
  bool finishQueued_ = false, finishSent_ = false, stoppedHere_ = false;
  bool allFinished_ = false, anyStopped_ = false;
  std::condition_variable confirmedWake_;
  std::int64_t toConfirm_ = 0, progressSent_ = 0, confirmed_ = 0;  // a searcher's checkpoint progress
  std::atomic<int> abortStatus_{0};
  std::list<CPending> pending_;          // this thread's alone
  std::vector<std::int32_t> sentBest_;   // the writer's: what the others were last told
  // The writer's: what each process last said of its progress, and when.
  std::vector<CProcessProgress> heard_;
  std::vector<std::chrono::steady_clock::time_point> heardAt_;
};

CExchange g_Exchange;

// Banners in order, each once: a process that reaches a size first has it
// printed, so that no result line of a size comes before its banner.
void BannerOnce(std::int64_t size) {
  static std::mutex mutex;
  static std::int64_t printed = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (size <= printed) return;
  printed = size;
  PrintSizeBanner(g_Context->hooks, size);
}

void SizeStarted(std::int64_t size) {
  if (g_Rank == 0) {
    BannerOnce(size);
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(&size);
  g_Exchange.Enqueue(kTagSizeStarted, std::vector<char>(bytes, bytes + sizeof size));
}

std::size_t IndexOfLevel(const CZorbelLevel& level) {
  std::size_t i = 0;
  while (i < g_Levels.size() && g_Levels[i].get() != &level) ++i;
  return i;
}

// The report of a process that does not write: the level's best here, and
// the improvement on its way to the writer, which decides again.
void ReportToWriter(CRunContext& run, CZorbelLevel& level, std::int32_t score, const CProgram& program,
                    std::int64_t ordinal) {
  if (!BeatsBest(level, score, ordinal)) return;
  std::lock_guard<std::mutex> lock(g_BestMutex);
  if (!BeatsBest(level, score, ordinal)) return;
  SetBest(run.levelState, level, score, ordinal);
  CImprovement m;
  m.level = static_cast<std::int32_t>(IndexOfLevel(level));
  m.score = score;
  m.ordinal = ordinal;
  CopyProgram(&m.program, program);
  g_Exchange.Enqueue(kTagImprovement, PackImprovement(m));
}

bool ShareSearch() {
  g_ConfiguredCount = g_Settings.computersCount;
  g_ConfiguredId = g_Settings.computerId;
  CProcessShare share;
  if (!ShareOfProcess(g_Settings.computersCount, g_Settings.computerId, g_ProcessCount, g_Rank, &share)) {
    Say("ComputersCount " + std::to_string(g_Settings.computersCount) + " times " + std::to_string(g_ProcessCount) +
        " processes is too many computers");
    return false;
  }
  // Every process, whatever it then does: process 0 needs all their counts.
  int mine = omp_get_max_threads();
  std::vector<int> threads(static_cast<std::size_t>(g_ProcessCount), 1);
  MPI_Allgather(&mine, 1, MPI_INT, threads.data(), 1, MPI_INT, MPI_COMM_WORLD);
  g_Pooled = g_OneMachine && !g_Context->cluster.eachProcessSearches;
  if (g_Pooled) {
    // The processes' shares together are the configured computer's, which
    // process 0 searches as that computer alone would: its threads share one
    // table of walked streams, where each process's own would walk again
    // what the others walked, and its checkpoint and files are that
    // computer's.
    if (g_Rank == 0) {
      omp_set_num_threads(ThreadsOfOneMachineJob(threads));
      g_Context->cluster.jobProgress = nullptr;  // its progress is the job's
      for (int r = 0; r < g_ProcessCount; ++r) {
        CProcessShare of{0, 0};
        ShareOfProcess(g_ConfiguredCount, g_ConfiguredId, g_ProcessCount, r, &of);  // fits: this process's did
        g_Context->cluster.processShares.emplace_back(of.computersCount, of.computerId);
      }
    } else {
      g_Context->cluster.searches = false;
    }
    g_Context->cluster.processesOnMachine = 1;
    return true;
  }
  g_Settings.computersCount = share.computersCount;
  g_Settings.computerId = share.computerId;
  g_Context->cluster.computersOfWriter = g_ProcessCount;
  g_Context->cluster.computerSuffix = ComputerSuffix(share.computerId);
  return true;
}

// What must be the same on every process of the job: the sequence, the
// share of the configured computer and every level.
std::vector<std::uint64_t> Identity() {
  const CSettings& s = g_Settings;
  std::uint64_t levels = 1469598103934665603ull;  // FNV-1a over every level's tag, numbers and map
  auto mix = [&levels](const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) levels = (levels ^ bytes[i]) * 1099511628211ull;
  };
  for (const auto& level : g_Levels) {
    mix(level->tag.data(), level->tag.size() + 1);
    mix(&level->points, sizeof level->points);
    mix(&level->maxsize, sizeof level->maxsize);
    mix(level->map, sizeof level->map);
  }
  return {static_cast<std::uint64_t>(g_ConfiguredCount),
          static_cast<std::uint64_t>(g_ConfiguredId),
          static_cast<std::uint64_t>(s.maxProgramSize),
          static_cast<std::uint64_t>(s.maxParamASize),
          static_cast<std::uint64_t>(s.maxParamBSize),
          static_cast<std::uint64_t>(s.maxParamCSize),
          static_cast<std::uint64_t>(s.maxParamDSize != 0),
          static_cast<std::uint64_t>(s.maximumDepth),
          static_cast<std::uint64_t>(g_Levels.size()),
          levels};
}

// Process 0's text, on every process.
std::string TextOfFirst(const std::string& mine) {
  int length = static_cast<int>(mine.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::string first(static_cast<std::size_t>(length), '\0');
  if (g_Rank == 0) first = mine;
  MPI_Bcast(&first[0], length, MPI_CHAR, 0, MPI_COMM_WORLD);
  return first;
}

// The first line of first that differs from mine, as "--name is X here and
// Y on process 0".
std::string FirstDifference(const std::string& mine, const std::string& first) {
  std::size_t a = 0, b = 0;
  while (a < mine.size() || b < first.size()) {
    const std::size_t endA = std::min(mine.find('\n', a), mine.size());
    const std::size_t endB = std::min(first.find('\n', b), first.size());
    const std::string here = mine.substr(a, endA - a), there = first.substr(b, endB - b);
    if (here != there) {
      const std::size_t space = here.find(' ');
      const std::string name = here.substr(0, space);
      return name + " is " + (space == std::string::npos ? std::string("?") : here.substr(space + 1)) +
             " here and " + (there.rfind(name + " ", 0) == 0 ? there.substr(name.size() + 1) : there) +
             " on process 0";
    }
    a = endA + 1;
    b = endB + 1;
  }
  return "";
}

// Says why this process refuses to search, once every process that
// refuses has said so: the job ends as the first of them returns.
void RefuseTogether(const std::string& message) {
  Say(message);
  MPI_Barrier(MPI_COMM_WORLD);
}

bool BeforeSearch() {
  std::vector<std::uint64_t> mine = Identity(), first = mine;
  MPI_Bcast(first.data(), static_cast<int>(first.size()), MPI_UINT64_T, 0, MPI_COMM_WORLD);
  const std::string options = g_Context->cluster.searchOptions;
  const std::string difference = FirstDifference(options, TextOfFirst(options));
  // Every process learns whether any differs, so that none starts a search
  // the others have refused.
  int differs = first != mine ? 1 : !difference.empty() ? 2 : 0, anyDiffers = 0;
  MPI_Allreduce(&differs, &anyDiffers, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (differs == 1) {
    RefuseTogether(
        "its configuration or levels differ from those of process 0; every process of a job needs the same "
        "settings (but for ComputerID on other jobs) and the same level files");
    return false;
  }
  if (differs == 2) {
    RefuseTogether("its options differ from those of process 0: " + difference +
                   "; every process of a job needs the same options that choose what is searched or written");
    return false;
  }
  if (anyDiffers != 0) {
    RefuseTogether("another process of the job differs from this one (its message says how); the job does not "
                   "start");
    return false;
  }
  // The writer's start scores (0, or verified files with --resume and --keep-better).
  std::vector<std::int32_t> bests = CurrentBests();
  MPI_Bcast(bests.data(), static_cast<int>(bests.size()), MPI_INT32_T, 0, MPI_COMM_WORLD);
  for (std::size_t i = 0; i < g_Levels.size(); ++i) {
    SetBest(g_Context->levelState, *g_Levels[i], bests[3 * i], OrdinalOfWords(&bests[3 * i]));
  }
  MPI_Comm_dup(MPI_COMM_WORLD, &g_Comm);
  g_Exchange.Start();
  return true;
}

bool ClosingLine() { return g_Rank == 0 && g_Exchange.WaitAllFinished(); }

bool JobProgress(std::vector<CProcessProgress>* processes) { return g_Exchange.JobProgress(processes); }

std::int64_t ConfirmedDone(std::int64_t done, std::int64_t floor) { return g_Exchange.Confirmed(done, floor); }

int AfterSearch(int status) {
  if (status != 0) g_Exchange.Abort(status);
  g_Exchange.Finish(g_Context->stopRequested.load());
  return status;
}

}  // namespace

bool StartMpiRun(CRunContext& run, int* argc, char*** argv) {
  const int launched = LaunchedProcessCount();
  if (launched == 1) return true;
  // A job whose processes all run on this machine needs no network: Open
  // MPI's default transport probes the network cards first, 0.2 of the 0.5 s
  // a start and end take, where its shared-memory one does not. Every
  // process reads the same counts and chooses alike; a transport the user
  // chose (mpirun --mca pml, or OMPI_MCA_pml) stands; a launcher that does
  // not say how many run where keeps its default.
  if (launched > 1 && LaunchedOnThisMachine() == launched) {
    setenv("OMPI_MCA_pml", "ob1", 0);
  }
  int provided = 0;
  if (MPI_Init_thread(argc, argv, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
    SayError("MPI cannot be initialised");
    return false;
  }
  g_Initialised = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_Rank);
  MPI_Comm_size(MPI_COMM_WORLD, &g_ProcessCount);
  if (provided < MPI_THREAD_SERIALIZED) {
    Say("this MPI cannot serve a communication thread (MPI_THREAD_SERIALIZED)");
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  if (g_ProcessCount == 1) return true;
  g_Context = &run;
  MPI_Comm machine = MPI_COMM_NULL;
  if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, g_Rank, MPI_INFO_NULL, &machine) == MPI_SUCCESS &&
      machine != MPI_COMM_NULL) {
    MPI_Comm_size(machine, &run.cluster.processesOnMachine);
    MPI_Comm_free(&machine);
  }
  g_OneMachine = run.cluster.processesOnMachine == g_ProcessCount;
  run.cluster.shareSearch = ShareSearch;
  run.cluster.writer = g_Rank == 0;
  run.cluster.report = g_Rank == 0 ? ReportResult : ReportToWriter;
  run.cluster.beforeSearch = BeforeSearch;
  run.cluster.sizeStarted = SizeStarted;
  run.cluster.closingLine = ClosingLine;
  if (g_Rank == 0) run.cluster.jobProgress = JobProgress;
  if (g_Rank != 0) run.cluster.confirmedDone = ConfirmedDone;
  run.cluster.afterSearch = AfterSearch;
  return true;
}

int EndMpiRun(int status) {
  if (!g_Initialised) return status;
  // A process that could not run (status 1, or 2 for its command line) ends
  // the job: the others would wait for it. A stopped one (128 + signal), or
  // a writer that could not write some files (3) when all is done, ends
  // like the rest.
  if (status == 1 || status == 2) {
    if (g_Exchange.Running()) g_Exchange.Abort(status);
    MPI_Abort(MPI_COMM_WORLD, status);
  }
  if (g_Comm != MPI_COMM_NULL) MPI_Comm_free(&g_Comm);
  MPI_Finalize();
  return status;
}
