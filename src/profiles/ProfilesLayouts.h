// The layouts (the phone's interface files) and controller classes of the profiles library:
// the profile list, the catalogue, the profile, pad and button editors, the macro screens and
// the icon picker, registered by name so that screens of other libraries and the application
// delegate can make them without knowing them.
#pragma once

namespace zr {

/// Registers every layout and controller name of this library; called once by the
/// application and by test fixtures (never by a static initialiser). Repeating it is harmless.
void registerProfilesLayouts();

/// The icon picker and the control pad and button editors, by name.
void registerEditorScreens();

}  // namespace zr
