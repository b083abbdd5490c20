// SPDX-License-Identifier: MIT
// The key decoder under any bytes, split anywhere, at any times.
//
// Properties: it never crashes or overruns its queue; a pending sequence always resolves once
// its timeout has passed; and as long as every byte of the input arrives within the Escape
// timeout, where the input is split and when keys are taken out makes no difference to the
// keys that come out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/keys/keys.h"

namespace {

// Feeds bytes at the given time as the console does: never more than the queue has room for,
// taking keys out whenever it is full.
void feed(KeyDecoder& decoder, const uint8_t* bytes, size_t length, int32_t now,
          std::vector<uint8_t>& keys) {
  size_t i = 0;
  while (i < length) {
    size_t room = static_cast<size_t>(decoder.free_space() / 2);
    if (room == 0) {
      uint8_t key = 0;
      if (!decoder.next(&key, now)) std::abort();  // a full queue must yield a key
      keys.push_back(key);
      continue;
    }
    for (size_t k = 0; k < room && i < length; ++k, ++i) decoder.feed(bytes[i], now);
  }
}

void drain(KeyDecoder& decoder, int32_t now, std::vector<uint8_t>& keys) {
  uint8_t key = 0;
  while (decoder.next(&key, now)) keys.push_back(key);
  if (decoder.sequence_pending() && now - decoder.pending_deadline() >= 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<uint8_t> bytes =
      input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 512));

  // All at once.
  KeyDecoder whole;
  std::vector<uint8_t> whole_keys;
  feed(whole, bytes.data(), bytes.size(), 0, whole_keys);
  drain(whole, 1000, whole_keys);

  // In pieces, within the timeout, keys taken out in between.
  KeyDecoder split;
  std::vector<uint8_t> split_keys;
  size_t at = 0;
  int32_t now = 0;
  while (at < bytes.size()) {
    size_t piece = input.ConsumeIntegralInRange<size_t>(1, bytes.size() - at);
    feed(split, bytes.data() + at, piece, now, split_keys);
    at += piece;
    if (input.ConsumeBool()) {
      uint8_t key = 0;
      while (split.has_key() && split.next(&key, now)) split_keys.push_back(key);
    }
    int32_t later = now + input.ConsumeIntegralInRange<int32_t>(0, 2);
    if (later < KeyDecoder::kEscapeTimeoutMs) now = later;
  }
  drain(split, 1000, split_keys);
  if (split_keys != whole_keys) std::abort();

  // Any times at all: nothing to compare, but it must hold together.
  KeyDecoder timed;
  std::vector<uint8_t> timed_keys;
  now = 0;
  for (uint8_t byte : bytes) {
    now += input.ConsumeIntegralInRange<int32_t>(0, 100);
    feed(timed, &byte, 1, now, timed_keys);
    if (input.ConsumeBool()) drain(timed, now, timed_keys);
  }
  drain(timed, now + 1000, timed_keys);
  if (timed.sequence_pending()) std::abort();
  return 0;
}
