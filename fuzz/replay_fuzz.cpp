// SPDX-License-Identifier: MIT
// The replay reader under any bytes, as a file or a link may hold them.
//
// Properties: it never crashes, overruns or reads past the text; a refusal is one line that
// names its line and shows no control byte; a text it accepts, written back and read again,
// is the same replay.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/replay.h"

namespace {

bool same(const Replay& a, const Replay& b) {
  return std::strcmp(a.version, b.version) == 0 &&
         std::memcmp(&a.start.random_state, &b.start.random_state, sizeof a.start.random_state) ==
             0 &&
         a.start.bullet_step == b.start.bullet_step && a.start.enemy_step == b.start.enemy_step &&
         a.start.pick_up_step == b.start.pick_up_step &&
         a.start.pick_up_spawn == b.start.pick_up_spawn && a.start.speed_up == b.start.speed_up &&
         a.start.rapid_fire == b.start.rapid_fire &&
         (!a.start.rapid_fire || a.start.rapid_fire_end == b.start.rapid_fire_end) &&
         a.score == b.score && a.end_ms == b.end_ms && a.count == b.count &&
         std::memcmp(a.ms, b.ms, sizeof a.ms[0] * static_cast<size_t>(a.count)) == 0 &&
         std::memcmp(a.key, b.key, static_cast<size_t>(a.count)) == 0;
}

void check_reason(const ReplayFault& fault) {
  if (std::strncmp(fault.reason, "line ", 5) != 0) std::abort();
  for (const char* p = fault.reason; *p != '\0'; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto replay = std::make_unique<Replay>();
  static auto again = std::make_unique<Replay>();
  static auto text = std::make_unique<char[]>(kReplayMaxBytes);
  // The text in a buffer of its own size, so that any read past it is caught.
  auto copy = std::make_unique<char[]>(size > 0 ? size : 1);
  if (size > 0) std::memcpy(copy.get(), data, size);
  ReplayFault fault{};
  for (bool cut : {false, true}) {
    if (!parse_replay(copy.get(), size, cut, replay.get(), &fault)) {
      check_reason(fault);
      continue;
    }
    if (cut) std::abort();  // a cut text is never a replay
    size_t length = format_replay(*replay, text.get(), kReplayMaxBytes);
    if (length == 0) std::abort();
    if (!parse_replay(text.get(), length, false, again.get(), &fault)) std::abort();
    if (!same(*replay, *again)) std::abort();
  }
  return 0;
}
