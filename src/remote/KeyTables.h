// The three key tables: key names ("ENTER", "F5", "a", "é") to Mac key codes, Windows
// virtual-key codes and X keysyms. Each table is built once, on first use (thread-safe), and
// is read-only afterwards. Names are compared exactly (case-sensitive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zr {

/// Mac key-code table (0xE000 + virtual key code, character codes, SLEEP/EJECT); a name of
/// exactly one UTF-16 unit that has no entry yields that unit; anything else 0.
std::uint16_t keyToKeyCode(std::string_view name);
/// Windows virtual-key code, 0 when the name has no entry.
std::uint16_t keyToVKCode(std::string_view name);
/// X keysym, 0 when the name has no entry.
std::uint16_t keyToKeySym(std::string_view name);

/// Number of entries of each table (for tests of their completeness).
std::size_t keyCodeTableSize();
std::size_t vkCodeTableSize();
std::size_t keySymTableSize();

}  // namespace zr
