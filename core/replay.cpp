// SPDX-License-Identifier: MIT
#include "core/replay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console/compiler.h"
#include "platform/model/printable.h"

namespace {

// Read back by read_header one field at a time, so the header is accepted only as "tovalin replay
// N" with single spaces; format_replay writes the same words followed by kReplayFormat.
constexpr char kMagic[] = "tovalin replay";
// The largest score the score line may hold: nine digits, within read_number's ten-digit limit and
// within int32.
constexpr int32_t kMaxScore = 999999999;
constexpr int64_t kClockMax = 2147483647;  // 2^31 - 1: the last ms a game clock holds

// A slice of the text given to parse_replay, not NUL-terminated: it stays valid only while that
// buffer lives, so compare it with is_field and copy it by its length.
struct Field {
  const char* text;
  size_t length;
};

// One line of the text, split at single spaces.
struct Line {
  // Eight covers the widest fixed line, "deadlines" and its six values; fields past it are dropped
  // but flagged, so expect_fields and read_key can still reject the line.
  static constexpr int kMaxFields = 8;
  Field fields[kMaxFields];
  int count;  // fields found, at most kMaxFields; more is `overfull`
  bool overfull;
};

// Walks the text line by line and keeps only the first fault: once faulted, next_line returns
// false and fail leaves the recorded reason alone, so the earliest error is the one reported.
class Reader {
 public:
  Reader(const char* text, size_t length, ReplayFault* fault)
      : text_(text), length_(length), fault_(fault) {}

  // The next line into line; false at the end of the text or on a fault (then faulted()).
  bool next_line(Line* line);
  bool faulted() const { return faulted_; }
  int line_number() const { return line_number_; }

  // Records the fault on the current line; returns false, for `return fail(...)`.
  bool fail(const char* format, ...) TOVALIN_PRINTF_FORMAT(2, 3);
  // A field as it may be quoted in a reason: escaped, at most 24 bytes of it.
  static void quote(const Field& field, char* out, size_t size);

