// SPDX-License-Identifier: MIT
#include "platform/web/web_storage.h"

#include <emscripten.h>

// Each engine names the quota's error its own way.
// clang-format off
EM_JS(int, js_storage_get, (const char* key, char* buffer, int capacity), {
  let value = null;
  try {
    // A throw here, as when the storage is turned off or denied to the page, becomes kStorageOff
    // (-2) before any value is read.
    value = window.localStorage.getItem(UTF8ToString(key));
  } catch (e) {
    return -2;
  }
  if (value == null) return -1;
  const length = lengthBytesUTF8(value);
  if (capacity > 0) stringToUTF8(value, buffer, capacity);
  return length;
});

// UTF8ToString reads at most length bytes and stops early at a zero byte, so data needs no
// terminator of its own.
EM_JS(int, js_storage_set, (const char* key, const char* data, int length), {
  try {
    window.localStorage.setItem(UTF8ToString(key), UTF8ToString(data, length));
    return 1;
  } catch (e) {
    return e.name === 'QuotaExceededError' || e.name === 'NS_ERROR_DOM_QUOTA_REACHED' || e.code === 22
        ? -3 : -2;
  }
});

EM_JS(void, js_storage_remove, (const char* key), {
  try {
    window.localStorage.removeItem(UTF8ToString(key));
  } catch (e) {
  }
});

EM_JS(int, js_storage_move, (const char* from, const char* to), {
  try {
    const storage = window.localStorage;
    const value = storage.getItem(UTF8ToString(from));
    if (value == null) return -1;
    // A taken target returns 0 before anything is written, so an existing aside is never
    // overwritten.
    if (storage.getItem(UTF8ToString(to)) != null) return 0;
    storage.setItem(UTF8ToString(to), value);
    storage.removeItem(UTF8ToString(from));
    return 1;
  } catch (e) {
    return e.name === 'QuotaExceededError' || e.name === 'NS_ERROR_DOM_QUOTA_REACHED' || e.code === 22
        ? -3 : -2;
  }
});

EM_JS(int, js_storage_keys, (const char* prefix, char* buffer, int capacity), {
  const start = UTF8ToString(prefix);
  let text = "";
  let count = 0;
  try {
    const storage = window.localStorage;
    for (let i = 0; i < storage.length; ++i) {
      const key = storage.key(i);
      // The line feed separates the listed names in buffer, so a key containing one could not be
      // told apart and is skipped.
      if (key === null || !key.startsWith(start) || key.includes('\n')) continue;
      const line = key.slice(start.length) + '\n';
      // The >= keeps one byte for the terminator; a line that does not fit is skipped, but later
      // shorter keys may still fit. With capacity 10 and "ab\n" taken, "abcdefg\n" makes 11 bytes
      // and is left out.
      if (lengthBytesUTF8(text + line) >= capacity) continue;
      text += line;
      ++count;
    }
  } catch (e) {
  }
  stringToUTF8(text, buffer, capacity);
  return count;
});
// clang-format on

int web_storage_get(const char* key, char* buffer, int capacity) {
  // A capacity of 0 only measures: no bytes are copied, and the result still tells a value from
  // none.
  return js_storage_get(key, buffer, capacity);
}

int web_storage_set(const char* key, const char* data, int length) {
  return js_storage_set(key, data, length);
}

void web_storage_remove(const char* key) { js_storage_remove(key); }

int web_storage_move(const char* from, const char* to) { return js_storage_move(from, to); }

int web_storage_keys(const char* prefix, char* buffer, int capacity) {
  // With no room, even for a terminator, nothing is listed and the buffer is left untouched.
  if (capacity <= 0) return 0;
  return js_storage_keys(prefix, buffer, capacity);
}
