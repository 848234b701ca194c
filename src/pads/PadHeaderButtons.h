// The two navigation-bar buttons the pad screens share: on the left the way back to the
// trackpad (the header's back picture with the trackpad icon), on the right the settings
// button; and the way back itself. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/Object.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIButton.h"
#include "ui/UIImage.h"
#include "ui/UIViewController.h"

namespace zr {

/// The left cap of the header's button pictures ("header-button.png" and its pressed form).
inline constexpr int kPadHeaderButtonCap = 5;

/// A header picture stretched from a left cap of `leftCap` points, as the header's buttons use it.
std::shared_ptr<ui::UIImage> stretchablePadHeaderPicture(const char* name, int leftCap = kPadHeaderButtonCap);
/// 55 x 31, "header-back.png" with the trackpad icon; named "Trackpad" for scripts and tests.
std::shared_ptr<ui::UIButton> makePadBackButton();
/// 55 x 31, "header-button.png" with the settings icon; named "Settings".
std::shared_ptr<ui::UIButton> makePadSettingsButton();

/// Puts both buttons in `item`: the back button runs `back` (the action "dismiss" of
/// `target`), the settings button `settings` ("raiseSettings").
void setPadHeaderButtons(ui::UINavigationItem& item, platform::Target target, std::function<void()> back,
                         std::function<void()> settings);

/// The header of a pad screen: its back button calls `screen.dismiss()`, its settings button
/// `screen.raiseSettings()`, for as long as the screen lives.
template <class Screen>
void setPadHeaderButtons(Screen& screen) {
    std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(screen.shared_from_this());
    setPadHeaderButtons(
        screen.navigationItem(), weak,
        [weak] {
            if (auto s = weak.lock()) s->dismiss();
        },
        [weak] {
            if (auto s = weak.lock()) s->raiseSettings();
        });
}

/// Leaves a pad screen: back to the screen under it in its navigation stack, or, at the
/// bottom of the stack, the whole presented stack goes.
void dismissPadScreen(ui::UIViewController& screen);

}  // namespace zr
