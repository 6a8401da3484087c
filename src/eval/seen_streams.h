// The streams already walked in this run, by 128-bit fingerprint, shared by
// all threads of the process. Sizes only grow along the candidate sequence
// and a barrier separates them, so a stream found here was walked at the
// same or a smaller size, and its walker reported every score it reached
// before recording it: the same stream cannot score better now, and its
// walks are skipped. Being shared, the table skips as much with many threads
// as with one.
//
// Buckets of four fingerprints fill one cache line, most recent first.
// Words are relaxed atomics and take no lock: a race can only lose an entry
// or miss a fresh one, which costs a walk, never a result. A read torn
// between two writers matches only if both halves of a fingerprint collide.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <new>

#include "eval/fingerprint.h"

class CSeenStreams {
 public:
  static constexpr int kWays = 4;
  // 16 MiB for one thread, and more for more threads, which keep more
  // streams in flight: up to 64 MiB.
  static constexpr std::uint64_t kBucketsPerThread = std::uint64_t{1} << 18;
  static constexpr std::uint64_t kMaxBuckets = std::uint64_t{1} << 20;

  CSeenStreams() = default;
  CSeenStreams(const CSeenStreams&) = delete;
  CSeenStreams& operator=(const CSeenStreams&) = delete;
  ~CSeenStreams() { Free(); }

  // Sizes the table for a number of threads; its content is undefined until
  // every part has been cleared. False when memory is short.
  bool Allocate(int threads) {
    std::uint64_t buckets = kBucketsPerThread;
    while (buckets < kMaxBuckets && buckets < kBucketsPerThread * static_cast<std::uint64_t>(threads)) {
      buckets *= 2;
    }
    if (buckets != buckets_) {
      Free();
      // Every lookup lands on a random line of a table far larger than the
      // TLB covers in 4 KiB pages; 2 MiB alignment lets the kernel back it
      // with huge pages where it offers them.
      const std::size_t bytes = buckets * kWays * 2 * sizeof(std::atomic<std::uint64_t>);
      void* memory = std::aligned_alloc(kHugePage, bytes);
      if (memory) {
        madvise(memory, bytes, MADV_HUGEPAGE);
        words_ = new (memory) std::atomic<std::uint64_t>[buckets * kWays * 2];
      }
      buckets_ = words_ ? buckets : 0;
    }
    return words_ != nullptr;
  }

  // Empties part of parts of the table, so that the threads share the work.
  void Clear(int part, int parts) {
    const std::uint64_t from = buckets_ * static_cast<std::uint64_t>(part) / static_cast<std::uint64_t>(parts);
    const std::uint64_t to = buckets_ * static_cast<std::uint64_t>(part + 1) / static_cast<std::uint64_t>(parts);
    // An empty way holds a low word that selects another bucket, so it matches nothing.
    for (std::uint64_t bucket = from; bucket < to; ++bucket) {
      for (int way = 0; way < kWays; ++way) {
        words_[bucket * 2 * kWays + 2 * way].store(~bucket, std::memory_order_relaxed);
        words_[bucket * 2 * kWays + 2 * way + 1].store(0, std::memory_order_relaxed);
      }
    }
  }

  std::atomic<std::uint64_t>* BucketOf(const CFingerprint& print) const {
    return words_ + 2 * kWays * (print.low & (buckets_ - 1));
  }

  static bool Find(const std::atomic<std::uint64_t>* bucket, const CFingerprint& print) {
    for (int way = 0; way < kWays; ++way) {
      if (bucket[2 * way].load(std::memory_order_relaxed) == print.low &&
          bucket[2 * way + 1].load(std::memory_order_relaxed) == print.high) {
        return true;
      }
    }
    return false;
  }

  // Puts the fingerprint in front; the least recent one leaves.
  static void Insert(std::atomic<std::uint64_t>* bucket, const CFingerprint& print) {
    for (int word = 2 * kWays - 1; word >= 2; --word) {
      bucket[word].store(bucket[word - 2].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    bucket[0].store(print.low, std::memory_order_relaxed);
    bucket[1].store(print.high, std::memory_order_relaxed);
  }

 private:
  // The aligned allocation needs its own deallocation function.
  void Free() {
    std::free(words_);  // atomics of 64 bits need no destruction
    words_ = nullptr;
  }

  static constexpr std::size_t kHugePage = std::size_t{1} << 21;
  std::atomic<std::uint64_t>* words_ = nullptr;
  std::uint64_t buckets_ = 0;
};
