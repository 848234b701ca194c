/*
 * Turns key names into numeric codes for Mac, Windows and X by exact lookup in hash tables filled
 * from fixed lists and short loops. A query asks an accessor for its table, which the matching
 * builder fills on the first call, and then goes through one shared lookup where 0 means no entry.
 * Only the Mac query has a fallback, which returns the character itself. The Mac and Windows
 * tables fold letter case through a common helper, while the keysym table keeps the two cases
 * apart.
 */
#include "remote/KeyTables.h"

#include <string>
#include <unordered_map>

#include "platform/Utf16.h"

namespace zr {
namespace {

using Table = std::unordered_map<std::string, std::uint16_t>;

// The cast keeps 16 bits, so c must be a single UTF-16 unit; the largest value passed here is
// 0x20AC. The result is UTF-8, the encoding in which names are looked up: 0xE9 becomes the two
// bytes C3 A9.
std::string charName(char32_t c) { return platform::utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c))); }

// Both cases of a letter get the code of the capital, so "a" and "A" each yield 0x41 and the code
// does not tell whether Shift is meant.
void addDigitsAndLetters(Table& t) {
    for (char c = '0'; c <= '9'; ++c) t[std::string(1, c)] = static_cast<std::uint16_t>(c);
    for (char c = 'A'; c <= 'Z'; ++c) {
        t[std::string(1, c)] = static_cast<std::uint16_t>(c);
        t[std::string(1, static_cast<char>(c - 'A' + 'a'))] = static_cast<std::uint16_t>(c);
    }
}

// Key positions are stored as 0xE000 plus the virtual key code, so F1 (key 0x7A) is 0xE07A. PLUS
// and COMMA are spelled out because a macro shortcut is split at "+" and ",", which therefore
// cannot stand for themselves there.
Table buildMacTable() {
    Table t = {
        {"ENTER", 0xE024},     {"RETURN", 0xE024},   {" ", 0xE031},       {"SPACE", 0xE031},
        {"TAB", 0xE030},       {"BACKSPACE", 0xE033}, {"ESC", 0xE035},     {"CMD", 0xE037},
        {"COMMAND", 0xE037},   {"SHIFT", 0xE038},    {"CAPS", 0xE039},    {"CAPS_LOCK", 0xE039},
        {"OPT", 0xE03A},       {"OPTION", 0xE03A},   {"CTRL", 0xE03B},    {"CONTROL", 0xE03B},
        {"SHIFT_R", 0xE03C},   {"OPTION_R", 0xE03D}, {"CTRL_R", 0xE03E},  {"FN", 0xE03F},
        {"FUNCTION", 0xE03F},  {"VOLUMEUP", 0xE048}, {"VOLUMEDOWN", 0xE049}, {"MUTE", 0xE04A},
        {"F1", 0xE07A},        {"F2", 0xE078},       {"F3", 0xE063},      {"F4", 0xE076},
        {"F5", 0xE060},        {"F6", 0xE061},       {"F7", 0xE062},      {"F8", 0xE064},
        {"F9", 0xE065},        {"F10", 0xE06D},      {"F11", 0xE067},     {"F12", 0xE06F},
        {"F13", 0xE069},       {"F14", 0xE06B},      {"F15", 0xE071},     {"F16", 0xE06A},
        {"F18", 0xE04F},       {"F19", 0xE050},      {"F20", 0xE05A},     {"HELP", 0xE072},
        {"HOME", 0xE073},      {"PAGEUP", 0xE074},   {"DEL", 0xE075},     {"END", 0xE077},
        {"PAGEDOWN", 0xE079},  {"LEFT", 0xE07B},     {"RIGHT", 0xE07C},   {"DOWN", 0xE07D},
        {"UP", 0xE07E},        {"SLEEP", 0xF8FF},    {"EJECT", 0xF8FE},   {"PLUS", 0x2B},
        {"MINUS", 0x2D},       {"BRACKET_L", 0x5B},  {"BRACKET_R", 0x5D}, {"COMMA", 0x2C},
    };
    addDigitsAndLetters(t);
    return t;
}

