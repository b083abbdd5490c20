// SPDX-License-Identifier: MIT
// The web page has no files of its own: a replay comes to it in a link, and the page hands its
// bytes to the game under a name of its choosing (its `tovalinFiles`), as a file by that name.
#include "platform/score/replay_file.h"

#include <emscripten.h>

#include <cstdio>

#include "platform/model/printable.h"

// The length of the bytes the page holds under name, their beginning copied into buffer (up to
// capacity bytes); -1 when it holds none.
// clang-format off
EM_JS(int, web_file_get, (const char* name, unsigned char* buffer, int capacity), {
  const files = Module.tovalinFiles;
  const bytes = files && Object.hasOwn(files, UTF8ToString(name)) ? files[UTF8ToString(name)] : null;
  if (!(bytes instanceof Uint8Array)) return -1;
  HEAPU8.set(bytes.subarray(0, Math.min(capacity, bytes.length)), buffer);
  return bytes.length;
});
// clang-format on

bool replay_file_read(const char* path, char* buffer, size_t capacity, size_t* length, bool* cut,
                      char* error, size_t error_size) {
  *length = 0;
  *cut = false;
  int bytes = web_file_get(path, reinterpret_cast<unsigned char*>(buffer),
                           capacity > 0x7fffffff ? 0x7fffffff : static_cast<int>(capacity));
  if (bytes < 0) {
    char name[256];
    printable_text(path, name, sizeof name);
    std::snprintf(error, error_size, "%s: the page holds no such replay", name);
    return false;
  }
  *cut = static_cast<size_t>(bytes) > capacity;
  *length = *cut ? capacity : static_cast<size_t>(bytes);
  return true;
}
