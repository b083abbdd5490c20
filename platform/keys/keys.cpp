// SPDX-License-Identifier: MIT
#include "platform/keys/keys.h"

#include "platform/keys/key_bytes.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// The keys one final byte names alone, the same after ESC O (SS3) as after ESC [ (CSI).
struct FinalByteKey {
  uint8_t final;
  uint8_t prefix;
  uint8_t code;
};

constexpr FinalByteKey kFinalByteKeys[] = {
    {'A', kKeyPrefixExtended, kKeyUp},          {'B', kKeyPrefixExtended, kKeyDown},
    {'C', kKeyPrefixExtended, kKeyRight},       {'D', kKeyPrefixExtended, kKeyLeft},
    {'H', kKeyPrefixExtended, kKeyHome},        {'F', kKeyPrefixExtended, kKeyEnd},
    {'P', kKeyPrefixFunction, key_function(1)}, {'Q', kKeyPrefixFunction, key_function(2)},
    {'R', kKeyPrefixFunction, key_function(3)}, {'S', kKeyPrefixFunction, key_function(4)},
};

// The key a final byte names alone, or null.
const FinalByteKey* final_byte_key(uint8_t final) {
  for (const FinalByteKey& key : kFinalByteKeys) {
    if (key.final == final) return &key;
  }
  return nullptr;
}

bool is_final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::reset() {
  head_ = count_ = 0;
  length_ = 0;
  overlong_ = false;
  focus_lost_ = false;
}

void KeyDecoder::push(uint8_t key) {
  if (count_ == kQueueSize) return;  // the caller reads no more than there is room for
  queue_[(head_ + count_) % kQueueSize] = key;
  ++count_;
}

bool KeyDecoder::next(uint8_t* key, int32_t now_ms) {
  if (count_ == 0 && length_ > 0 && clock_gap(started_ms_, now_ms) >= kEscapeTimeoutMs)
    resolve_timeout();
  if (count_ == 0) return false;
  *key = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  return true;
}

// Nothing more came: a lone ESC was the Escape key; a partial sequence is dropped.
void KeyDecoder::resolve_timeout() {
  if (length_ == 1) push(kKeyEscape);
  length_ = 0;
  overlong_ = false;
}

void KeyDecoder::feed(uint8_t byte, int32_t now_ms) {
  if (length_ > 0 && clock_gap(started_ms_, now_ms) >= kEscapeTimeoutMs) resolve_timeout();

  if (length_ == 0) {
    if (byte == kEsc) {
      sequence_[0] = kEsc;
      length_ = 1;
      started_ms_ = now_ms;
    } else {
      push(byte);
    }
    return;
  }

  bool x10_mouse = length_ >= 3 && sequence_[1] == '[' && sequence_[2] == 'M';
  if (!x10_mouse) {
    if (length_ == 1 && byte != '[' && byte != 'O') {
      // ESC and then an ordinary key (or another ESC): the first was the Escape key.
      push(kKeyEscape);
      length_ = 0;
      feed(byte, now_ms);
      return;
    }
    if (byte == kEsc || byte < 0x20 || byte >= 0x7F) {
      // Not part of any sequence: drop what was read so far and take this byte afresh.
      length_ = 0;
      overlong_ = false;
      feed(byte, now_ms);
      return;
    }
  }

  if (length_ < kMaxSequence) {
    sequence_[length_++] = byte;
  } else {
    overlong_ = true;  // keep only the final byte's place
    sequence_[kMaxSequence - 1] = byte;
  }
  if (sequence_complete()) finish_sequence();
}

bool KeyDecoder::sequence_complete() const {
  if (length_ < 3) return false;
  uint8_t last = sequence_[length_ - 1];
  if (sequence_[1] == 'O') return is_final_byte(last);
  // CSI.
  if (sequence_[2] == '[') return length_ == 4;  // Linux console F1..F5: ESC [ [ A..E
  if (sequence_[2] == 'M' && length_ >= 3) return length_ == 6;  // X10 mouse: three raw bytes
  return is_final_byte(last) || (length_ > 3 && last == '$');    // '$': rxvt's shifted keys
}

void KeyDecoder::finish_sequence() {
  const int length = length_;
  const bool overlong = overlong_;
  length_ = 0;
  overlong_ = false;
  if (overlong) return;

  const uint8_t final = sequence_[length - 1];
  if (sequence_[1] == 'O') {
    if (const FinalByteKey* key = final_byte_key(final)) return push_pair(key->prefix, key->code);
    if (final == 'M') return push(kKeyEnter);  // keypad Enter in application keypad mode
    // The keypad's digits and operators in application keypad mode: ESC O p..y is 0..9.
    if (final >= 'p' && final <= 'y') return push(static_cast<uint8_t>('0' + final - 'p'));
    if (final >= 'j' && final <= 'o') return push(static_cast<uint8_t>("*+,-./"[final - 'j']));
    return;
  }

  // CSI: ESC [ parameters final.
  if (sequence_[2] == '[') {
    if (final >= 'A' && final <= 'E') push_pair(kKeyPrefixFunction, key_function(1 + final - 'A'));
    return;
  }
  if (sequence_[2] == 'M' || sequence_[2] == '<' || sequence_[2] == '?' || sequence_[2] == '>' ||
      sequence_[2] == '=') {
    return;  // mouse reports and replies to queries: not keys
  }
  if (length == 3 && (final == 'I' || final == 'O')) {
    focus_lost_ = focus_lost_ || final == 'O';  // a focus report
    return;
  }
  // The first parameter, 0 when absent.
  int first = 0;
  bool has_first = false;
  for (int i = 2; i < length - 1 && sequence_[i] >= '0' && sequence_[i] <= '9'; ++i) {
    first = first * 10 + (sequence_[i] - '0');
    has_first = true;
    if (first > 9999) return;
  }
  if (const FinalByteKey* key = final_byte_key(final)) {
    // F1..F4 take no parameter but 1 (before a modifier: ESC [ 1 ; 2 Q is shifted F2).
    if (key->prefix != kKeyPrefixFunction || !has_first || first == 1)
      push_pair(key->prefix, key->code);
    return;
  }
  if (final != '~' && final != '^' && final != '$' && final != '@') {
    return;  // back-tab, anything unknown
  }
  switch (first) {
    case 1:
    case 7: return push_pair(kKeyPrefixExtended, kKeyHome);
    case 4:
    case 8: return push_pair(kKeyPrefixExtended, kKeyEnd);
    case 2: return push_pair(kKeyPrefixExtended, kKeyInsert);
    case 3: return push_pair(kKeyPrefixExtended, kKeyDelete);
    case 5: return push_pair(kKeyPrefixExtended, kKeyPageUp);
    case 6: return push_pair(kKeyPrefixExtended, kKeyPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1..F5
      return push_pair(kKeyPrefixFunction, key_function(first - 10));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6..F10
      return push_pair(kKeyPrefixFunction, key_function(first - 11));
    case 23: return push_pair(kKeyPrefixExtended, kKeyF11);
    case 24: return push_pair(kKeyPrefixExtended, kKeyF12);
    default: return;  // bracketed-paste markers (200, 201) and the rest
  }
}