 private:
  const char* text_;
  size_t length_;
  // Offset of the next unread line; line_number_ counts the lines taken, so it is 1 while the
  // first line is checked.
  size_t pos_ = 0;
  int line_number_ = 0;
  bool faulted_ = false;
  ReplayFault* fault_;
};

// The reason reads "line N: " and then the formatted text, cut to the buffer by snprintf; if the
// prefix alone fills the buffer, the text after it is skipped.
bool Reader::fail(const char* format, ...) {
  if (faulted_) return false;
  faulted_ = true;
  fault_->line = line_number_;
  int n = std::snprintf(fault_->reason, sizeof fault_->reason, "line %d: ", line_number_);
  va_list args;
  va_start(args, format);
  if (n > 0 && static_cast<size_t>(n) < sizeof fault_->reason) {
    std::vsnprintf(fault_->reason + n, sizeof fault_->reason - static_cast<size_t>(n), format,
                   args);
  }
  va_end(args);
  return false;
}

void Reader::quote(const Field& field, char* out, size_t size) {
  // 24 bytes and a terminator: a longer field is quoted as its first 24 bytes, escaped by
  // printable_text.
  char raw[25];
  size_t n = field.length < sizeof raw - 1 ? field.length : sizeof raw - 1;
  std::memcpy(raw, field.text, n);
  raw[n] = '\0';
  printable_text(raw, out, size);
}

// Checks the whole line before splitting it. A last line without '\n' is a fault, so every
// accepted replay ends in a newline. A trailing '\r' is dropped, so CRLF text reads the same.
// Example: "score 12 3400\n" gives fields "score", "12" and "3400", count 3.
bool Reader::next_line(Line* line) {
  if (faulted_ || pos_ >= length_) return false;
  ++line_number_;
  size_t end = pos_;
  while (end < length_ && text_[end] != '\n') {
    if (text_[end] == '\0') return fail("a NUL byte");
    ++end;
  }
  if (end == length_) return fail("truncated: the line has no end");
  size_t line_end = end > pos_ && text_[end - 1] == '\r' ? end - 1 : end;
  line->count = 0;
  line->overfull = false;
  size_t start = pos_;
  // Moved past the newline before the checks below; after a fault the position no longer matters,
  // because faulted_ stops every later read.
  pos_ = end + 1;
  for (size_t i = start; i < line_end; ++i) {
    auto byte = static_cast<unsigned char>(text_[i]);
    if (byte < 0x20 || byte >= 0x7F) return fail("a byte no replay holds (\\%03o)", byte);
  }
  if (start == line_end) return fail("an empty line");
  // Runs to line_end inclusive so the last field closes at the end of the line. Example "a  b":
  // the field "a" ends at 1 and start becomes 2; at 2 there is another space with i == start, so
  // this reports a stray space. A leading space is caught the same way, and a trailing one by the
  // check after start moves.
  for (size_t i = start; i <= line_end; ++i) {
    if (i < line_end && text_[i] != ' ') continue;
    if (i == start) return fail("a stray space");
    // Past eight fields the scan goes on, so a stray space later in the line is still reported.
    if (line->count == Line::kMaxFields) {
      line->overfull = true;
    } else {
      line->fields[line->count++] = Field{text_ + start, i - start};
    }
    start = i + 1;
    if (i < line_end && start == line_end) return fail("a stray space");
  }
  return true;
}

// A decimal number in [low, high], a minus sign only where low is below 0. `what` names the
// field in the reason.
bool read_number(Reader& reader, const Field& field, int64_t low, int64_t high, const char* what,
                 int64_t* value) {
  char quoted[100];
  Reader::quote(field, quoted, sizeof quoted);
  size_t i = 0;
  // A minus sign counts only when the field has more to it and the range allows negatives; "-"
  // alone, or "-3" where low is 0, fails on the non-digit.
  bool negative = field.length > 1 && field.text[0] == '-' && low < 0;
  if (negative) i = 1;
  // At most ten digits keeps n below 10^10, so int64 cannot overflow before the range check.
  // Leading zeros pass: "007" reads 7, and "-0" reads 0.
  if (i == field.length || field.length - i > 10) {
    return reader.fail("\"%s\" is not a %s", quoted, what);
  }
  int64_t n = 0;
  for (; i < field.length; ++i) {
    if (field.text[i] < '0' || field.text[i] > '9') {
      return reader.fail("\"%s\" is not a %s", quoted, what);
    }
    n = n * 10 + (field.text[i] - '0');
  }
  if (negative) n = -n;
  if (n < low || n > high) {
    return reader.fail("%s %s is out of range (%lld..%lld)", what, quoted,
                       static_cast<long long>(low), static_cast<long long>(high));
  }
  *value = n;
  return true;
}

// Length first, so a field that is only a prefix of name, or a name that is a prefix of the field,
// never matches.
bool is_field(const Field& field, const char* name) {
  return field.length == std::strlen(name) && std::memcmp(field.text, name, field.length) == 0;
}

// A line of a fixed shape: the name, then `count` fields, named for the reasons.
bool expect_fields(Reader& reader, const Line& line, const char* name, int count,
                   const char* const* names) {
  // fields[0] always exists, since next_line never yields an empty line. With too few fields,
  // names[given] names the first one missing: "deadlines 1 2" has two, so the reason is "no
  // pick-up step".
  if (!is_field(line.fields[0], name)) return reader.fail("\"%s ...\" expected", name);
  int given = line.count - 1;
  if (given < count) return reader.fail("no %s", names[given]);
  if (line.overfull || given > count) return reader.fail("a field more than \"%s\" takes", name);
  return true;
}

bool read_header(Reader& reader, Line& line) {
  if (!reader.next_line(&line)) return false;
  if (line.count < 3 || !is_field(line.fields[0], "tovalin") ||
      !is_field(line.fields[1], "replay")) {
    return reader.fail("not a replay: the first line is not \"%s N\"", kMagic);
  }
  if (line.overfull || line.count > 3) return reader.fail("a field more than \"%s N\"", kMagic);
  int64_t format = 0;
  // Any format from 1 to kReplayFormat is read; only a newer one is refused.
  if (!read_number(reader, line.fields[2], 1, 999999, "format number", &format)) return false;
  if (format > kReplayFormat) {
    return reader.fail("replay format %lld is newer than this game reads (%d)",
                       static_cast<long long>(format), kReplayFormat);
  }
  return true;
}

bool read_version(Reader& reader, Line& line, Replay* replay) {
  static const char* const kNames[] = {"version"};
  if (!reader.next_line(&line)) return reader.faulted() || reader.fail("no \"game\" line");
  if (!expect_fields(reader, line, "game", 1, kNames)) return false;
  const Field& version = line.fields[1];
  // Leaves room for the terminator written below.
  if (version.length >= sizeof replay->version) return reader.fail("the version is too long");
  std::memcpy(replay->version, version.text, version.length);
  replay->version[version.length] = '\0';
  return true;
}

bool read_random(Reader& reader, Line& line, Replay* replay) {
  static const char* const kNames[] = {"random state"};
  if (!reader.next_line(&line)) return reader.faulted() || reader.fail("no \"random\" line");
  if (!expect_fields(reader, line, "random", 1, kNames)) return false;
  int64_t state = 0;
  // The whole uint32 range, so the cast below loses nothing.
  if (!read_number(reader, line.fields[1], 0, 4294967295LL, "random state", &state)) return false;
  replay->start.random_state = static_cast<uint32_t>(state);
  return true;
}

bool read_deadlines(Reader& reader, Line& line, Replay* replay) {
  static const char* const kNames[] = {"bullet step",   "enemy step", "pick-up step",
                                       "pick-up spawn", "speed-up",   "rapid fire end"};
  if (!reader.next_line(&line)) return reader.faulted() || reader.fail("no \"deadlines\" line");
  if (!expect_fields(reader, line, "deadlines", 6, kNames)) return false;
  int32_t* into[] = {&replay->start.bullet_step,  &replay->start.enemy_step,
                     &replay->start.pick_up_step, &replay->start.pick_up_spawn,
                     &replay->start.speed_up,     &replay->start.rapid_fire_end};
  // A "-" as the sixth value means no rapid fire: its end stays 0 and the loop stops before
  // reading that field as a number.
  replay->start.rapid_fire = !is_field(line.fields[6], "-");
  replay->start.rapid_fire_end = 0;
  for (int i = 0; i < 6; ++i) {
    if (i == 5 && !replay->start.rapid_fire) break;
    int64_t value = 0;
    // Deadlines may lie anywhere on the int32 clock, negative values included.
    if (!read_number(reader, line.fields[i + 1], -kClockMax - 1, kClockMax, kNames[i], &value)) {
      return false;
    }
    *into[i] = static_cast<int32_t>(value);
  }
  return true;
}

bool read_score(Reader& reader, Line& line, Replay* replay) {
  static const char* const kNames[] = {"score", "end time"};
  if (!reader.next_line(&line)) return reader.faulted() || reader.fail("no \"score\" line");
  if (!expect_fields(reader, line, "score", 2, kNames)) return false;
  int64_t score = 0;
  int64_t end = 0;
  // Must be read before any key line, because read_key rejects keys after end_ms.
  if (!read_number(reader, line.fields[1], 0, kMaxScore, "score", &score) ||
      !read_number(reader, line.fields[2], 0, kClockMax, "end time", &end)) {
    return false;
  }
  replay->score = static_cast<int32_t>(score);
  replay->end_ms = static_cast<int32_t>(end);
  return true;
}

// A key line: the game ms since the key before (since the start for the first), and the byte.
bool read_key(Reader& reader, const Line& line, Replay* replay) {
  // count is at least 1 here, since a line is never empty.
  if (line.count < 2) return reader.fail("no key byte after the game ms");
  if (line.overfull || line.count > 2) return reader.fail("a field more than \"ms key\"");
  int64_t gap = 0;
  int64_t key = 0;
  if (!read_number(reader, line.fields[0], -kClockMax - 1, kClockMax, "game ms", &gap) ||
      !read_number(reader, line.fields[1], 0, 999, "key byte", &key)) {
    return false;
  }
  if (key == 0) return reader.fail("key byte 0 is no key (the game reads it as none)");
  if (key > 255) return reader.fail("key byte %lld is not a byte", static_cast<long long>(key));
  // Each pass reads one key byte at most, and passes come at most one a millisecond, the first
  // one after the start.
  const int64_t before = replay->count > 0 ? replay->ms[replay->count - 1] : 0;
  // Gaps add up: lines "5 112" then "3 32" put keys at 5 and 8 ms. before and gap are each at most
  // kClockMax, so the int64 sum cannot overflow before the check below.
  const int64_t ms = before + gap;
  if (gap < 0) {
    return reader.fail("keys out of order: the clock goes back %lld ms, to %lld ms",
                       static_cast<long long>(-gap), static_cast<long long>(ms));
  }
  // A gap of 0 is either two keys at the same ms or a first key at ms 0, where no pass runs.
  if (gap == 0) {
    return reader.fail(
        replay->count > 0 ? "a second key at %lld ms" : "a key at %lld ms, before the first pass",
        static_cast<long long>(ms));
  }
  if (ms > kClockMax) {
    return reader.fail("a key at %lld ms, past the clock's last (2^31 - 1)",
                       static_cast<long long>(ms));
  }
  if (ms > replay->end_ms) {
    return reader.fail("a key at %lld ms, after the game ended (%d ms)", static_cast<long long>(ms),
                       static_cast<int>(replay->end_ms));
  }
  // Checked after the ordering checks, so a full table is reported only for a key that would
  // otherwise be accepted.
  if (replay->count == kReplayMaxKeys) {
    return reader.fail("more keys than a replay holds (%d)", static_cast<int>(kReplayMaxKeys));
  }
  replay->ms[replay->count] = static_cast<int32_t>(ms);
  replay->key[replay->count] = static_cast<uint8_t>(key);
  ++replay->count;
  return true;
}

}  // namespace

