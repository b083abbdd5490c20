// SPDX-License-Identifier: MIT
// The POSIX terminal's output: every byte the game writes to the terminal goes through
// write_all, which never holds up a quit.
#include "platform/posix/terminal_output.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/posix/job_control.h"
#include "platform/posix/monotonic_clock.h"

int out_fd = STDOUT_FILENO;
bool output_lost = false;

// Waits on the terminal and on the signal pipe at once whenever the terminal has no room. A
// quit or a suspension may drop the rest: the frame is repainted whole after a resume anyway.
bool write_all(const char* data, size_t length, bool give_up_on_signals, int64_t deadline) {
  // Where the descriptor blocks, poll first, and write a small piece: one larger than the room
  // poll saw could wait (a signal without SA_RESTART cuts even that wait short).
  const bool blocking = out_fd == STDOUT_FILENO;
  bool may_write = !blocking;
  while (length > 0) {
    if (give_up_on_signals && (quit_signal != 0 || suspend_requested != 0)) return false;
    if (may_write) {
      size_t piece = blocking && length > 256 ? 256 : length;
      ssize_t n = write(out_fd, data, piece);
      if (n > 0) {
        data += n;
        length -= static_cast<size_t>(n);
        may_write = !blocking;
        continue;
      }
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        output_lost = true;  // EIO, ENXIO: the terminal is gone
        return false;
      }
      if (n < 0 && errno == EINTR) continue;
    }
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - monotonic_ms();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{out_fd, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, give_up_on_signals && wake_pipe[0] >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (fds[1].revents & POLLIN) drain_wake_pipe();  // the flags say what came
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      output_lost = true;
      return false;
    }
    may_write = (fds[0].revents & POLLOUT) != 0;
  }
  return true;
}
