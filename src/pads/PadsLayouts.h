// The layouts (the phone's interface files) and controller classes of the pads library: the
// gesture pad, the media-centre remote and the game pad with their settings screens,
// registered by name so that the trackpad screen and the application delegate can make them
// without knowing them.
#pragma once

namespace zr {

/// Registers every layout and controller name of this library; called once by the
/// application and by test fixtures (never by a static initialiser). Repeating it is harmless.
void registerPadsLayouts();

/// The game pad editor ("GamePadDetailViewController"), by name.
void registerGamePadEditor();

}  // namespace zr
