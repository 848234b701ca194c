// The three key tables: sizes and the lookups that show their rules.
#include <gtest/gtest.h>

#include <string>

#include "remote/KeyTables.h"

namespace zr {
namespace {

// Pins the row count of each key table and, for chosen names, the code each of the three lookups
// gives, with 0 for a name its table lacks. Adding or removing a row means changing the count
// here.
TEST(KeyTables, HaveEveryRow) {
    EXPECT_EQ(keyCodeTableSize(), 122u);
    EXPECT_EQ(vkCodeTableSize(), 184u);
    EXPECT_EQ(keySymTableSize(), 306u);
}

TEST(KeyTables, Lookups) {
    struct Row {
        const char* name;
        std::uint16_t mac, windows, keysym;
    };
    // Names match by exact case: "ENTER" is found and "enter" is not. "a" and "A" share their
    // first two codes and differ only in keysym, 0x61 against 0x41. A keysym need not be the
    // Unicode value: "Ě" is 0x11A in the first table but 0x01CC in the last.
    const Row rows[] = {
        {"a", 0x41, 0x41, 0x61},
        {"A", 0x41, 0x41, 0x41},
        {"ENTER", 0xE024, 0x0D, 0xFF0D},
        {"enter", 0, 0, 0},
        {"SLEEP", 0xF8FF, 0x5F, 0},
        {"EJECT", 0xF8FE, 0, 0},
        {"F5", 0xE060, 0x74, 0xFFC2},
        {"F17", 0, 0x80, 0xFFCE},
        {"F21", 0, 0x84, 0},
        {"é", 0xE9, 0, 0xE9},
        {".", 0x2E, 0xBE, 0x2E},
        {"/", 0x2F, 0x6F, 0x2F},
        {"?", 0x3F, 0xBF, 0x3F},
        {"=", 0x3D, 0, 0x3D},
        {"!", 0x21, 0, 0x21},
        {"€", 0x20AC, 0, 0x20AC},
        {"«", 0xAB, 0, 0x0AEA},
        {"»", 0xBB, 0, 0x0AEB},
        {"Ě", 0x11A, 0, 0x01CC},
        {"Ê", 0xCA, 0, 0xCA},
        {"ß", 0xDF, 0, 0},
        {"α", 0x3B1, 0, 0},
        {"OPTION", 0xE03A, 0, 0xFFE7},
        {"COMMAND", 0xE037, 0, 0xFFE9},
        {"WIN", 0, 0x5B, 0xFFEB},
        {"MISSIONCONTROL", 0, 0, 0},
        {"VOLUMEUP", 0xE048, 0xAF, 0},
        {"DEL", 0xE075, 0x2E, 0xFFFF},
        {"KP_0", 0, 0, 0xFFB0},
        {" ", 0xE031, 0x20, 0x20},
        {"PLUS", 0x2B, 0xBB, 0x2B},
        {"😀", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Row& r : rows) {
        // All rows share the three checks below, so the trace is what names the failing one.
        SCOPED_TRACE(std::string("name \"") + r.name + "\"");
        EXPECT_EQ(keyToKeyCode(r.name), r.mac);
        EXPECT_EQ(keyToVKCode(r.name), r.windows);
        EXPECT_EQ(keyToKeySym(r.name), r.keysym);
    }
}

}  // namespace
}  // namespace zr
