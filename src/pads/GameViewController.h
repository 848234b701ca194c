// GameViewController: the game pad screen. Held in landscape, the device becomes a game
// controller: a thumbstick (GameArrowPadView) that holds arrow macros, a small trackpad
// (GameTrackPadView) whose quarters are buttons and which can move the pointer, and an
// optional row of buttons that hold their macro while a finger is on them. Everything comes
// from the pad's file (GamePadFile.h), read once when the view loads; the screen writes
// nothing. The close button leaves; a shake opens the keyboard (shown landscape-only over it).
//
// Presented modally in a navigation controller with a hidden bar and the flip transition, by
// the application delegate's `raiseGamePad` (a macro) or the trackpad screen's (a footer tab),
// each with a new controller made by the name "GameViewController" (layout of that name).
//
// No key stays down: a row button whose touch is cancelled is released, and whenever the
// screen goes away (its close button, a dismissal by the application, another screen over
// it) every held control is released: the row's buttons, the thumbstick's directions and the
// trackpad's zones and mouse buttons.
//
// Files: GameViewController.cpp (loading, buttons, life cycle), GameViewLayout.cpp (the
// layout and the names' registration).
//
// Main thread only (checked at the public operations).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "pads/GameArrowPadView.h"
#include "pads/GameTrackPadView.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UIViewController.h"

namespace zr {

class GameViewController : public ui::UIViewController, public GamePadPresentation {
public:
    /// The views the layout makes.
    struct Outlets {
        std::shared_ptr<ui::UIButton> closeButton;
        std::shared_ptr<GameArrowPadView> arrowPad;
        std::shared_ptr<GameTrackPadView> trackPad;
        std::shared_ptr<ui::UIView> containerView;
        std::array<std::shared_ptr<ui::UILabel>, 4> zoneLabels;  ///< `zone1Label` ... `zone4Label`
    };

    explicit GameViewController(std::string nibName = "GameViewController");
    ~GameViewController() override;

    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }
    const Outlets& outlets() const { return outlets_; }

    // --- GamePadPresentation ---
    /// The pad name (nil or "" for "gamepad.plist"); set before the view loads.
    void setFileName(const std::string& fileName) override;
    const std::optional<std::string>& fileName() const { return fileName_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool canBecomeFirstResponder() const override { return true; }
    /// Landscape only.
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    /// A shake opens the keyboard.
    void motionBeganWithEvent(ui::UIEventSubtype motion, ui::UIEvent* event) override;
    void motionEndedWithEvent(ui::UIEventSubtype, ui::UIEvent*) override {}
    void motionCancelledWithEvent(ui::UIEventSubtype, ui::UIEvent*) override {}

    // --- actions ---
    /// Holds the macro of the row button whose tag is the sender's (option 1).
    void buttonPressed(ui::UIControl& sender);
    /// Releases it (option 2); nothing when it is not held (a lift after a cancel).
    void buttonReleased(ui::UIControl& sender);
    void closeButtonReleased();
    void raiseKeyboard();
    /// Lets go of every control: row buttons, the thumbstick's directions, the trackpad.
    void releaseAllControls();

    // --- what was read ---
    const GamePadFile& pad() const { return pad_; }
    const std::vector<ButtonRecord>& buttons() const { return pad_.buttons; }
    const std::vector<std::shared_ptr<ui::UIButton>>& rowButtons() const { return rowButtons_; }

private:
    std::shared_ptr<GameViewController> self() {
        return std::static_pointer_cast<GameViewController>(shared_from_this());
    }
    void applyTrackpad();
    void buildButtonRow(const std::filesystem::path& profileFolder);
    std::shared_ptr<ui::UIButton> makeRowButton(const ButtonRecord& record, ui::CGRect frame, int tag,
                                                const std::filesystem::path& profileFolder);

    Outlets outlets_;
    std::optional<std::string> fileName_;
    GamePadFile pad_;
    std::vector<std::shared_ptr<ui::UIButton>> rowButtons_;
    std::vector<bool> held_;  ///< per row button: its press was sent and its release not yet
};

}  // namespace zr
