// SPDX-License-Identifier: MIT
// What waking up costs on this machine, with no game at all: a child in a pseudo-terminal
// sleeps in poll, wakes N times a second and writes B bytes at each wake (then polls once more
// without waiting, as the game's loop does). Its CPU seconds per wall second are the floor
// under any program that wakes and draws as often.
//
//   wake_floor [--wakes N] [--bytes B] [--seconds S]

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/process_cpu.h"

int main(int argc, char** argv) {
  int wakes = 22;
  int bytes = 30;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--wakes") == 0) wakes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  if (wakes < 1 || wakes > 1000 || bytes < 0 || bytes > 4096 || seconds <= 1) {
    std::fprintf(stderr, "usage: wake_floor [--wakes 1..1000] [--bytes 0..4096] [--seconds S>1]\n");
    return 2;
  }

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    char frame[4096];
    std::memset(frame, 'x', sizeof frame);
    for (;;) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      poll(&in, 1, 1000 / wakes);
      if (bytes > 0 && write(STDOUT_FILENO, frame, static_cast<size_t>(bytes)) < 0) _exit(1);
      poll(&in, 1, 0);
    }
  }

  using Clock = std::chrono::steady_clock;
  auto elapsed = [start = Clock::now()] {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  char sink[4096];
  auto drain_until = [&](double until) {
    while (elapsed() < until) {
      pollfd out{master, POLLIN, 0};
      if (poll(&out, 1, 50) > 0 && read(master, sink, sizeof sink) <= 0) return;
    }
  };
  drain_until(1);  // past start-up
  double cpu_at_start = cpu_seconds(pid);
  double wall_at_start = elapsed();
  drain_until(seconds);
  double cpu = cpu_seconds(pid) - cpu_at_start;
  double wall = elapsed() - wall_at_start;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::printf("%d wakes/s, %d bytes each: CPU per wall second %.3f %%\n", wakes, bytes,
              100 * cpu / wall);
  return 0;
}
