// The keyboard screen's key pages: the "Arrows" and "F-keys" pages in portrait, the landscape
// key row, the four sticky modifiers and the special keys of the companion servers. Showing
// the pages and swiping between them is in KeyboardViewControllerPaging.cpp.
#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "remote/RemoteConnection.h"
#include "trackpad/KeyboardViewController.h"
#include "trackpad/KeyboardWindow.h"

namespace zr {

using namespace ui;

namespace {
constexpr const char* kNormalSkin = "keyboard-button-med.png";
constexpr const char* kPressedSkin = "keyboard-button-med-press.png";
// The blue skin marks a held modifier. toggleModifier puts it under the normal state of the tapped
// button too, so resetButtons has to put the plain skin back.
constexpr const char* kSelectedSkin = "keyboard-button-blue-med.png";

// Modifier roles, in the order of the landscape tags 1 to 4 (page 1: tags 5 to 8).
enum Role { kControl = 0, kMeta, kAlt, kShift };

// Indexed by button tag, so the order of entries must follow the tags: tag 9 is TAB, tag 11 is UP.
// The empty slots are tag 0, which buttonPressed excludes, and the modifiers 5 to 8, which it
// handles before it looks here.
const char* const kPage1Keys[] = {nullptr, "ESC", "PAGEUP", "PAGEDOWN", "INSERT", nullptr, nullptr, nullptr,
                                  nullptr, "TAB", "DEL",    "UP",       "LEFT",   "DOWN",  "RIGHT"};
// Indexed by tag like the table above, but wideButtonPressed reads entries 5 to 10 without a null
// test. Each of those must name a key, since doKey builds a std::string from it.
const char* const kWideKeys[] = {nullptr, nullptr, nullptr, nullptr, nullptr, "UP",
                                 "ESC",   "LEFT",  "DOWN",  "RIGHT", "TAB"};

// One special-mode button. toggleSpecialKeys draws and enables it from this pair, and fkeyPressed
// sends the key for tags 1 to 12. For tags 13 and 15 fkeyPressed has its own literals, so a
// changed key there must be changed in both places.
struct SpecialKey {
    const char* image;  // nullptr: none
    const char* key;    // nullptr: sends nothing (the button is disabled)
};
// Tags 1 to 15 of page 2 in special mode (tag 14 is the mode button; 15 on a PC has a title).
const SpecialKey kMacSpecial[] = {{},
                                  {"bright", "BRIGHTUP"},
                                  {"mute", "MUTE"},
                                  {"volumedown", "VOLUMEDOWN"},
                                  {"volumeup", "VOLUMEUP"},
                                  {"dim", "BRIGHTDOWN"},
                                  {"prev", "PREV"},
                                  {"play", "PLAY"},
                                  {"next", "NEXT"},
                                  {nullptr, nullptr},
                                  {"expose", "MISSIONCONTROL"},
                                  {"dashboard", "DASHBOARD"},
                                  {nullptr, nullptr},
                                  {"sleep", "SLEEP"},
                                  {nullptr, nullptr},
                                  {"eject", "EJECT"}};
// Same tag positions as the Mac table, so isMac_ alone picks the table: tag 9 is blank and
// disabled on a Mac but sends APP_BACK here.
const SpecialKey kPcSpecial[] = {{},
                                 {"mail", "MAIL"},
                                 {"mute", "MUTE"},
                                 {"volumedown", "VOLUMEDOWN"},
                                 {"volumeup", "VOLUMEUP"},
                                 {"search", "APP_SEARCH"},
                                 {"prev", "PREV"},
                                 {"play", "PLAY"},
                                 {"next", "NEXT"},
                                 {"arrow_left", "APP_BACK"},
                                 {"house", "APP_HOME"},
                                 {"star", "APP_FAVORITES"},
                                 {"arrow_right", "APP_FORWARD"},
                                 {"sleep", "SLEEP"},
                                 {nullptr, nullptr},
                                 {nullptr, "APP"}};

// Looks only at the page's direct subviews and stops at the first match. The result is null when
// no view has the tag, or when the one found is not a button.
std::shared_ptr<UIButton> buttonWithTag(const std::shared_ptr<UIView>& page, long tag) {
    for (const auto& v : page->subviews())
        if (v->tag() == tag) return std::dynamic_pointer_cast<UIButton>(v);
    return nullptr;
}

// The disabled state is not covered here; setupFkeysView adds it, because toggleSpecialKeys can
// disable keys on that page.
void skin(UIButton& b, const char* normal, const char* highlighted, const char* selected) {
    b.setBackgroundImageForState(keyboardBundleImage(normal, 4), UIControlStateNormal);
    b.setBackgroundImageForState(keyboardBundleImage(highlighted, 4), UIControlStateHighlighted);
    b.setBackgroundImageForState(keyboardBundleImage(selected, 4), UIControlStateSelected);
}
}  // namespace

// --- labels and pictures ---

void KeyboardViewController::setTitleForButton(const std::string& title, UIButton& button) {
    // Setting all four states keeps a title from the previous mode from showing up when the button
    // is pressed, disabled or selected.
    for (unsigned state :
         {UIControlStateNormal, UIControlStateHighlighted, UIControlStateDisabled, UIControlStateSelected}) {
        button.setTitleForState(title, state);
    }
    // An empty title leaves the accessibility label alone. Callers that show a picture clear the
    // title first and then call setImageForButton, which sets the label to the picture's name.
    if (!title.empty()) button.setAccessibilityLabel(title);
    button.setNeedsLayout();
}

void KeyboardViewController::setImageForButton(const std::string& name, UIButton& button) {
    // Entries are matched by the button's address. Dropping the old one first leaves at most one
    // name per button, and none once the picture is cleared.
    std::erase_if(imageNames_, [&](const auto& e) { return e.first == &button; });
    if (name.empty()) {
        for (unsigned state :
             {UIControlStateNormal, UIControlStateDisabled, UIControlStateHighlighted, UIControlStateSelected}) {
            button.setImageForState(nullptr, state);
        }
        return;
    }
    imageNames_.emplace_back(&button, name);
    // Each name stands for two files: "cmd" loads cmd_gray.png for the normal and disabled states
    // and cmd_white.png for highlighted and selected, where the background skin changes as well.
    auto gray = keyboardBundleImage(name + "_gray.png"), white = keyboardBundleImage(name + "_white.png");
    button.setImageForState(gray, UIControlStateNormal);
    button.setImageForState(gray, UIControlStateDisabled);
    button.setImageForState(white, UIControlStateHighlighted);
    button.setImageForState(white, UIControlStateSelected);
    button.setAccessibilityLabel(name);
    button.setNeedsLayout();
}

// An empty result means the button shows no picture set through setImageForButton.
std::string KeyboardViewController::imageNameOfButton(const UIButton& button) const {
    for (const auto& [b, name] : imageNames_)
        if (b == &button) return name;
    return {};
}

// --- setup ---

void KeyboardViewController::setupExtraView() {
    auto me = self();
    for (const auto& v : o_.extraView->subviews()) {
        auto b = std::dynamic_pointer_cast<UIButton>(v);
        if (!b) continue;
        const long tag = b->tag();
        // Modifiers turn blue already while touched, since the tap will leave them held; other
        // keys get the ordinary pressed look.
        skin(*b, kNormalSkin, tag >= 5 && tag <= 8 ? kSelectedSkin : kPressedSkin, kSelectedSkin);
        // These four tags are UP, LEFT, DOWN and RIGHT in kPage1Keys.
        if (tag >= 11 && tag <= 14) b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(28));
        b->addTargetActionForControlEvents(
            me, "buttonPressed:", [this](UIControl& c, UIEvent*) { buttonPressed(static_cast<UIButton&>(c)); },
            UIControlEventTouchUpInside);
    }
}