// Clears the key count, version and fault first, so a failed parse leaves no stale keys. cut means
// the caller's text was truncated at kReplayMaxBytes, which makes even a well-formed prefix a
// failure.
bool parse_replay(const char* text, size_t length, bool cut, Replay* replay, ReplayFault* fault) {
  fault->line = 0;
  fault->reason[0] = '\0';
  replay->count = 0;
  replay->version[0] = '\0';
  if (length == 0) {
    fault->line = 1;
    std::snprintf(fault->reason, sizeof fault->reason, "line 1: not a replay: it is empty");
    return false;
  }
  Reader reader(text, length, fault);
  Line line{};
  // The order of the lines is fixed, and each reader relies on the ones before it.
  if (!read_header(reader, line) || !read_version(reader, line, replay) ||
      !read_random(reader, line, replay) || !read_deadlines(reader, line, replay) ||
      !read_score(reader, line, replay)) {
    return false;
  }
  while (reader.next_line(&line)) {
    if (!read_key(reader, line, replay)) return false;
  }
  if (reader.faulted()) {
    // A cut text ends in the middle of a line: the file's length, not its end, is the fault.
    if (cut) {
      // Replaces the recorded reason but keeps its line number, the line the cut fell in.
      fault->reason[0] = '\0';
      std::snprintf(fault->reason, sizeof fault->reason,
                    "line %d: the file goes on past %zu bytes, longer than any replay",
                    reader.line_number(), kReplayMaxBytes);
    }
    return false;
  }
  if (cut) {
    // Cut at a line's end: the file goes on with the next line.
    fault->line = reader.line_number() + 1;
    std::snprintf(fault->reason, sizeof fault->reason,
                  "line %d: the file goes on past %zu bytes, longer than any replay", fault->line,
                  kReplayMaxBytes);
    return false;
  }
  return true;
}