// A virtual-key code names a key, not a character, so the two characters of one key share an entry
// value: ";" and ":" are both 0xBA.
Table buildWindowsTable() {
    Table t = {
        {"BACKSPACE", 0x08}, {"TAB", 0x09},        {"CLEAR", 0x0C},       {"ENTER", 0x0D},
        {"RETURN", 0x0D},    {"SHIFT", 0x10},      {"CTRL", 0x11},        {"ALT", 0x12},
        {"CAPS", 0x14},      {"ESC", 0x1B},        {" ", 0x20},           {"SPACE", 0x20},
        {"PAGEUP", 0x21},    {"PAGEDOWN", 0x22},   {"END", 0x23},         {"HOME", 0x24},
        {"LEFT", 0x25},      {"UP", 0x26},         {"RIGHT", 0x27},       {"DOWN", 0x28},
        {"SELECT", 0x29},    {"EXECUTE", 0x2B},    {"PRINT_SCREEN", 0x2C}, {"INS", 0x2D},
        {"INSERT", 0x2D},    {"DEL", 0x2E},        {"DELETE", 0x2E},      {"HELP", 0x2F},
        {"WIN", 0x5B},       {"WIN_L", 0x5B},      {"WIN_R", 0x5C},       {"APP", 0x5D},
        {"SLEEP", 0x5F},     {"MULTIPLY", 0x6A},   {"ADD", 0x6B},         {"SEPARATOR", 0x6C},
        {"SUBTRACT", 0x6D},  {"DECIMAL", 0x6E},    {"DIVIDE", 0x6F},      {"/", 0x6F},
        {"NUM_LOCK", 0x90},  {"SCROLL_LOCK", 0x91}, {"SHIFT_L", 0xA0},    {"SHIFT_R", 0xA1},
        {"CTRL_L", 0xA2},    {"CTRL_R", 0xA3},     {"ALT_L", 0xA4},       {"ALT_R", 0xA5},
        {"APP_BACK", 0xA6},  {"APP_FORWARD", 0xA7}, {"APP_RELOAD", 0xA8}, {"APP_STOP", 0xA9},
        {"APP_SEARCH", 0xAA}, {"APP_FAVORITES", 0xAB}, {"APP_HOME", 0xAC}, {"MUTE", 0xAD},
        {"VOLUMEDOWN", 0xAE}, {"VOLUMEUP", 0xAF},  {"NEXT", 0xB0},        {"PREV", 0xB1},
        {"STOP", 0xB2},      {"PLAY", 0xB3},       {"MAIL", 0xB4},        {"MEDIA", 0xB5},
        {"APP1", 0xB6},      {"APP2", 0xB7},       {";", 0xBA},           {":", 0xBA},
        {"+", 0xBB},         {"PLUS", 0xBB},       {",", 0xBC},           {"COMMA", 0xBC},
        {"-", 0xBD},         {"MINUS", 0xBD},      {".", 0xBE},           {"?", 0xBF},
        {"`", 0xC0},         {"~", 0xC0},          {"[", 0xDB},           {"{", 0xDB},
        {"BRACKET_L", 0xDB}, {"\\", 0xDC},         {"|", 0xDC},           {"]", 0xDD},
        {"}", 0xDD},         {"BRACKET_R", 0xDD},  {"'", 0xDE},           {"\"", 0xDE},
    };
    // Windows uses the ASCII codes of the digits and capital letters as the codes of those keys,
    // so the shared helper fits unchanged.
    addDigitsAndLetters(t);
    // The keypad digits are separate keys from the top row: "NUM5" gives 0x65, while "5" gives
    // 0x35.
    for (int i = 0; i <= 9; ++i) t["NUM" + std::to_string(i)] = static_cast<std::uint16_t>(0x60 + i);
    // The names count from 1 and the codes from 0x70, hence the - 1: F1 is 0x70 and F24 is 0x87.
    for (int i = 1; i <= 24; ++i) t["F" + std::to_string(i)] = static_cast<std::uint16_t>(0x70 + i - 1);
    return t;
}

