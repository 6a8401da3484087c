#include "search/candidate_ordinal.h"

#include <limits>
#include <vector>

#include "core/settings.h"
#include "search/enumeration_order.h"
#include "search/enumerator.h"
#include "search/subtree_counts.h"

namespace {

struct CFirstCandidate;
using CProbe = CEnumerator<CFirstCandidate>;

// Keeps the first candidate it is handed, then sends the enumeration past
// every later subtree by their counts.
struct CFirstCandidate {
  CProbe* enumerator = nullptr;
  CProgram* found = nullptr;
  bool any = false;

  void operator()(const CProgram& candidate, std::int64_t) {
    if (any) return;  // the rest of a leaf run the counts do not step over
    CopyProgram(found, candidate);
    any = true;
    enumerator->ownership.skipSubtrees = true;
    enumerator->ownership.nextOwned = std::numeric_limits<std::int64_t>::max();
  }
};

// The candidate of ordinal `ordinal`, which lies in size `size` after
// `before` candidates of the smaller sizes.
bool CandidateAt(std::int64_t size, std::int64_t before, std::int64_t ordinal, CProgram* found) {
  CProbe probe{};
  probe.consumer.enumerator = &probe;
  probe.consumer.found = found;
  // One computer of one thread, so that every ordinal is its own, starting
  // at the size and stepping by the counts straight to `ordinal`.
  COwnership& o = probe.ownership;
  o.computersCount = 1;
  o.computerId = 0;
  o.threadCount = 1;
  o.threadIndex = 0;
  o.candidateOrdinal = before;
  o.localOrdinal = before;
  o.skipSubtrees = true;
  o.nextOwned = ordinal;
  probe.EnumerateSize(size);
  return probe.consumer.any;
}

}  // namespace

std::int64_t CandidateOrdinalOf(const CProgram& program) {
  const CSettings& s = g_Settings;
  const std::int64_t size = program.Size();
  if (!SubtreeCountsReady(s) || size < 7 || program.lengthA > s.maxParamASize || program.lengthB > s.maxParamBSize ||
      program.lengthC > s.maxParamCSize || program.lengthD > (s.maxParamDSize != 0 ? 1 : 0)) {
    return 0;
  }
  const std::uint64_t count = CandidatesOfSize(s, size);
  const std::uint64_t before = CandidatesBeforeSize(s, size);
  if (count == 0 || count >= kCountCap || before >= kCountCap) return 0;
  // Within a size the enumeration order is the order of ordinals, so the
  // program's place is found by halving.
  const std::vector<std::int32_t> key = EnumerationKey(program);
  std::int64_t low = static_cast<std::int64_t>(before) + 1, high = static_cast<std::int64_t>(before + count);
  CProgram probe{};
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (!CandidateAt(size, static_cast<std::int64_t>(before), middle, &probe)) return 0;
    if (EnumerationKey(probe) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (!CandidateAt(size, static_cast<std::int64_t>(before), low, &probe) || EnumerationKey(probe) != key) return 0;
  return low;
}
