/*
 * Turns a CImprovement into one flat byte message and back: seven int64 header words, then the
 * command codes of parts A to D with nothing between them. Only the header's lengths say where a
 * part ends, so unpacking checks them against the part limits and the message size before it reads
 * a code. A refusal returns a reason, which the writer prints before it aborts the job.
 */
#include "mpi/messages.h"

#include <cstring>

#include "core/commands.h"

namespace {

// level, score, ordinal and the four part lengths, then the codes of A, B, C, D.
constexpr std::size_t kHeaderWords = 7;

}  // namespace

std::vector<char> PackImprovement(const CImprovement& m) {
  const CProgram& p = m.program;
  const std::int64_t header[kHeaderWords] = {m.level, m.score, m.ordinal, p.lengthA, p.lengthB, p.lengthC, p.lengthD};
  std::vector<char> bytes(sizeof header);
  std::memcpy(bytes.data(), header, sizeof header);
  bytes.insert(bytes.end(), p.a, p.a + p.lengthA);
  bytes.insert(bytes.end(), p.b, p.b + p.lengthB);
  bytes.insert(bytes.end(), p.c, p.c + p.lengthC);
  bytes.insert(bytes.end(), p.d, p.d + p.lengthD);
  return bytes;
}

bool UnpackImprovement(const std::vector<char>& bytes, std::size_t levelCount, CImprovement* m,
                       std::string* reason) {
  std::int64_t header[kHeaderWords];
  if (bytes.size() < sizeof header) {
    *reason = "an improvement of " + std::to_string(bytes.size()) + " bytes is too short";
    return false;
  }
  std::memcpy(header, bytes.data(), sizeof header);
  const std::int64_t lengths[4] = {header[3], header[4], header[5], header[6]};
  // Each length is bounded before it is summed, so a negative one cannot offset one too large; D
  // holds at most one command.
  const std::int64_t limits[4] = {kPartCapacity, kPartCapacity, kPartCapacity, 1};
  std::int64_t total = 0;
  for (int part = 0; part < 4; ++part) {
    if (lengths[part] < 0 || lengths[part] > limits[part]) {
      *reason = "an improvement with a part of length " + std::to_string(lengths[part]);
      return false;
    }
    total += lengths[part];
  }
  // Parts of 3, 2, 0 and 1 codes need exactly 56 + 6 = 62 bytes, which keeps the reads below in
  // bounds.
  if (header[0] < 0 || static_cast<std::uint64_t>(header[0]) >= levelCount ||
      bytes.size() != sizeof header + static_cast<std::size_t>(total)) {
    *reason = "an improvement of another level list or length";
    return false;
  }
  // From here *m is written: a bad code below returns false with it partly filled, so it counts
  // only on true.
  m->level = static_cast<std::int32_t>(header[0]);
  m->score = static_cast<std::int32_t>(header[1]);
  m->ordinal = header[2];
  CProgram& p = m->program;
  std::uint8_t* parts[4] = {p.a, p.b, p.c, p.d};
  std::size_t at = sizeof header;
  for (int part = 0; part < 4; ++part) {
    for (std::int64_t i = 0; i < lengths[part]; ++i) {
      const std::uint8_t code = static_cast<std::uint8_t>(bytes[at++]);
      // X only in A and B.
      if (code > (part < 2 ? kCmdParam : kCmdStep)) {
        *reason = "an improvement with a command code " + std::to_string(code);
        return false;
      }
      parts[part][i] = code;
    }
  }
  p.lengthA = static_cast<std::int32_t>(lengths[0]);
  p.lengthB = static_cast<std::int32_t>(lengths[1]);
  p.lengthC = static_cast<std::int32_t>(lengths[2]);
  p.lengthD = static_cast<std::int32_t>(lengths[3]);
  return true;
}
