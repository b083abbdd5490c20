// SPDX-License-Identifier: MIT
// The one-line reason every call that can fail writes (its `char* error, size_t error_size`
// pair), and every message built from one: one type, one size, with room for a reason that names
// two files, escaped, and a system's own words.
#pragma once

#include <cstddef>

constexpr size_t kErrorTextSize = 1200;
using ErrorText = char[kErrorTextSize];
