// The streams already walked in this run, by 128-bit fingerprint, shared by
// all threads of the process. Sizes only grow along the candidate sequence
// and a barrier separates them, so a stream found here was walked at the
// same or a smaller size, and its walker reported every score it reached
// before recording it: the same stream cannot score better now, and its
// walks are skipped. Being shared, the table skips as much with many threads
// as with one.
//
// Buckets of four fingerprints fill one cache line, most recent first.
// Words are atomics and take no lock: a race can only lose an entry or miss
// a fresh one, which costs a walk, never a result. A read torn between two
// writers matches only if both halves of a fingerprint collide. Stores are
// releases and loads acquires (plain moves on x86), so that a thread that
// finds a fingerprint also sees the best scores its walker set before
// recording it, moved from way to way by any thread in between: one that
// saw the entry but an older best could skip a stream whose program of
// equal rank, enumerated first, must take the level's file.
//
// With several threads a stream found here may have been walked by a
// candidate enumerated after the one that finds it, which wins a tie the
// walker reached. The bits of a fingerprint's low word that pick its bucket
// are the same for every way of the bucket, so a way keeps the low bits of
// its walker's ordinal there instead, and the 128 bits are still all
// compared. With a bound that no walker's ordinal has passed, they tell a
// walker that came first, whose reports leave nothing for a tie, from one
// that may have come after.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "eval/fingerprint.h"

class CSeenStreams {
 public:
  static constexpr int kWays = 4;
  // One table for the run, as large as its candidates can use: fewer ways
  // than the run, when its candidates are known, has candidates. Only
  // streams walked are recorded, about a third of the candidates where the
  // table keeps them all (`mid` and `quick`: 2.0 M of 5.9 M), so ways for
  // at least half of them lose few: 0.7-0.8% more level walks there than a
  // table twice as large, 4.6-4.8% for one half as large. Every page costs
  // its first touch, 3-4 ms a megabyte where a virtual machine's host backs
  // it too: 0.4-0.5 s of a one-thread run of `mid` for 128 MiB, 60 ms of
  // its 0.3 s on 15 threads. Up to 256 MiB and an eighth of the machine's
  // memory, shared with the job's other processes on the machine. A long
  // run walks a stream again only once the table has let it go: on the
  // benchmark's `scale` (92.9 M candidates) 16 MiB let 178.5 M level walks
  // through, 256 MiB 126.9 M.
  static constexpr std::uint64_t kMaxBuckets = std::uint64_t{1} << 22;
  static constexpr std::uint64_t kMinBuckets = std::uint64_t{1} << 15;  // one huge page
  // How far past a walker's ordinal it raises the bound of walkers: small
  // against the 2^15 ordinals the smallest table's bits tell apart.
  static constexpr std::int64_t kBoundStride = 1024;

  CSeenStreams() = default;
  CSeenStreams(const CSeenStreams&) = delete;
  CSeenStreams& operator=(const CSeenStreams&) = delete;
  ~CSeenStreams() { Free(); }

  // The buckets of a table for a run of this many candidates (0: not
  // known) within this many bytes (0: no bound known).
  static std::uint64_t BucketsFor(std::uint64_t candidates, std::uint64_t budget) {
    std::uint64_t buckets = kMaxBuckets;
    while (budget > 0 && buckets > kMinBuckets && BytesFor(buckets) > budget) buckets /= 2;
    while (candidates > 0 && buckets > kMinBuckets && buckets * kWays >= candidates) buckets /= 2;
    return buckets;
  }

