// A pad file that cannot be read, on the gesture pad and on the media-centre remote: the pad
// shows it empty and says so once as it opens (not again as its settings open or it shows
// again). A sensitivity set in the settings is saved on the way back into a new file, the
// unreadable one kept beside it byte for byte. Where every name to keep it under is taken, the
// way back says at once that the change is not saved (once for that change), the file stays as
// it was, and the settings still show the change. Such a pad, one without a file and one whose
// file reads but holds no modes, starts with the modes a new pad has, so the momentum and the
// gestures set in its settings are kept too (modes of another type are said, and kept aside).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "core/ProfileFolder.h"
#include "pads/BoxeeSettingsViewController.h"
#include "pads/BoxeeViewController.h"
#include "pads/GestureSettingsViewController.h"
#include "pads/GestureViewController.h"
#include "pads/PadScreenFixture.h"
#include "pads/PadsLayouts.h"
#include "profiles/MacroEditViewController.h"
#include "screens/UnreadableFileAlert.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

template <class Screen>
bool shows(const std::shared_ptr<ui::UIViewController>& top) {
    return dynamic_cast<Screen*>(top.get()) != nullptr;
}

class UnreadablePadFileTest : public PadScreenTest {
public:
    static constexpr const char* kProfile = "Living Room";

    UnreadablePadFileTest() : PadScreenTest(kProfile) {
        world.registrations.nib(GestureViewController::kLayoutName, buildGestureLayout);
        world.registrations.controller<GestureViewController>("GestureViewController");
        world.registrations.nib(BoxeeViewController::kLayoutName, buildBoxeeLayout);
        world.registrations.controller<BoxeeViewController>("BoxeeViewController");
        services->connection->address = "127.0.0.1";
        fs::create_directories(folder());
    }

