// The control button editor ("ControlButtonDetailViewController") as the screens that push it
// by name see it: the gesture pad settings, for the pad buttons of a mode.
#pragma once

#include <memory>
#include <string>

#include "core/ProfileFiles.h"

namespace zr {

class ControlButtonPresentation {
public:
    virtual ~ControlButtonPresentation() = default;
    /// The profile whose folder supplies the button's custom pictures.
    virtual void setCurrentProfile(const std::string& profile) = 0;
    /// The button to edit; the editor changes it in place, and the opener takes it back when
    /// the editor has left.
    virtual void setButton(std::shared_ptr<ButtonRecord> button) = 0;
};

}  // namespace zr
