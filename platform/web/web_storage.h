// SPDX-License-Identifier: MIT
// The browser's localStorage, as the web page's score table and replays use it: UTF-8 values
// under keys, each change replacing a value whole. Every call says how the browser refused.
#pragma once

#include <cstddef>

// The results of the calls below besides their own: the storage refused a change for lack of
// room (its quota reached), or cannot be reached at all (turned off, or denied to the page).
constexpr int kStorageFull = -3;
constexpr int kStorageOff = -2;
constexpr int kStorageNoValue = -1;

// The stored value's UTF-8 length, or kStorageNoValue without a value, or kStorageOff. The value
// is copied into buffer (capacity bytes) with its terminator, its beginning when it is longer.
int web_storage_get(const char* key, char* buffer, int capacity);

// Stores length bytes of data under key: 1, kStorageFull or kStorageOff.
int web_storage_set(const char* key, const char* data, int length);

void web_storage_remove(const char* key);

// Moves the value of `from` to the key `to`, unless `to` is taken: 1 when moved, 0 when `to` is
// taken, kStorageNoValue, kStorageFull or kStorageOff. The value is copied before the old key is
// let go, so a browser without room for both copies leaves it where it was, never lost.
int web_storage_move(const char* from, const char* to);

// The keys that begin with prefix, without it, each ended by a line feed, in buffer (capacity
// bytes, terminated): as many whole keys as fit. Their count; a key with a line feed of its own
// is left out.
int web_storage_keys(const char* prefix, char* buffer, int capacity);