    fs::path folder() const { return world.documents() / "Apps" / kProfile; }
    static std::string bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> alerts() const {
        std::vector<std::string> said;
        for (const auto& line : services->log)
            if (line.starts_with("showAlertWithMessage ")) said.push_back(line.substr(21));
        return said;
    }
    /// The pad pushed over the root, as the delegate raises it.
    void open(const std::string& screen) {
        nav->pushViewControllerAnimated(screenNamed(screen), false);
        world.drain();
    }
    /// Taps a text and lets the screens' moves end.
    std::string tap(const std::string& text) {
        std::string why = ui::tapText(*window, text);
        world.advance(0.5);
        return why;
    }
    /// Turns the settings' "Momentum" switch with a finger; false when it shows nowhere.
    bool tapMomentum() {
        auto control = ui::findControlByCaption<ui::UISwitch>(*window, "Momentum", "switch");
        if (!control) return false;
        const auto frame = (*control)->convertRectToView((*control)->bounds(), nullptr);
        ui::tapAtPoint(*window, {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
        world.drain();
        return true;
    }
    bool momentumShown() {
        auto control = ui::findControlByCaption<ui::UISwitch>(*window, "Momentum", "switch");
        return control && (*control)->isOn();
    }
    float shownSensitivity() {
        auto slider = ui::findControlByCaption<ui::UISlider>(*window, "Sensitivity");
        return slider ? (*slider)->value() : -1;
    }
};

TEST_F(UnreadablePadFileTest, SaidOnceKeptAsideOrTheRefusedSaveSaidWithTheChangeStillShown) {
    using Shows = bool (*)(const std::shared_ptr<ui::UIViewController>&);
    struct Pad {
        const char* screen;
        Shows pad;
        Shows settings;
        const char* file;
    };
    for (const Pad& pad :
         {Pad{"GestureViewController", shows<GestureViewController>, shows<GestureSettingsViewController>,
              kGesturePadFile},
          Pad{"BoxeeViewController", shows<BoxeeViewController>, shows<BoxeeSettingsViewController>, kBoxeePadFile}}) {
        for (bool everyNameTaken : {false, true}) {
            SCOPED_TRACE(std::string(pad.file) + (everyNameTaken ? ", every name taken" : ", a name to keep it"));
            const fs::path file = folder() / pad.file;
            // Another length each time: a file replaced by another is a new one, said again.
            const std::string damaged = std::string("<plist><dict><key>sensitivity</key><real>1.5") +
                                        (everyNameTaken ? "</real>" : "");
            std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
            std::vector<fs::path> keptNames;
            if (everyNameTaken) {
                for (int n = 0; n < ProfileFolder::kMaxUnreadableKept; ++n) {
                    keptNames.push_back(ProfileFolder::unreadableKeptPath(file));
                    ASSERT_FALSE(keptNames.back().empty());
                    std::ofstream(keptNames.back()) << "kept " << n;
                }
            }
            services->log.clear();
            sync->log.clear();

            open(pad.screen);
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_TRUE(alerts()[0].starts_with(std::string(kUnreadableFileTitle) + "|\"" + pad.file + "\" in \"" +
                                                kProfile + "\""))
                << alerts()[0];
            ASSERT_EQ(tap("Settings"), "");
            ASSERT_TRUE(pad.settings(nav->topViewController()));
            EXPECT_EQ(alerts().size(), 1u) << "said once, not again as the settings open";
            auto slider = ui::findControlByCaption<ui::UISlider>(*window, "Sensitivity");
            ASSERT_TRUE(slider) << slider.error;
            (*slider)->simulateDragToValue(2.5f);
            ASSERT_EQ(tap("Back"), "");
            ASSERT_TRUE(pad.pad(nav->topViewController()));

            if (everyNameTaken) {
                EXPECT_EQ(bytes(file), damaged);
                ASSERT_EQ(alerts().size(), 2u);
                EXPECT_TRUE(alerts()[1].starts_with(std::string(kChangeNotSavedTitle) + "|\"" + pad.file))
                    << alerts()[1];
                EXPECT_TRUE(sync->log.empty());
                // The change stays on screen, and showing it again does not say it again.
                ASSERT_EQ(tap("Settings"), "");
                EXPECT_FLOAT_EQ(shownSensitivity(), 2.5f);
                ASSERT_EQ(tap("Back"), "");
                EXPECT_EQ(alerts().size(), 2u);
                for (const fs::path& kept : keptNames) fs::remove(kept);
            } else {
                const fs::path kept = folder() / (fs::path(pad.file).stem().string() + " (unreadable).plist");
                EXPECT_EQ(bytes(kept), damaged);
                auto saved = readProfilePropertyList(file);
                ASSERT_TRUE(saved.ok());
                EXPECT_DOUBLE_EQ((*saved)["sensitivity"].doubleValue(), 2.5);
                EXPECT_EQ(sync->log, (std::vector<std::string>{"modified " + kept.string(), "modified " + file.string()}))
                    << "the kept copy goes where the file goes";
                EXPECT_EQ(alerts().size(), 1u);
                fs::remove(kept);
            }
            nav->popToRootViewControllerAnimated(false);
            world.drain();
        }
    }
}

TEST_F(UnreadablePadFileTest, APadWithoutModesToShowKeepsTheMomentumAndGesturesSetInItsSettings) {
    struct Pad {
        const char* screen;
        const char* file;
        std::function<std::optional<PadMode>(const ProfileFolder&)> savedMode;  // the mode shown first
        const char* modesOfAnotherType;  // "modes" as the pad cannot read them
    };
    const Pad pads[] = {
        {"GestureViewController", kGesturePadFile,
         [](const ProfileFolder& f) -> std::optional<PadMode> {
             auto pad = f.gesturePad(kProfile);
             if (pad.modes.empty()) return std::nullopt;
             return pad.modes[0];
         },
         "<key>modes</key><dict><key>nav</key><dict/></dict>"},
        {"BoxeeViewController", kBoxeePadFile,
         [](const ProfileFolder& f) -> std::optional<PadMode> {
             auto pad = f.boxeePad(kProfile);
             auto nav = pad.modes.find("nav");
             if (nav == pad.modes.end()) return std::nullopt;
             return nav->second;
         },
         "<key>modes</key><array><dict/></array>"},
    };
    // What the pad starts from: no file, a file that does not read, one that reads but holds no
    // modes (only a sensitivity and a key no reader knows), one whose modes are of another type.
    enum class Start { Missing, Unreadable, WithoutModes, ModesOfAnotherType };
    const std::string damaged = "<plist><dict><key>modes</key><array><dict>";
    const std::string others = "<key>sensitivity</key><real>1.75</real><key>shade</key><string>teal</string>";
    for (const Pad& pad : pads) {
        for (Start start : {Start::Missing, Start::Unreadable, Start::WithoutModes, Start::ModesOfAnotherType}) {
            SCOPED_TRACE(std::string(pad.file) + ", start " + std::to_string(static_cast<int>(start)));
            const fs::path file = folder() / pad.file;
            const fs::path kept = folder() / (fs::path(pad.file).stem().string() + " (unreadable).plist");
            fs::remove(file);
            fs::remove(kept);
            std::string content;
            if (start == Start::Unreadable) content = damaged;
            if (start == Start::WithoutModes) content = "<plist><dict>" + others + "</dict></plist>";
            if (start == Start::ModesOfAnotherType)
                content = "<plist><dict>" + others + pad.modesOfAnotherType + "</dict></plist>";
            if (!content.empty()) std::ofstream(file, std::ios::binary) << content;
            // What of the file is set aside is said once; a file without modes loses nothing.
            const std::size_t said = start == Start::Unreadable || start == Start::ModesOfAnotherType ? 1 : 0;
            services->log.clear();
            const ProfileFolder profiles(world.home.root());

            open(pad.screen);
            EXPECT_EQ(alerts().size(), said);
            if (start == Start::ModesOfAnotherType && !alerts().empty()) {
                EXPECT_TRUE(alerts()[0].starts_with(std::string(kUnreadableFileTitle) + "|\"" + pad.file + "\" in \"" +
                                                    kProfile + "\" holds modes that cannot be read"))
                    << alerts()[0];
            }
            // Looked at and left as it was: a file that is there stays as it is; a new pad is
            // written with its modes, as it shows them.
            ASSERT_EQ(tap("Settings"), "");
            EXPECT_FALSE(momentumShown());
            if (start == Start::WithoutModes || start == Start::ModesOfAnotherType)
                EXPECT_FLOAT_EQ(shownSensitivity(), 1.75f);
            ASSERT_EQ(tap("Back"), "");
            if (start == Start::Missing) {
                ASSERT_TRUE(pad.savedMode(profiles));
                EXPECT_FALSE(pad.savedMode(profiles)->momentum);
            } else {
                EXPECT_EQ(bytes(file), content);
                EXPECT_FALSE(fs::exists(kept));
            }

            ASSERT_EQ(tap("Settings"), "");
            ASSERT_TRUE(tapMomentum());
            ASSERT_EQ(tap("Double Tap"), "");
            auto editor = std::dynamic_pointer_cast<MacroEditViewController>(nav->topViewController());
            ASSERT_TRUE(editor);
            ASSERT_TRUE(editor->titleText()->typeText("Zoom"));
            editor->titleText()->pressReturn();
            ASSERT_TRUE(editor->macroText()->typeText("z"));
            ASSERT_EQ(tap("Back"), "");
            EXPECT_TRUE(momentumShown()) << "kept in the shown mode";
            EXPECT_TRUE(ui::findRow(*window, "Zoom")) << "the gesture's row names its new macro";
            ASSERT_EQ(tap("Back"), "");

            const auto saved = pad.savedMode(profiles);
            ASSERT_TRUE(saved);
            EXPECT_TRUE(saved->momentum);
            ASSERT_EQ(saved->actions.count("1f_double_tap"), 1u);
            EXPECT_EQ(saved->actions.at("1f_double_tap").text, "Zoom");
            EXPECT_EQ(saved->actions.at("1f_double_tap").action, "z");
            if (start == Start::WithoutModes || start == Start::ModesOfAnotherType) {
                // The rest of the file stays in it.
                auto root = readProfilePropertyList(file);
                ASSERT_TRUE(root.ok());
                EXPECT_DOUBLE_EQ((*root)["sensitivity"].doubleValue(), 1.75);
                EXPECT_EQ((*root)["shade"].stringValue(), "teal");
            }
            if (said) {
                EXPECT_EQ(bytes(kept), content) << "what was set aside is kept beside the file, byte for byte";
            } else {
                EXPECT_FALSE(fs::exists(kept));
            }
            EXPECT_EQ(alerts().size(), said) << "nothing more to say";
            nav->popToRootViewControllerAnimated(false);
            world.drain();
        }
    }
}

}  // namespace
}  // namespace zr::testing
