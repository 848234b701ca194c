// The classes the program names to UIApplicationMain, registered by name (never from
// static initialisers): the principal class "MyUIApplication" and the delegate class
// "ZorvoRemoteAppDelegate", with the screens the delegate finds by name.
#pragma once

namespace zr::sim {

void registerApplicationClasses();

}  // namespace zr::sim
