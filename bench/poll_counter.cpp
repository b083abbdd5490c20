// SPDX-License-Identifier: MIT
// Preloaded into the game by `measure`: counts its poll calls and logs its wake schedule
// (bench/wake_log.h) in the file named by TOVALIN_POLL_COUNTER_FILE, then polls, writes and reads
// as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "bench/wake_log.h"

namespace {

using PollFunction = int (*)(pollfd*, nfds_t, int);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using ReadFunction = ssize_t (*)(int, void*, size_t);

// Maps the log on the first call only, through a function-local static. It yields nullptr when
// TOVALIN_POLL_COUNTER_FILE is unset, or when open or mmap fails. The descriptor is closed once
// mapped, because the MAP_SHARED mapping stays in place without it.
WakeLog* wake_log() {
  static WakeLog* shared = [] {
    const char* path = std::getenv("TOVALIN_POLL_COUNTER_FILE");
    if (path == nullptr) return static_cast<WakeLog*>(nullptr);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    void* page = fd < 0 ? MAP_FAILED
                        : mmap(nullptr, sizeof(WakeLog), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    return page == MAP_FAILED ? static_cast<WakeLog*>(nullptr) : static_cast<WakeLog*>(page);
  }();
  return shared;
}

}  // namespace

// Whether this call is a wait for input is judged before the real poll, from the first
// descriptor's events alone. It is logged after the call returns, so a new record's time is the
// moment the wait ended.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  static auto real = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
  WakeLog* log = wake_log();
  if (log == nullptr) return real(fds, count, timeout);
  bool waits_for_input = timeout != 0 && count > 0 && (fds[0].events & POLLIN) != 0;
  int result = real(fds, count, timeout);
  wake_log_poll(log, waits_for_input);
  return result;
}

extern "C" ssize_t write(int fd, const void* data, size_t length) {
  static auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  // Only bytes actually written, to any descriptor, are counted; a failed or empty write adds
  // nothing.
  ssize_t n = real(fd, data, length);
  WakeLog* log = wake_log();
  if (log != nullptr && n > 0) wake_log_write(log, static_cast<size_t>(n));
  return n;
}

extern "C" ssize_t read(int fd, void* data, size_t length) {
  static auto real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  ssize_t n = real(fd, data, length);
  // The log is looked up only for standard-input reads that got bytes, so every other read passes
  // straight through.
  WakeLog* log = fd == STDIN_FILENO && n > 0 ? wake_log() : nullptr;
  if (log != nullptr) wake_log_read(log, static_cast<size_t>(n));
  return n;
}
