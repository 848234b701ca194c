/*
 * Builds the command URLs for a media centre and turns its raw replies into values the pad can act
 * on. A reply body goes through framedMediaCentreReply first, which checks it and cuts its frame;
 * the text left over suits parseMediaCentreItems or mediaCentreVolumeValue, and the parsed items
 * suit interpretGuiStatus or mediaCentreTitleLines. Nothing is kept between calls: the open-dialog
 * counter is passed in and handed back, so the caller has to carry it from one status to the next.
 */
#include "pads/MediaCentreReplies.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/URL.h"
#include "platform/Utf16.h"
#include "platform/Utf8.h"

namespace zr {

namespace {

constexpr std::string_view kReplyTag = "<html>";
/// The closing "</html>" and its line break.
constexpr std::size_t kReplyTrailerCharacters = 8;
constexpr double kLowestVolume = 40.0;

// substr clamps to the length of s, so a text shorter than the prefix compares unequal instead of
// being read past its end.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

/// The byte offset of the character `count` characters after `from` (counting code points of
/// valid UTF-8); nullopt when the text ends before.
std::optional<std::size_t> advanceCharacters(std::string_view s, std::size_t from, std::size_t count) {
    std::size_t at = from;
    for (std::size_t i = 0; i < count; ++i) {
        // Tested before each step, so landing exactly on s.size() after the last step is still a
        // valid offset; only a further character gives nullopt.
        if (at >= s.size()) return std::nullopt;
        const std::size_t n = platform::utf8SequenceLength(s.substr(at));
        // A sequence length of 0 counts as one byte, so each pass moves forward.
        at += n == 0 ? 1 : n;
    }
    return at;
}

/// The byte offset where the last `count` characters of valid UTF-8 begin.
std::optional<std::size_t> characterFromEnd(std::string_view s, std::size_t count) {
    std::size_t at = s.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (at == 0) return std::nullopt;
        // Bytes of the form 10xxxxxx continue a character, so the walk goes back to its lead byte:
        // for "é" (C3 A9) it passes A9 and rests on C3.
        --at;
        while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    }
    return at;
}

// A null map and a missing key both read as empty text, so callers need only the one test for
// empty.
std::string valueOf(const MediaCentreItems* items, const std::string& key) {
    if (!items) return {};
    const auto it = items->find(key);
    return it == items->end() ? std::string() : it->second;
}

}  // namespace

// --- Requests ---