void KeyboardViewController::setupFkeysView() {
    auto me = self();
    for (const auto& v : o_.fkeysView->subviews()) {
        auto b = std::dynamic_pointer_cast<UIButton>(v);
        if (!b) continue;
        skin(*b, kNormalSkin, kPressedSkin, kSelectedSkin);
        b->setBackgroundImageForState(keyboardBundleImage(kNormalSkin, 4), UIControlStateDisabled);
        b->addTargetActionForControlEvents(
            me, "fkeyPressed:", [this](UIControl& c, UIEvent*) { fkeyPressed(static_cast<UIButton&>(c)); },
            UIControlEventTouchUpInside);
    }
    // Must follow the loop: it gives tag 14 its own highlighted skin, which the call to skin above
    // would overwrite. It also sets the titles, pictures and enabled states for the current mode.
    toggleSpecialKeys();
}

void KeyboardViewController::setupWideExtraView() {
    auto me = self();
    for (const auto& v : o_.wideExtraView->subviews()) {
        auto b = std::dynamic_pointer_cast<UIButton>(v);
        if (!b) continue;
        const long tag = b->tag();
        skin(*b, kNormalSkin, tag >= 1 && tag <= 4 ? kSelectedSkin : kPressedSkin, kSelectedSkin);
        // Covers the arrows, tags 5 and 7 to 9. It matches tag 10 (TAB) too, which the next line
        // sets back to a smaller font, so the order of the two lines matters.
        if (tag == 5 || tag >= 7) b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(28));
        if (tag == 10) b->titleLabel()->setFont(UIFont::systemFontOfSize(17));
        b->addTargetActionForControlEvents(
            me, "wideButtonPressed:", [this](UIControl& c, UIEvent*) { wideButtonPressed(static_cast<UIButton&>(c)); },
            UIControlEventTouchUpInside);
    }
    auto& toggle = *o_.wideToggleButton;
    toggle.setTitleForState("More", UIControlStateNormal);
    toggle.setTitleForState("Hide", UIControlStateSelected);
    toggle.titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    toggle.setBackgroundImageForState(keyboardBundleImage("searchfield-button.png"), UIControlStateNormal);
    toggle.setBackgroundImageForState(keyboardBundleImage("searchfield-button-on.png"), UIControlStateHighlighted);
    toggle.setBackgroundImageForState(keyboardBundleImage("searchfield-button-on.png"), UIControlStateSelected);
    toggle.addTargetActionForControlEvents(
        me, "toggleWideExtras", [this](UIControl&, UIEvent*) { toggleWideExtras(); }, UIControlEventTouchUpInside);
    toggle.setHidden(isPortrait());
}

