// SPDX-License-Identifier: MIT
// Preloaded into the game by `measure`: counts its poll calls in a page shared with the
// measuring process (the file named by TOVALIN_POLL_COUNTER_FILE), then polls as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

using PollFunction = int (*)(pollfd*, nfds_t, int);

volatile uint64_t* counter() {
  static volatile uint64_t* shared = [] {
    const char* path = std::getenv("TOVALIN_POLL_COUNTER_FILE");
    static uint64_t unshared = 0;
    if (path == nullptr) return static_cast<volatile uint64_t*>(&unshared);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    void* page = fd < 0
                     ? MAP_FAILED
                     : mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    return page == MAP_FAILED ? static_cast<volatile uint64_t*>(&unshared)
                              : static_cast<volatile uint64_t*>(page);
  }();
  return shared;
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  static auto real = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
  *counter() = *counter() + 1;
  return real(fds, count, timeout);
}
