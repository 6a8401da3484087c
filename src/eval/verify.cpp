#include "eval/verify.h"

#include <algorithm>
#include <cstring>

#include "core/settings.h"
#include "eval/expansion.h"
#include "eval/score.h"
#include "eval/walks.h"
#include "level/zorbel_level.h"

namespace {

struct CPartFacts {
  std::int32_t steps = 0;
  std::int32_t params = 0;
};

CPartFacts FactsOf(const std::uint8_t* part, std::int32_t length) {
  CPartFacts facts;
  for (std::int32_t i = 0; i < length; ++i) {
    facts.steps += part[i] == kCmdStep;
    facts.params += part[i] == kCmdParam;
  }
  return facts;
}

bool PartInRange(const char* name, const std::uint8_t* part, std::int32_t length, std::int32_t capacity,
                 std::uint8_t largestCode, std::string* reason) {
  if (length < 0 || length > capacity) {
    *reason = std::string("part ") + name + " has length " + std::to_string(length);
    return false;
  }
  for (std::int32_t i = 0; i < length; ++i) {
    if (part[i] > largestCode) {
      *reason = std::string("part ") + name + " holds code " + std::to_string(part[i]);
      return false;
    }
  }
  return true;
}

// What the expansion relies on. The buffer bound (StreamCapacityFor) holds
// when A passes its argument on: then every argument but the last lies inside
// the stream. And the expansion ends when the pieces keep adding steps: A has
// one, or from the second piece on every argument has one, which B gives, or
// C passed on by a B that holds X. Turns alone never lengthen a stream past
// two commands.
bool Expandable(const CProgram& k, std::int32_t depth, std::string* reason) {
  if (!PartInRange("A", k.a, k.lengthA, kPartCapacity, kCmdParam, reason) ||
      !PartInRange("B", k.b, k.lengthB, kPartCapacity, kCmdParam, reason) ||
      !PartInRange("C", k.c, k.lengthC, kPartCapacity, kCmdStep, reason) ||
      !PartInRange("D", k.d, k.lengthD, 1, kCmdStep, reason)) {
    return false;
  }
  const CPartFacts a = FactsOf(k.a, k.lengthA);
  const CPartFacts b = FactsOf(k.b, k.lengthB);
  const CPartFacts c = FactsOf(k.c, k.lengthC);
  if (a.params == 0) {
    *reason = "A holds no X, so its arguments would grow while its stream does not";
    return false;
  }
  if (depth > 0 && a.steps == 0 && b.steps == 0 && (b.params == 0 || c.steps == 0)) {
    *reason = "no step reaches the stream after its first piece, so its expansion would never end";
    return false;
  }
  return true;
}

}  // namespace

CReplay ReplayProgram(const CProgram& k, const CZorbelLevel& level, std::int32_t maximumDepth,
                      std::vector<std::uint8_t>* stream) {
  CReplay replay;
  if (!Expandable(k, maximumDepth, &replay.reason)) return replay;
  // Buffers for this program alone, as if its parts were the limits.
  CSettings settings;
  settings.maxParamASize = k.lengthA;
  settings.maxParamBSize = k.lengthB;
  settings.maxParamCSize = k.lengthC;
  settings.maxParamDSize = k.lengthD;
  settings.maximumDepth = maximumDepth;
  const CStreamCapacity capacity = StreamCapacityFor(settings);
  if (capacity.stream > kMaxStreamCapacity || capacity.argument > kMaxStreamCapacity) {
    replay.reason = "at depth " + std::to_string(maximumDepth) + " its stream could need " +
                    std::to_string(std::max(capacity.stream, capacity.argument)) + " codes; at most " +
                    std::to_string(kMaxStreamCapacity) + " are held";
    return replay;
  }
  CPlainStream buffers;
  if (!AllocatePlainStream(&buffers, settings)) {
    FreePlainStream(&buffers);
    replay.reason = "no memory for the expansion";
    return replay;
  }
  ExpandProgram(k, &buffers);
  std::int32_t visitMarks[kCellCount];
  replay.ok = true;
  replay.streamLength = buffers.streamLength;
  replay.collected = SimulateLevel(level, buffers.stream, buffers.streamLength, visitMarks);
  if (stream) stream->assign(buffers.stream, buffers.stream + buffers.streamLength);
  FreePlainStream(&buffers);
  replay.score = Score(level, replay.collected, k.Size());
  return replay;
}