// Labels each modifier on the portrait page and in the landscape row alike. It reads isMac_, so it
// has to run again if that changes, and all eight buttons must exist because none is tested for
// null.
void KeyboardViewController::configMetaButtons() {
    struct Label {
        const char* title;
        const char* image;
    };
    // Rows follow the Role order and must agree with modifierName: the third row shows "cmd" on a
    // Mac and sends COMMAND, and shows "alt" on a PC and sends ALT.
    const Label mac[] = {{"", "ctrl"}, {"", "opt"}, {"", "cmd"}, {"", "shift"}};
    const Label pc[] = {{"ctrl", ""}, {"", "win"}, {"alt", ""}, {"shift", ""}};
    const std::shared_ptr<UIButton> buttons[4][2] = {{o_.controlButton, o_.wideControlButton},
                                                     {o_.metaButton, o_.wideMetaButton},
                                                     {o_.altButton, o_.wideAltButton},
                                                     {o_.shiftButton, o_.wideShiftButton}};
    for (int role = 0; role < 4; ++role) {
        const Label& l = isMac_ ? mac[role] : pc[role];
        for (const auto& b : buttons[role]) {
            setTitleForButton(l.title, *b);
            setImageForButton(l.image, *b);
            b->titleLabel()->setFont(isMac_ ? UIFont::systemFontOfSize(20) : UIFont::boldSystemFontOfSize(14));
        }
    }
}

// --- modifiers ---

