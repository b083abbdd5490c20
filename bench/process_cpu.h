// SPDX-License-Identifier: MIT
// The CPU time a process (Linux, from /proc) has used so far, for the measuring tools.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// User and kernel CPU time of a process in seconds, in clock ticks: a coarse split.
inline void user_and_kernel_seconds(pid_t pid, double* user, double* kernel) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name may hold spaces: the fields are counted from after its closing ')'.
  size_t close = line.rfind(')');
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close == std::string::npos ? 0 : close + 2; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += line[i];
    }
  }
  double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  // After the name: state is field 3 of the whole line, utime 14 and stime 15.
  *user = fields.size() > 12 ? std::strtod(fields[11].c_str(), nullptr) / tick : 0;
  *kernel = fields.size() > 12 ? std::strtod(fields[12].c_str(), nullptr) / tick : 0;
}

// CPU time of a process in seconds, from the scheduler's nanosecond count where there is one.
inline double cpu_seconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e9;
  double user = 0;
  double kernel = 0;
  user_and_kernel_seconds(pid, &user, &kernel);
  return user + kernel;
}