// Keysyms identify characters, so this table does not use the case-folding helper: "a" is 0x61 and
// "A" is 0x41. Single characters and word names cannot collide, since each word has at least two
// characters.
Table buildKeySymTable() {
    Table t;
    for (char32_t c = 0x20; c <= 0x7E; ++c) t[charName(c)] = static_cast<std::uint16_t>(c);
    // Latin-1 characters with a keysym equal to their code point.
    for (char32_t c : {0xA1, 0xA3, 0xA5, 0xB0, 0xB4, 0xBF}) t[charName(c)] = static_cast<std::uint16_t>(c);
    for (char32_t c = 0xC0; c <= 0xFF; ++c) {
        // These nine code points get no entry, so a lookup of one of them returns 0 instead of a
        // keysym. The other 55 in the range map to themselves, for example 0xE9 to 0xE9.
        const bool absent = c == 0xD0 || c == 0xD7 || c == 0xDD || c == 0xDE || c == 0xDF || c == 0xF0 ||
                            c == 0xF7 || c == 0xFD || c == 0xFE;
        if (!absent) t[charName(c)] = static_cast<std::uint16_t>(c);
    }
    // Characters listed as pairs of code point and keysym, mostly because the two differ: 0x0141
    // is sent as 0x1A3. The last two pairs map to themselves but lie outside the ranges filled
    // above.
    const std::pair<char32_t, std::uint16_t> others[] = {
        {0x00AB, 0x0AEA}, {0x00BB, 0x0AEB},  // guillemets
        {0x0104, 0x1A1},  {0x0141, 0x1A3},  {0x015A, 0x1A6},  {0x0160, 0x1A9},  {0x0179, 0x1AC},
        {0x017D, 0x1AE},  {0x017B, 0x1AF},  {0x0105, 0x1B1},  {0x0142, 0x1B3},  {0x015B, 0x1B6},
        {0x02C7, 0x1B7},  {0x0161, 0x1B9},  {0x017A, 0x1BC},  {0x017E, 0x1BE},  {0x017C, 0x1BF},
        {0x0106, 0x1C6},  {0x010C, 0x1C8},  {0x011A, 0x1CC},  {0x0143, 0x1D1},  {0x0107, 0x1E6},
        {0x010D, 0x1E8},  {0x016F, 0x1F9},  {0x0112, 0x3AA},  {0x0113, 0x3BA},  {0x0100, 0x3C0},
        {0x012E, 0x3C7},  {0x0116, 0x3CC},  {0x012A, 0x3CF},  {0x014C, 0x3D2},  {0x016A, 0x3DE},
        {0x0101, 0x3E0},  {0x012F, 0x3E7},  {0x0117, 0x3EC},  {0x012B, 0x3EF},  {0x014D, 0x3F2},
        {0x016B, 0x3FE},  {0x0152, 0x13BC}, {0x0153, 0x13BD}, {0x0178, 0x13BE}, {0x2014, 0xAA9},
        {0x2026, 0xAAE},  {0x2018, 0xAD0},  {0x2019, 0xAD1},  {0x201C, 0xAD2},  {0x201D, 0xAD3},
        {0x201E, 0xAFE},  {0x2022, 0xAE6},  {0x20A9, 0x20A9}, {0x20AC, 0x20AC},
    };
    for (const auto& [c, sym] : others) t[charName(c)] = sym;
    // Several names may share one keysym. The Mac names are placed on X modifiers here: OPTION has
    // the value of META_L (0xFFE7) and COMMAND that of ALT_L (0xFFE9), so COMMAND and ALT cannot
    // be told apart afterwards.
    const std::pair<const char*, std::uint16_t> names[] = {
        {"SPACE", 0x20},       {"PLUS", 0x2B},         {"COMMA", 0x2C},      {"MINUS", 0x2D},
        {"BRACKET_L", 0x5B},   {"BRACKET_R", 0x5D},    {"BACKSPACE", 0xFF08}, {"TAB", 0xFF09},
        {"LINEFEED", 0xFF0A},  {"RETURN", 0xFF0D},     {"ENTER", 0xFF0D},    {"ESC", 0xFF1B},
        {"DEL", 0xFFFF},       {"HOME", 0xFF50},       {"LEFT", 0xFF51},     {"UP", 0xFF52},
        {"RIGHT", 0xFF53},     {"DOWN", 0xFF54},       {"PAGEUP", 0xFF55},   {"PAGEDOWN", 0xFF56},
        {"END", 0xFF57},       {"PRINT_SCREEN", 0xFF61}, {"INSERT", 0xFF63}, {"KP_SPACE", 0xFF80},
        {"KP_TAB", 0xFF89},    {"KP_ENTER", 0xFF8D},   {"KP_HOME", 0xFF95},  {"KP_LEFT", 0xFF96},
        {"KP_UP", 0xFF97},     {"KP_RIGHT", 0xFF98},   {"KP_DOWN", 0xFF99},  {"KP_PAGEUP", 0xFF9A},
        {"KP_PAGEDOWN", 0xFF9B}, {"KP_END", 0xFF9C},   {"KP_INSERT", 0xFF9E}, {"KP_DELETE", 0xFF9F},
        {"KP_EQUALS", 0xFFBD}, {"KP_MULTIPLY", 0xFFAA}, {"KP_ADD", 0xFFAB},  {"KP_SEPARATOR", 0xFFAC},
        {"KP_SUBTRACT", 0xFFAD}, {"KP_DECIMAL", 0xFFAE}, {"KP_DIVIDE", 0xFFAF}, {"SHIFT", 0xFFE1},
        {"SHIFT_L", 0xFFE1},   {"SHIFT_R", 0xFFE2},    {"CTRL", 0xFFE3},     {"CTRL_L", 0xFFE3},
        {"CTRL_R", 0xFFE4},    {"CAPS", 0xFFE5},       {"CAPS_LOCK", 0xFFE5}, {"SHIFT_LOCK", 0xFFE6},
        {"META", 0xFFE7},      {"META_L", 0xFFE7},     {"OPTION", 0xFFE7},   {"OPT", 0xFFE7},
        {"META_R", 0xFFE8},    {"ALT", 0xFFE9},        {"ALT_L", 0xFFE9},    {"COMMAND", 0xFFE9},
        {"CMD", 0xFFE9},       {"ALT_R", 0xFFEA},      {"SUPER", 0xFFEB},    {"SUPER_L", 0xFFEB},
        {"WIN", 0xFFEB},       {"SUPER_R", 0xFFEC},    {"HYPER", 0xFFED},    {"HYPER_L", 0xFFED},
        {"HYPER_R", 0xFFEE},
    };
    for (const auto& [name, sym] : names) t[name] = sym;
    for (int i = 0; i <= 9; ++i) t["KP_" + std::to_string(i)] = static_cast<std::uint16_t>(0xFFB0 + i);
    // F1 is 0xFFBE, so F20 is 0xFFBE + 19 = 0xFFD1.
    for (int i = 1; i <= 20; ++i) t["F" + std::to_string(i)] = static_cast<std::uint16_t>(0xFFBE + i - 1);
    return t;
}