namespace {
// Press and release both get their name here, so isMac_ must not change while a modifier is held,
// or the release would name a different key than the press.
const char* modifierName(int role, bool mac) {
    switch (role) {
        case kControl: return "CTRL";
        case kMeta: return mac ? "OPTION" : "WIN";
        case kAlt: return mac ? "COMMAND" : "ALT";
        default: return "SHIFT";
    }
}
}  // namespace

// Flips one modifier between held and released. The role indexes the flags, the button pairs and
// the key names, so all three must keep the Role order.
void KeyboardViewController::toggleModifier(int role, UIButton& tapped) {
    bool* flags[] = {&ctrlDown_, &metaDown_, &altDown_, &shiftDown_};
    const std::shared_ptr<UIButton> pair[4][2] = {{o_.controlButton, o_.wideControlButton},
                                                  {o_.metaButton, o_.wideMetaButton},
                                                  {o_.altButton, o_.wideAltButton},
                                                  {o_.shiftButton, o_.wideShiftButton}};
    bool& down = *flags[role];
    // Typed text still waiting for its re-sync goes out before the modifier is held, so none
    // of it combines with the modifier.
    if (!down && !isModifierDown()) sendWaitingEdits();
    down = !down;
    tapped.setBackgroundImageForState(keyboardBundleImage(down ? kSelectedSkin : kNormalSkin, 4), UIControlStateNormal);
    // The twin in the other layout is selected too, so the modifier still shows as held after a
    // rotation.
    for (const auto& b : pair[role]) b->setSelected(down);
    // Without a connection the flag and the buttons still change, but no key is sent.
    if (auto c = conn()) {
        if (down)
            c->pressKey(modifierName(role, isMac_));
        else
            c->releaseKey(modifierName(role, isMac_));
    }
}

// Releases every held modifier and restores its buttons. The key handlers call it after sending
// their key; calling it before would strip the modifiers from that key. With nothing held it sends
// nothing, so it can be called freely.
void KeyboardViewController::resetButtons() {
    auto c = conn();
    const std::pair<bool*, int> order[] = {
        {&shiftDown_, kShift}, {&ctrlDown_, kControl}, {&metaDown_, kMeta}, {&altDown_, kAlt}};
    for (const auto& [flag, role] : order) {
        // Only a held modifier is released on the computer, while the flag is cleared even without
        // a connection, so no modifier stays down on the screen alone.
        if (*flag && c) c->releaseKey(modifierName(role, isMac_));
        *flag = false;
    }
    for (const auto& b : {o_.shiftButton, o_.controlButton, o_.metaButton, o_.altButton, o_.wideShiftButton,
                          o_.wideControlButton, o_.wideMetaButton, o_.wideAltButton}) {
        if (!b) continue;
        b->setSelected(false);
        b->setBackgroundImageForState(keyboardBundleImage(kNormalSkin, 4), UIControlStateNormal);
    }
}

// --- keys ---

void KeyboardViewController::buttonPressed(UIButton& button) {
    ZR_DCHECK_MAIN_THREAD();
    const long tag = button.tag();
    // Returning before resetButtons lets modifiers add up. Tapping tags 5, 8 and 11 presses CTRL,
    // presses SHIFT and sends UP; resetButtons then releases SHIFT and CTRL.
    if (tag >= 5 && tag <= 8) {
        toggleModifier(static_cast<int>(tag - 5), button);
        return;
    }
    // Held modifiers apply to this one key, then they are released.
    if (tag >= 1 && tag <= 14 && kPage1Keys[tag]) doKey(kPage1Keys[tag]);
    resetButtons();
}

void KeyboardViewController::buttonReleased(UIButton& /*button*/) {}

void KeyboardViewController::wideButtonPressed(UIButton& button) {
    ZR_DCHECK_MAIN_THREAD();
    const long tag = button.tag();
    if (tag >= 1 && tag <= 4) {
        toggleModifier(static_cast<int>(tag - 1), button);
        return;
    }
    // A tag outside this range sends nothing, but the held modifiers are still released below.
    if (tag >= 5 && tag <= 10) doKey(kWideKeys[tag]);
    resetButtons();
}

