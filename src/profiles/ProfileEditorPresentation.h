// What the profile list asks of the profile editor ("AppProfileEditorViewController"), which it
// pushes by its registered name: the profile to edit. The editor implements it. Main thread only.
#pragma once

#include <string>

namespace zr {

class ProfileEditorPresentation {
public:
    virtual ~ProfileEditorPresentation() = default;
    /// The profile folder's name; set before the editor's view loads.
    virtual void setCurrentProfile(const std::string& profile) = 0;
};

}  // namespace zr