namespace {

// Appends to a fixed buffer; once a piece does not fit, nothing more is taken.
struct Appender {
  char* out;
  size_t capacity;
  size_t length = 0;
  bool full = false;

  void put(const char* format, ...) TOVALIN_PRINTF_FORMAT(2, 3);
};

void Appender::put(const char* format, ...) {
  if (full) return;
  va_list args;
  va_start(args, format);
  // vsnprintf may have written a partial piece; length is not advanced past it, and full stops
  // every later put.
  int n = std::vsnprintf(out + length, capacity - length, format, args);
  va_end(args);
  // n equal to the room left means the terminator did not fit, so the text was truncated.
  if (n < 0 || static_cast<size_t>(n) >= capacity - length) {
    full = true;
  } else {
    length += static_cast<size_t>(n);
  }
}

}  // namespace

// Returns 0 both for no capacity and when the text does not fit, so 0 always means no usable
// replay; otherwise the length, excluding the terminator. The lines follow the order parse_replay
// reads them in.
size_t format_replay(const Replay& replay, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  Appender text{out, capacity};
  const ReplayStart& s = replay.start;
  text.put("%s %d\ngame %s\nrandom %lu\n", kMagic, kReplayFormat, replay.version,
           static_cast<unsigned long>(s.random_state));
  text.put("deadlines %ld %ld %ld %ld %ld ", static_cast<long>(s.bullet_step),
           static_cast<long>(s.enemy_step), static_cast<long>(s.pick_up_step),
           static_cast<long>(s.pick_up_spawn), static_cast<long>(s.speed_up));
  if (s.rapid_fire) {
    text.put("%ld\n", static_cast<long>(s.rapid_fire_end));
  } else {
    text.put("-\n");
  }
  text.put("score %ld %ld\n", static_cast<long>(replay.score), static_cast<long>(replay.end_ms));
  // Each key's ms counted from the key before: the lines stay short however long the game.
  int32_t before = 0;
  for (int32_t i = 0; i < replay.count && !text.full; ++i) {
    // The difference is taken in int64 so no pair of int32 times can overflow it; keys at 5 and 8
    // ms are written as gaps 5 and 3.
    text.put("%ld %u\n", static_cast<long>(static_cast<int64_t>(replay.ms[i]) - before),
             static_cast<unsigned>(replay.key[i]));
    before = replay.ms[i];
  }
  return text.full ? 0 : text.length;
}