void KeyboardViewController::fkeyPressed(UIButton& button) {
    ZR_DCHECK_MAIN_THREAD();
    const long tag = button.tag();
    const SpecialKey* special = isMac_ ? kMacSpecial : kPcSpecial;
    if (tag >= 1 && tag <= 12) {
        // The same button sends F10 in plain mode and, in special mode, MISSIONCONTROL on a Mac or
        // APP_HOME on a PC. A special entry without a key sends nothing.
        if (!isSpecial_)
            doKey("F" + std::to_string(tag));
        else if (special[tag].key)
            doKey(special[tag].key);
    } else if (tag == 13) {
        doKey(isSpecial_ ? "SLEEP" : "HOME");
    } else if (tag == 14) {
        // The button's title decides what it does: toggleSpecialKeys names it "print screen"
        // without a companion server and "special" with one. Changing that wording there means
        // changing this test as well.
        if (button.titleForState(UIControlStateNormal).value_or("").rfind("print", 0) == 0) {
            doKey("PRINT_SCREEN");
        } else {
            isSpecial_ = !isSpecial_;
            button.setSelected(isSpecial_);
            toggleSpecialKeys();
            // Saved after toggleSpecialKeys, which can force isSpecial_ back to false, so the
            // stored value matches the mode shown.
            setSetting("KeyboardPortraitIndex", platform::Value(isSpecial_ ? 3 : 2));
        }
    } else if (tag == 15) {
        doKey(isSpecial_ ? (isMac_ ? "EJECT" : "APP") : "END");
    }
    resetButtons();
}

// Redraws the page from isSpecial_, isMac_ and the two server flags, so it must run after any of
// them changes. Buttons missing from the page are skipped.
void KeyboardViewController::toggleSpecialKeys() {
    // Special keys need a companion server; with neither kind the page falls back to plain
    // function keys, whatever mode was set before.
    if (!isZorvoVNC_ && !isZorvoServer_) isSpecial_ = false;
    const SpecialKey* special = isMac_ ? kMacSpecial : kPcSpecial;
    for (long tag = 1; tag <= 15; ++tag) {
        auto b = buttonWithTag(o_.fkeysView, tag);
        if (!b) continue;
        if (tag == 14) {
            b->setSelected(isSpecial_);
            if (!isSpecial_) {
                const bool companion = isZorvoVNC_ || isZorvoServer_;
                // With a companion a tap switches the mode and leaves the button blue, so it is
                // blue while touched too; as a print screen key it only looks pressed.
                b->setBackgroundImageForState(keyboardBundleImage(companion ? kSelectedSkin : kPressedSkin, 4),
                                              UIControlStateHighlighted);
                setTitleForButton(companion ? "special" : "print screen", *b);
                if (!companion) b->setSelected(false);
            }
            continue;
        }
        if (isSpecial_) {
            if (tag == 15 && !isMac_) {
                setTitleForButton("menu", *b);
                setImageForButton("", *b);
            } else {
                // The title goes first so that the picture's name ends up as the accessibility
                // label. An entry with neither picture nor key becomes a blank, disabled button,
                // such as tag 12 on a Mac.
                setTitleForButton("", *b);
                setImageForButton(special[tag].image ? special[tag].image : "", *b);
            }
            b->setEnabled(special[tag].key != nullptr);
        } else {
            setImageForButton("", *b);
            // Special mode may have disabled this button, and each plain key has something to
            // send.
            b->setEnabled(true);
            setTitleForButton(tag <= 12 ? "F" + std::to_string(tag) : tag == 13 ? "home" : "end", *b);
        }
    }
}

// --- the pages' title buttons ---

std::shared_ptr<UIButton> KeyboardViewController::titleButton(int tag) const {
    // Null until the title buttons' container exists, and also when it has no button with this
    // tag, so callers must test the result.
    return titleButtons_ ? buttonWithTag(titleButtons_, tag) : nullptr;
}

}  // namespace zr
