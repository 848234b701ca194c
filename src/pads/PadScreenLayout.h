// What the layouts of the gesture pad and the media-centre remote share: a dark screen with the
// gesture surface over most of it, three hints on the surface (hidden by its first touch), and
// at the bottom the footer with the volume slider, under the row of pad buttons the screen adds
// at y 304. Each layout gives its own surface, hints and slider range; the remote also puts a
// picture view under everything. Main thread only.
#pragma once

#include <array>
#include <memory>

#include "pads/GesturePadView.h"
#include "ui/UISlider.h"

namespace zr {

/// Where the surface sits in the screen's view.
inline constexpr ui::CGRect kPadSurfaceFrame{{10, 5}, {300, 290}};

/// The views a pad layout hands its screen, besides the surface it was given.
struct PadScreenViews {
    std::shared_ptr<ui::UIView> root;
    std::shared_ptr<ui::UIView> footerView;
    std::shared_ptr<ui::UISlider> volumeSlider;
};

/// Builds the screen around `surface` (made at `kPadSurfaceFrame`): `backdrop`, when given,
/// fills the screen under the surface; the slider runs from 0 to `volumeMax`, starting half way.
PadScreenViews buildPadScreenLayout(const std::shared_ptr<GesturePadView>& surface,
                                    const std::array<const char*, 3>& hints, float volumeMax,
                                    const std::shared_ptr<ui::UIView>& backdrop = nullptr);

}  // namespace zr