// The local static delays the build until a query needs this table, and its initialization runs
// once even when threads call together. The returned reference stays valid between calls.
const Table& macTable() {
    static const Table table = buildMacTable();
    return table;
}
const Table& windowsTable() {
    static const Table table = buildWindowsTable();
    return table;
}
const Table& keySymTable() {
    static const Table table = buildKeySymTable();
    return table;
}

// No table stores the value 0, so 0 can stand for "not found" without ambiguity. A new entry must
// keep to that.
std::uint16_t lookup(const Table& table, std::string_view name) {
    // The map is keyed by std::string and has no transparent hash, so the view is copied into a
    // string for the search.
    const auto it = table.find(std::string(name));
    return it == table.end() ? 0 : it->second;
}

}  // namespace

std::uint16_t keyToKeyCode(std::string_view name) {
    // The table goes first, so "a" yields the 0x41 stored there and not its own unit 0x61.
    if (const std::uint16_t code = lookup(macTable(), name)) return code;
    const std::u16string units = platform::utf8ToUtf16(name);
    // "é" is one unit and yields 0xE9. An empty name has no units, a character beyond 0xFFFF has
    // two, and an unknown word has several, so these give 0.
    return units.size() == 1 ? static_cast<std::uint16_t>(units[0]) : 0;
}

std::uint16_t keyToVKCode(std::string_view name) { return lookup(windowsTable(), name); }
// Case selects the keysym, so a key must be released under the same spelling it was pressed with.
std::uint16_t keyToKeySym(std::string_view name) { return lookup(keySymTable(), name); }

// The sizes count names, not distinct codes: ENTER and RETURN are two entries with one value.
// Asking for a size builds the table if it does not exist yet.
std::size_t keyCodeTableSize() { return macTable().size(); }
std::size_t vkCodeTableSize() { return windowsTable().size(); }
std::size_t keySymTableSize() { return keySymTable().size(); }

}  // namespace zr
