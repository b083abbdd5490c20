// SPDX-License-Identifier: MIT
// The game's key bytes: the one vocabulary the key decoder produces and the rules and the loop
// read in `ch`. They are the codes a DOS-style console keyboard delivers: a plain key as its
// own byte; an arrow or an editing key as kKeyPrefixExtended, then its scan code, in two bytes;
// F1..F10 as kKeyPrefixFunction, then the scan code.
#pragma once

#include <cstdint>

// Plain keys.
constexpr uint8_t kKeySpace = ' ';  // fires
constexpr uint8_t kKeyYes = 'y';    // at the game-over prompt: another game
constexpr uint8_t kKeyNo = 'n';     // at the game-over prompt: quit
constexpr uint8_t kKeyPause = 'p';  // during play: pauses, and while paused resumes
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEscape = 27;  // a lone Escape

// The first byte of a two-byte key.
constexpr uint8_t kKeyPrefixExtended = 224;  // arrows, the editing keys, F11 and F12
constexpr uint8_t kKeyPrefixFunction = 0;    // F1..F10

// Scan codes after kKeyPrefixExtended. The rules read the arrows' codes alone, so that the
// second byte of an arrow moves the ship.
constexpr uint8_t kKeyUp = 72, kKeyDown = 80, kKeyLeft = 75, kKeyRight = 77;
constexpr uint8_t kKeyHome = 71, kKeyEnd = 79, kKeyPageUp = 73, kKeyPageDown = 81;
constexpr uint8_t kKeyInsert = 82, kKeyDelete = 83;
constexpr uint8_t kKeyF11 = 133, kKeyF12 = 134;

// The scan code of Fn, n = 1..10, after kKeyPrefixFunction.
constexpr uint8_t key_function(int n) { return static_cast<uint8_t>(59 + n - 1); }
