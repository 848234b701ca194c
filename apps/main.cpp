// zorvoremote: the application on a Linux desktop. The device simulator stands in for the
// handset (headless with a scenario, or in a window), then the application starts as on
// the phone: UIApplicationMain with the principal class and the delegate class.
//
//   zorvoremote [--home DIR] [--headless | --window] [--scenario FILE] [--pictures DIR]
//               [--computer HOST:PORT [--password-file FILE]]
//               [--desktop-display :N] [--desktop-log FILE] [--zoom N]
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Simulator.h"
#include "app/MyUIApplication.h"
#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "ui/UIApplicationMain.h"

namespace fs = std::filesystem;
using namespace zr;

namespace {

int usage(const char* problem) {
    std::fprintf(stderr,
                 "zorvoremote: %s\n"
                 "usage: zorvoremote [--home DIR] [--headless | --window] [--scenario FILE] [--pictures DIR]\n"
                 "                   [--computer HOST:PORT [--password-file FILE]]\n"
                 "                   [--desktop-display :N] [--desktop-log FILE] [--zoom N]\n",
                 problem);
    return 64;
}

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share; never the working directory.
fs::path defaultHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "zorvoremote";
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return fs::path(home) / ".local" / "share" / "zorvoremote";
    }
    return fs::temp_directory_path() / ("zorvoremote-" + std::to_string(::getuid()));
}

// The build's bundle, else the installed copy beside the program.
void findBundle(const char* argv0) {
    if (fs::exists(fs::path(platform::Bundle::mainBundle().bundlePath()) / "Info.plist")) return;
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path installed = (ec ? fs::path(argv0) : self).parent_path() / ".." / "share" / "zorvoremote" / "bundle";
    if (fs::exists(installed / "Info.plist")) platform::Bundle::setMainBundlePath(installed.lexically_normal());
}

// Saves the computer as the last connection, through the application's settings store, so
// that the application connects to it at launch as it does after a restart.
bool rememberComputer(const std::string& computer, const std::string& passwordFile) {
    const auto colon = computer.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = computer.substr(0, colon);
    const std::string port = computer.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        std::fprintf(stderr, "zorvoremote: cannot find computer %s\n", computer.c_str());
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(found->ai_addr);
    platform::Data address(bytes, bytes + found->ai_addrlen);
    ::freeaddrinfo(found);

    std::string password;
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        if (!in) {
            std::fprintf(stderr, "zorvoremote: cannot read %s\n", passwordFile.c_str());
            return false;
        }
        std::getline(in, password);
    }
    auto settings = SettingsManager::create(platform::AppHome::current().documents().string(), nullptr);
    settings->setValueForSetting(platform::Value::dictionary({{"address", platform::Value(address)},
                                                              {"hostname", platform::Value(host)},
                                                              {"password", platform::Value(password)}}),
                                 "LastConnection");
    // Not "away too long": the saved connection is restored at launch.
    settings->setValueForSetting(platform::Value(), "TerminateTime");
    if (!settings->saveSettings().ok()) {
        std::fprintf(stderr, "zorvoremote: cannot save the settings\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    sim::SimulatorOptions options;
    fs::path home = defaultHome();
    std::string computer, passwordFile;
    bool headless = false, window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: zorvoremote [--home DIR] [--headless | --window] [--scenario FILE] [--pictures DIR]\n"
                "                   [--computer HOST:PORT [--password-file FILE]]\n"
                "                   [--desktop-display :N] [--desktop-log FILE] [--zoom N]\n");
            return 0;
        }
        if (a == "--headless")
            headless = true;
        else if (a == "--window")
            window = true;
        else if (a == "--home" && (v = value()))
            home = fs::absolute(v);
        else if (a == "--scenario" && (v = value()))
            options.scenario = v;
        else if (a == "--pictures" && (v = value()))
            options.pictures = fs::absolute(v);
        else if (a == "--computer" && (v = value()))
            computer = v;
        else if (a == "--password-file" && (v = value()))
            passwordFile = v;
        else if (a == "--desktop-display" && (v = value()))
            options.desktopDisplay = v;
        else if (a == "--desktop-log" && (v = value()))
            options.desktopLog = v;
        else if (a == "--zoom" && (v = value()))
            options.zoom = std::max(0.25, std::atof(v));
        else
            return usage(("unknown or incomplete option " + a).c_str());
    }
    // A window where a display exists, unless asked otherwise; a scenario always runs headless.
    const auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
    const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY");
    options.window = options.scenario.empty() && !headless && (window || display);
    if (options.pictures.empty()) options.pictures = home / "Pictures";

    platform::AppHome::setCurrent(platform::AppHome(home));
    if (!platform::AppHome::current().create().ok()) {
        std::fprintf(stderr, "zorvoremote: cannot create the home folder %s\n", home.c_str());
        return 1;
    }
    findBundle(argv[0]);
    if (!computer.empty() && !rememberComputer(computer, passwordFile)) return 1;

    ui::setDeviceHost(std::make_shared<sim::SimulatorHost>(options));
    registerApplicationClasses();
    return ui::UIApplicationMain(argc, argv, "MyUIApplication", "ZorvoRemoteAppDelegate");
}