  // Sizes the table for the number of candidates of the run when not 0, in
  // an eighth of the machine's memory shared by this many processes; its
  // content is undefined until every part has been cleared. Where the
  // memory is short, a smaller table; false when not even the smallest can
  // be had.
  bool Allocate(std::uint64_t candidates = 0, int processesOnMachine = 1) {
    walkerBound_.store(0, std::memory_order_relaxed);
    std::uint64_t budget = 0;
    const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageBytes > 0) {
      budget = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes) / 8 /
               static_cast<std::uint64_t>(processesOnMachine > 1 ? processesOnMachine : 1);
    }
    std::uint64_t buckets = BucketsFor(candidates, budget);
    if (buckets == buckets_) return words_ != nullptr;
    Free();
    for (; buckets >= kMinBuckets && !words_; buckets /= 2) {
      // Every lookup lands on a random line of a table far larger than the
      // TLB covers in 4 KiB pages; 2 MiB alignment lets the kernel back it
      // with huge pages where it offers them. A fresh anonymous mapping
      // reads as zeros, which is the empty table; ClearPages makes its
      // pages before the search.
      const std::size_t bytes = BytesFor(buckets);
      void* memory = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) continue;
      mapping_ = memory;
      mappingBytes_ = bytes + kHugePage;
      const std::uintptr_t aligned =
          (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
      madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
      words_ = new (reinterpret_cast<void*>(aligned)) std::atomic<std::uint64_t>[buckets * kWays * 2];
      buckets_ = buckets;
      hugePages_ = Pages();  // until BeginClear knows the threads
    }
    return words_ != nullptr;
  }

  // Opens the emptying of the table by this many threads, before they call
  // ClearPages. A huge page is the kernel's unit of work, and a fresh one
  // costs up to 9 ms where a virtual machine's host backs it too: 32 pages
  // on 15 threads came in two rounds of 15 and a third of 2, for which the
  // other 13 threads waited (5-10 ms of `mid`'s start on 15 threads). The
  // pages that do not fill a round are made of small pages instead, in
  // pieces that every thread takes as it comes free: fewer pages than the
  // threads (on 15 threads a sixteenth of a table of 16 pages or more),
  // whose lookups miss the TLB more until EndClear lets them be huge again.
  // Between clearings the whole table is advised huge.
  void BeginClear(int threads = 1) {
    nextPart_.store(0, std::memory_order_relaxed);
    if (!words_) return;
    hugePages_ = Pages() - Pages() % static_cast<std::uint64_t>(std::max(threads, 1));
    AdviseSmallPart(MADV_NOHUGEPAGE);
  }

  // Empties parts of the table until none is left, so that the threads
  // share the work: each part goes back to the kernel, which hands out
  // zeroed pages, and is touched again at once. Left to the first lookup
  // that lands on each, a page made during the search (a millisecond or
  // more a huge page where a virtual machine's host backs it too) held
  // every other thread at the next size barrier: on 15 threads sizes 8 and
  // 9 of `mid` took 100 ms instead of 8. Taken one at a time rather than in
  // equal parts: on 15 threads the 32 pages of `quick` in parts of two or
  // three left the search waiting 34-44 ms for the slowest part, the last
  // of them 10-20 ms after the first thread was done. The huge pages go
  // first, then the pieces in small pages.
  void ClearPages() {
    const std::uint64_t parts = hugePages_ + (Pages() - hugePages_) * (kHugePage / kSmallPart);
    constexpr std::uint64_t kWordsPerSmallPage = 4096 / sizeof(std::atomic<std::uint64_t>);
    char* const base = reinterpret_cast<char*>(words_);
    for (std::uint64_t part = nextPart_.fetch_add(1, std::memory_order_relaxed); part < parts;
         part = nextPart_.fetch_add(1, std::memory_order_relaxed)) {
      const bool huge = part < hugePages_;
      char* const begin =
          huge ? base + part * kHugePage : base + hugePages_ * kHugePage + (part - hugePages_) * kSmallPart;
      const std::size_t bytes = huge ? kHugePage : kSmallPart;
      madvise(begin, bytes, MADV_DONTNEED);
      // A store to every small page: where the kernel gave no huge pages,
      // each small one is made too.
      std::atomic<std::uint64_t>* const words = reinterpret_cast<std::atomic<std::uint64_t>*>(begin);
      for (std::size_t word = 0; word < bytes / sizeof *words; word += kWordsPerSmallPage) {
        words[word].store(0, std::memory_order_relaxed);
      }
    }
  }

  // Once every part is made: the pieces in small pages may become huge
  // pages again, which the kernel's background collapsing does in a long
  // run (seconds after the start, in a thread of its own), so that only a
  // short run pays their TLB misses.
  void EndClear() { AdviseSmallPart(MADV_HUGEPAGE); }

  std::atomic<std::uint64_t>* BucketOf(const CFingerprint& print) const {
    return words_ + 2 * kWays * (print.low & (buckets_ - 1));
  }

  // The low bits of the ordinal of the candidate that walked the stream of
  // this fingerprint, or -1 when it is not here. An empty way holds zeros;
  // a fingerprint whose stored bits are all zero is never found, which
  // costs its stream a walk each time, never a result.
  std::int64_t Find(const std::atomic<std::uint64_t>* bucket, const CFingerprint& print) const {
    // In locals: after each acquire the members would be loaded again.
    const std::uint64_t mask = buckets_ - 1, key = print.low & ~mask, high = print.high;
    if ((key | high) == 0) return -1;
    // The high words first: a way of another stream fails there, on a
    // whole word.
    for (int way = 0; way < kWays; ++way) {
      if (bucket[2 * way + 1].load(std::memory_order_acquire) != high) continue;
      const std::uint64_t low = bucket[2 * way].load(std::memory_order_acquire);
      if ((low & ~mask) == key) return static_cast<std::int64_t>(low & mask);
    }
    return -1;
  }

  // Puts the fingerprint in front, with its walker's ordinal; the least
  // recent one leaves. The walker has raised the bound past its ordinal.
  void Insert(std::atomic<std::uint64_t>* bucket, const CFingerprint& print, std::int64_t walker) const {
    for (int word = 2 * kWays - 1; word >= 2; --word) {
      bucket[word].store(bucket[word - 2].load(std::memory_order_acquire), std::memory_order_release);
    }
    const std::uint64_t mask = buckets_ - 1;
    bucket[0].store((print.low & ~mask) | (static_cast<std::uint64_t>(walker) & mask), std::memory_order_release);
    bucket[1].store(print.high, std::memory_order_release);
  }

  // Before it records a stream, a walker makes sure that the bound is past
  // its ordinal. It raises the bound a stride at a time and keeps what this
  // returns: below that, its later ordinals need not raise it again, so
  // the shared line is written once a stride of the sequence, not once a
  // walk.
  std::int64_t RaiseWalkerBound(std::int64_t ordinal) {
    std::int64_t bound = walkerBound_.load(std::memory_order_acquire);
    while (bound <= ordinal &&
           !walkerBound_.compare_exchange_weak(bound, ordinal + kBoundStride, std::memory_order_acq_rel)) {
    }
    return bound > ordinal ? bound : ordinal + kBoundStride;
  }

  // True when the walker of a stream found with these ordinal bits came
  // before the candidate of this ordinal. The walker is at most the bound
  // (its raise came before its record, which the caller found); no
  // ordinal from this one to the bound has these low bits.
  bool WalkedBefore(std::int64_t walkerBits, std::int64_t ordinal) const {
    const std::int64_t bound = walkerBound_.load(std::memory_order_acquire);
    if (bound < ordinal) return true;
    const std::uint64_t mask = buckets_ - 1;
    const std::uint64_t span = static_cast<std::uint64_t>(bound - ordinal);
    return ((static_cast<std::uint64_t>(walkerBits) - static_cast<std::uint64_t>(ordinal)) & mask) > span;
  }

 private:
  // The table's huge pages' worth.
  std::uint64_t Pages() const { return BytesFor(buckets_) / kHugePage; }
  // The advice for the pages after the first hugePages_, where there are any.
  void AdviseSmallPart(int advice) const {
    if (words_ && hugePages_ < Pages()) {
      madvise(reinterpret_cast<char*>(words_) + hugePages_ * kHugePage, (Pages() - hugePages_) * kHugePage, advice);
    }
  }
  static std::size_t BytesFor(std::uint64_t buckets) {
    return static_cast<std::size_t>(buckets * kWays * 2 * sizeof(std::atomic<std::uint64_t>));
  }
  void Free() {
    if (mapping_) munmap(mapping_, mappingBytes_);  // atomics of 64 bits need no destruction
    mapping_ = nullptr;
    words_ = nullptr;
    buckets_ = 0;
    hugePages_ = 0;
  }

  static constexpr std::size_t kHugePage = std::size_t{1} << 21;
  // The piece of the table in small pages that a thread empties at a time:
  // 16 pages, 32 to a huge page's worth, so that the last threads to come
  // free still find some.
  static constexpr std::size_t kSmallPart = std::size_t{1} << 16;
  static_assert(kMinBuckets * kWays * 2 * 8 % kHugePage == 0, "the table is whole huge pages");
  void* mapping_ = nullptr;
  std::size_t mappingBytes_ = 0;
  std::atomic<std::uint64_t>* words_ = nullptr;
  std::uint64_t buckets_ = 0;
  // The table's first pages, made as huge pages; the rest in small ones.
  std::uint64_t hugePages_ = 0;
  // No walker recorded since the last Allocate has an ordinal above it.
  // Its own line: every thread reads it where a tie is open.
  alignas(64) std::atomic<std::int64_t> walkerBound_{0};
  // The next part to empty; its own line, taken only while clearing.
  alignas(64) std::atomic<std::uint64_t> nextPart_{0};
};