bool isValidMediaCentrePort(std::string_view port) {
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow. Leading
    // zeros pass: "00080" counts as 80.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

std::optional<std::string> mediaCentreCommandURL(std::string_view host, std::string_view port,
                                                 std::string_view command) {
    if (host.empty() || !isValidMediaCentrePort(port)) return std::nullopt;
    // The host is the connection's address; escaping keeps a stray "/" or "@" in it from
    // sending the request elsewhere.
    std::string hostPart = platform::percentEscape(host, ".-_~:");
    // The escaping above keeps ":" as it is, so a colon here marks an IPv6 address; the brackets
    // part its colons from the one before the port.
    if (hostPart.find(':') != std::string::npos) hostPart = "[" + hostPart + "]";
    return "http://" + hostPart + ":" + std::string(port) +
           "/xbmcCmds/xbmcHttp?command=" + platform::percentEscape(command, "()-._~:/,;!*'$@=?");
}

// --- Replies ---

std::optional<std::string> framedMediaCentreReply(std::string_view command, const platform::Data& body) {
    if (body.size() > kMediaCentreMaxReplyBytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // This has to come before the cutting, since both offset helpers count characters on the
    // assumption of valid UTF-8.
    if (!platform::isValidUtf8(text)) return std::nullopt;
    const std::size_t tag = text.find(kReplyTag);
    if (tag == std::string_view::npos) return std::nullopt;
    std::size_t lead = kReplyTag.size();
    if (hasPrefix(command, "GetVolume")) {
        // The counts add to the six characters of the tag: the text begins 6 + 1 + 4 = 11
        // characters from the tag for "GetVolume", 7 for "FileDownload" and 6 otherwise.
        lead += 1 + 4;
    } else if (hasPrefix(command, "FileDownload")) {
        lead += 1;
    }
    const auto begin = advanceCharacters(text, tag, lead);
    const auto end = characterFromEnd(text, kReplyTrailerCharacters);
    // In a short body the two cuts can overlap, which is refused. Meeting exactly is allowed:
    // "<html></html>" with its line break gives an empty string, not nullopt.
    if (!begin || !end || *end < *begin) return std::nullopt;
    return std::string(text.substr(*begin, *end - *begin));
}

MediaCentreItems parseMediaCentreItems(std::string_view framed) {
    MediaCentreItems items;
    constexpr std::string_view kItem = "<li>";
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = framed.find(kItem, at);
        // With no further "<li>", npos goes in as the length and the last piece runs to the end.
        // Text before the first "<li>" is a piece like the others.
        const std::string_view piece = trimmed(framed.substr(at, next == std::string_view::npos ? next : next - at));
        if (platform::codePointCount(piece) > 1) {
            const std::string_view key = trimmed(piece.substr(0, piece.find(':')));
            // Without a colon the key is the whole piece, the sizes match and the piece is
            // dropped. For "Title:A: B" the key has 5 characters, so the value starts at offset 6
            // and reads "A: B".
            if (piece.size() > key.size()) {
                // The value starts one character after the key's length, as the item was written.
                const auto from = advanceCharacters(piece, key.size(), 1);
                const std::string_view value = from ? trimmed(piece.substr(*from)) : std::string_view();
                if (!value.empty()) items[std::string(key)] = std::string(value);
            }
        }
        if (next == std::string_view::npos) break;
        at = next + kItem.size();
    }
    return items;
}

GuiStatusOutcome interpretGuiStatus(const MediaCentreItems& status, std::string_view screenTitle,
                                    int openDialogCounter) {
    GuiStatusOutcome out;
    out.openDialogCounter = openDialogCounter;
    const std::string dialog = valueOf(&status, "OpenDialog");
    if (!dialog.empty()) {
        // Starting from 0, the first status with a dialog gives 1 and no mode, the second gives 2
        // and navigation, the third 3 and no mode again. A status without a dialog returns the
        // counter as it came.
        out.openDialogCounter += 1;
        // A dialog seen twice in a row is there to stay: navigate in it.
        if (out.openDialogCounter % 2 == 0) out.mode = kMediaCentreModeNavigation;
    } else {
        const std::string window = valueOf(&status, "ActiveWindowName");
        const std::string number = valueOf(&status, "ActiveWindow");
        std::string title(screenTitle);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes of non-ASCII names can be.
        for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The window name is tried before the window number, and whatever matches nothing, an
        // empty status included, ends in navigation.
        if (hasPrefix(window, "Fullscreen")) {
            out.mode = kMediaCentreModeVideo;
        } else if (hasPrefix(window, "Audio")) {
            out.mode = kMediaCentreModeAudio;
        } else if (hasPrefix(title, "plex") && hasPrefix(number, "12005")) {
            out.mode = kMediaCentreModeVideo;
        } else if (hasPrefix(title, "plex") && hasPrefix(number, "10050")) {
            out.mode = kMediaCentreModeAudio;
        } else {
            out.mode = kMediaCentreModeNavigation;
        }
    }
    // This does not depend on the counter, so the keyboard is asked for at the first sighting of
    // such a dialog, even while no mode is set.
    out.raiseKeyboard = dialog == "10408" || dialog == "10103";
    return out;
}

std::optional<std::string> mediaCentreVolumeCommand(double sliderValue) {
    // NaN compares false with everything, so it would slip past the threshold test below and be
    // printed into the command.
    if (std::isnan(sliderValue)) return std::nullopt;
    if (sliderValue < kLowestVolume) return std::string("SetVolume(0)");
    char text[64];
    // The format rounds to a whole number: 72.6 gives "SetVolume(73)", while 39.9 has already
    // become "SetVolume(0)" above.
    std::snprintf(text, sizeof text, "SetVolume(%0.0f)", sliderValue);
    return std::string(text);
}

std::optional<float> mediaCentreVolumeValue(std::string_view framed) {
    // strtof needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string text(trimmed(framed));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // An unmoved end means no number was found. Text after a number is ignored, so "55 x" reads as
    // 55; infinities and values too large for a float are refused.
    if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// --- Title ---

std::string mediaCentreLastPathComponent(std::string_view path) {
    // Without a separator the whole path comes back; a path that ends in one gives an empty
    // string.
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

MediaCentreTitleLines mediaCentreTitleLines(const MediaCentreItems* info, std::string_view profileName) {
    const auto get = [&](const char* key) { return valueOf(info, key); };
    // A null record gives an empty type and so falls to the last branch, which shows the profile
    // name, as does a type not listed here.
    const std::string type = get("Type");
    MediaCentreTitleLines lines;
    if (type == "Audio") {
        lines = {get("Artist"), get("Title"), get("Album")};
    } else if (type == "Video") {
        if (!get("Season").empty()) {
            // An absent episode number reads as nothing, never as a placeholder word.
            lines = {get("Show Title"), get("Title"), "Season " + get("Season") + " Episode " + get("Episode")};
        } else {
            lines = {get("Director"), get("Title"), get("Year")};
        }
        // These fallbacks serve both video layouts, but an episode's third line always holds
        // "Season", so only the other layout can end up with "Video" there.
        if (lines[0].empty()) lines[0] = get("Studio");
        if (lines[2].empty()) lines[2] = "Video";
        if (lines[1].empty()) {
            const std::string file = get("Filename");
            lines[1] =
                hasPrefix(file, "http://") || hasPrefix(file, "flash://") ? file : mediaCentreLastPathComponent(file);
        }
    } else if (type == "Picture") {
        lines = {std::string(), mediaCentreLastPathComponent(get("Filename")), "Picture"};
    } else {
        lines = {std::string(), std::string(profileName), std::string()};
    }
    return lines;
}

}  // namespace zr
