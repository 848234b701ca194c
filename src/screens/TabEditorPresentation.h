// The editors of one footer tab that the profile editor pushes for a tab's action: the control
// pad editor ("ControlPadDetailViewController") and the game pad editor
// ("GamePadDetailViewController"), the latter made by name since it lives in a library built
// after the profile editor's. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/ProfileFiles.h"

namespace zr {

class TabEditorPresentation {
public:
    virtual ~TabEditorPresentation() = default;
    /// The profile folder's name the tab belongs to; set before the view loads.
    virtual void setCurrentProfile(const std::string& profile) = 0;
    /// The tab's record, edited in place; null (where the editor allows it) to create a tab.
    virtual void setButton(std::shared_ptr<ButtonRecord> button) = 0;
};

}  // namespace zr
