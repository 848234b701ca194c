// Arbitrary bytes read as every kind of profile file (trackpad.plist, a control pad, an
// overlay, a macro list, gesturepad.plist, boxeepad.plist, a game pad) through the readers
// the app uses. They must never crash or hang, and every name they hand on that becomes a
// path must stay inside the profile's folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ProfileFiles.h"
#include "core/ProfileFolder.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

namespace fs = std::filesystem;
using namespace zr;

namespace {

const ProfileFolder kFolder("/nonexistent-home");

void checkName(const std::string& name) {
    if (name.empty()) return;
    // Readers only pass on names that are safe relative paths.
    if (!platform::isSafeName(name, platform::NameKind::RelativePath)) std::abort();
    auto path = kFolder.filePath("Profile", name);
    if (!path.ok()) std::abort();
    fs::path rel = path->lexically_normal().lexically_relative(kFolder.profileRoot() / "Profile");
    if (rel.empty() || *rel.begin() == "..") std::abort();
}

void checkButton(const ButtonRecord& b) {
    checkName(b.image);
    // A pad name taken from a tab is either refused or one plain file name.
    std::string pad = tabActionName(b.action);
    if (isSafePadName(pad) && !platform::isSafeName(pad)) std::abort();
    (void)b.actionFor(true);
}

void checkMode(const PadMode& m) {
    checkName(m.image);
    for (const auto& b : m.buttons) checkButton(b);
    (void)m.isNewFormat();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::propertyListFromData(std::span<const std::uint8_t>(data, size));
    if (!parsed.ok()) return 0;
    const platform::Value& v = *parsed;
    FormatProblems problems;

    TrackpadConfig t = trackpadConfigFromValue(v, &problems);
    for (const auto& b : t.buttons) checkButton(b);
    for (const std::string& key : trackpadActionKeys()) (void)t.actionForKey(key, true);
    (void)launchMacro("WIN", t.appname);

    ControlPadFile pad = controlPadFromValue(v, &problems);
    if (pad.bigBox)
        for (const auto& row : *pad.bigBox)
            for (const auto& b : row) checkButton(b);
    if (pad.smallBox)
        for (const auto& b : *pad.smallBox) checkButton(b);

    OverlayFile overlay = overlayFromValue(v, &problems);
    checkName(overlay.image);
    checkName(overlay.imageHighlight);
    for (const auto& b : overlay.buttons) {
        checkName(b.image);
        checkName(b.imageHighlight);
        if (b.width < 0 || b.height < 0) std::abort();
    }

    for (const auto& m : macroListFromValue(v, &problems)) (void)m.actionFor(true);

    GesturePadFile gesture = gesturePadFromValue(v, &problems);
    for (const auto& m : gesture.modes) checkMode(m);

    BoxeePadFile boxee = boxeePadFromValue(v, &problems);
    for (int mode = -1; mode < 4; ++mode)
        if (const PadMode* m = boxee.modeForNumber(mode)) checkMode(*m);

    GamePadFile game = gamePadFromValue(v, &problems);
    for (const auto& zone : game.zones)
        if (zone) checkButton(*zone);
    for (const auto& b : game.buttons) checkButton(b);
    return 0;
}
