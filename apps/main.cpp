// zorvoremote: the application on a Linux desktop. The device simulator stands in for the
// handset (headless with a scenario, or in a window), then the application starts as on
// the phone: UIApplicationMain with the principal class and the delegate class.
//
//   zorvoremote [--home DIR] [--headless | --window] [--scenario FILE] [--pictures DIR]
//               [--computer HOST:PORT [--password-file FILE]]
//               [--seed DIR] [--setting KEY=VALUE]... [--info KEY=VALUE]...
//               [--desktop-display :N] [--desktop-log FILE] [--desktop-keys FILE] [--zoom N]
//               [--cloud HOST:PORT [--cloud-ca FILE]] [--catalogue URL] [--web-site URL]
//
// --seed copies a folder's contents into the home before launch (profiles, bookmarks,
// saved settings); --setting then writes one setting through the application's settings
// store, of the type of the setting's default (SettingText.h); --info gives a text key of the
// bundle's Info.plist another text (the maker's site, to keep a run's pages on this computer),
// through a copy of the bundle in the home whose other files are copies of the bundle's. --cloud
// points the cloud sync at another service (a private stand-in), --cloud-ca trusts the CA of its
// TLS certificate. --catalogue is the address of the profile catalogue, instead of the one of
// the bundle's Info.plist. --web-site is a web site on this computer that scenarios reach as
// ${web}.
//
// SIGINT and SIGTERM quit the application as closing the window does. A scenario's `relaunch`
// line ends the application the same way, then the program starts itself again (the same
// options, and --resume-scenario LINE:KEYLINES, its own) on the same home: nothing is seeded or
// set again, and the scenario goes on after that line.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Scenario.h"
#include "SettingText.h"
#include "Simulator.h"
#include "app/MyUIApplication.h"
#include "cloud/CloudSession.h"
#include "core/SettingsManager.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/URLConnection.h"
#include "platform/UserDefaults.h"
#include "profiles/CatalogueAddress.h"
#include "ui/UIApplicationMain.h"

namespace fs = std::filesystem;
using namespace zr;

namespace {

int usage(const char* problem) {
    std::fprintf(stderr,
                 "zorvoremote: %s\n"
                 "usage: zorvoremote [--home DIR] [--headless | --window] [--scenario FILE] [--pictures DIR]\n"
                 "                   [--computer HOST:PORT [--password-file FILE]]\n"
                 "                   [--seed DIR] [--setting KEY=VALUE]... [--info KEY=VALUE]...\n"
                 "                   [--desktop-display :N] [--desktop-log FILE] [--desktop-keys FILE] [--zoom N]\n"
                 "                   [--cloud HOST:PORT [--cloud-ca FILE]] [--catalogue URL]\n"
                 "                   [--web-site URL]\n",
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

// The build's bundle, else the installed copy beside the program; nothing the program writes
// goes into it.
void findBundle(const char* argv0) {
    const fs::path built = platform::Bundle::mainBundle().bundlePath();
    if (fs::exists(built / "Info.plist")) {
        platform::refuseWritesInto(built);
        return;
    }
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path installed = (ec ? fs::path(argv0) : self).parent_path() / ".." / "share" / "zorvoremote" / "bundle";
    if (!fs::exists(installed / "Info.plist")) return;
    platform::Bundle::setMainBundlePath(installed.lexically_normal());
    platform::refuseWritesInto(installed);
}

// Points the main bundle at a copy in the home with `keys` replaced in its Info.plist. The copy
// is whole: its files are copies, never links to the bundle's own, so that nothing the program
// does with what it finds there (a profile seeded from its "Apps", a restore of the default
// profiles) can reach back into the bundle and change what every later home and run starts from.
bool overrideInfoKeys(const fs::path& home, const std::vector<std::pair<std::string, std::string>>& keys) {
    if (keys.empty()) return true;
    const fs::path from = platform::Bundle::mainBundle().bundlePath();
    const fs::path to = home / "Library" / "Bundle with other Info";
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (entry.path().filename() == "Info.plist") continue;
        // A link in the bundle is copied as what it names.
        fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive, ec);
        if (ec) break;
    }
    auto info = platform::Bundle(from.string()).infoDictionary();
    auto dictionary = info.isDictionary() ? info.asDictionary()->mutableCopy() : nullptr;
    if (ec || !dictionary) {
        std::fprintf(stderr, "zorvoremote: cannot copy the bundle %s\n", from.c_str());
        return false;
    }
    for (const auto& [key, value] : keys) dictionary->setObjectForKey(platform::Value(value), key);
    if (!platform::writePropertyListFile(platform::Value(dictionary), to / "Info.plist").ok()) {
        std::fprintf(stderr, "zorvoremote: cannot write %s\n", (to / "Info.plist").c_str());
        return false;
    }
    platform::Bundle::setMainBundlePath(to.string());
    return true;
}

// The computer given on the command line.
struct Computer {
    std::string host, port, password;
};

std::optional<Computer> readComputer(const std::string& computer, const std::string& passwordFile) {
    const auto colon = computer.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == computer.size()) {
        std::fprintf(stderr, "zorvoremote: --computer wants HOST:PORT, not %s\n", computer.c_str());
        return std::nullopt;
    }
    Computer c{computer.substr(0, colon), computer.substr(colon + 1), {}};
    if (c.host.size() > 2 && c.host.front() == '[' && c.host.back() == ']')
        c.host = c.host.substr(1, c.host.size() - 2);
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        if (!in) {
            std::fprintf(stderr, "zorvoremote: cannot read %s\n", passwordFile.c_str());
            return std::nullopt;
        }
        std::getline(in, c.password);
    }
    return c;
}

// Puts the computer as the last connection into the application's settings store, so that
// the application connects to it at launch as it does after a restart.
bool rememberComputer(SettingsManager& settings, const Computer& computer) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(computer.host.c_str(), computer.port.c_str(), &hints, &found) != 0 || !found) {
        std::fprintf(stderr, "zorvoremote: cannot find computer %s:%s\n", computer.host.c_str(), computer.port.c_str());
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(found->ai_addr);
    platform::Data address(bytes, bytes + found->ai_addrlen);
    ::freeaddrinfo(found);
    settings.setValueForSetting(platform::Value::dictionary({{"address", platform::Value(address)},
                                                             {"hostname", platform::Value(computer.host)},
                                                             {"password", platform::Value(computer.password)}}),
                                "LastConnection");
    // Not "away too long": the saved connection is restored at launch.
    settings.setValueForSetting(platform::Value(), "TerminateTime");
    return true;
}

// Copies the contents of `seed` into the home, over what is there.
bool seedHome(const fs::path& seed, const fs::path& home) {
    std::error_code ec;
    if (!fs::is_directory(seed, ec)) {
        std::fprintf(stderr, "zorvoremote: no folder %s to seed the home with\n", seed.c_str());
        return false;
    }
    fs::copy(seed, home, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "zorvoremote: cannot copy %s into the home: %s\n", seed.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// The computer to connect to at launch, how long ago the application was last quit, and the
// settings asked for, written through the application's settings store before it starts.
bool writeSettings(const Computer* computer, std::optional<double> awayHours,
                   const std::vector<std::pair<std::string, std::string>>& assignments) {
    auto settings = SettingsManager::create(platform::AppHome::current().documents().string(), nullptr);
    if (computer && !rememberComputer(*settings, *computer)) return false;
    if (awayHours) {
        const platform::Date now = platform::Clock::current().wallNow();
        settings->setValueForSetting(platform::Value(platform::Date{now.secondsSinceReferenceDate - *awayHours * 3600}),
                                     "TerminateTime");
    }
    for (const auto& [key, text] : assignments) {
        const auto value = sim::settingValueFromText(key, text);
        if (!value) {
            std::fprintf(stderr, "zorvoremote: setting %s: %s is not a value of the setting's kind\n", key.c_str(),
                         text.c_str());
            return false;
        }
        settings->setValueForSetting(*value, key);
    }
    if (!settings->saveSettings().ok()) {
        std::fprintf(stderr, "zorvoremote: cannot save the settings\n");
        return false;
    }
    return true;
}

// The cloud service at HOST:PORT for both of its hosts, written into the home's defaults as the
// application reads them, and the CA that its certificate is trusted by.
bool pointCloudAt(const std::string& hostPort, const fs::path& caFile) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    defaults->setObjectForKey(platform::Value(hostPort), kCloudAPIHostKey);
    defaults->setObjectForKey(platform::Value(hostPort), kCloudContentHostKey);
    if (!defaults->synchronize()) {
        std::fprintf(stderr, "zorvoremote: cannot write the cloud service's host into the defaults\n");
        return false;
    }
    if (!caFile.empty()) {
        if (!fs::exists(caFile)) {
            std::fprintf(stderr, "zorvoremote: no CA file %s\n", caFile.c_str());
            return false;
        }
        auto loading = platform::URLLoadingSettings::current();
        loading.caFile = caFile.string();
        platform::URLLoadingSettings::setCurrent(loading);
    }
    return true;
}

// Starts the program again in this process, with the arguments it was given and where the
// scenario goes on; returns only when that fails.
int relaunchProgram(int argc, char** argv, const sim::ScenarioRelaunch& relaunch) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--resume-scenario" && i + 1 < argc) {
            ++i;
            continue;
        }
        args.emplace_back(argv[i]);
    }
    args.emplace_back("--resume-scenario");
    args.push_back(std::to_string(relaunch.afterLine) + ":" + std::to_string(relaunch.keyLinesSeen));
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing the ended application still held open (a connection, a listening socket) passes
    // to the new one: a quit closes them all.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv("/proc/self/exe", pointers.data());
    std::fprintf(stderr, "zorvoremote: cannot start again: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: the signals that end the program are taken by the main loop.
    sim::SimulatorHost::takeQuitSignals();
    sim::SimulatorOptions options;
    fs::path home = defaultHome();
    std::string computer, passwordFile, cloud;
    fs::path cloudCA;
    std::vector<std::pair<std::string, std::string>> settingAssignments, infoKeys;
    std::vector<fs::path> seeds;
    bool headless = false, window = false;
    std::optional<std::string> catalogue;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: zorvoremote [--home DIR] [--headless | --window] [--scenario FILE] [--pictures DIR]\n"
                "                   [--computer HOST:PORT [--password-file FILE]]\n"
                "                   [--seed DIR] [--setting KEY=VALUE]... [--info KEY=VALUE]...\n"
                "                   [--desktop-display :N] [--desktop-log FILE] [--desktop-keys FILE] [--zoom N]\n"
                "                   [--cloud HOST:PORT [--cloud-ca FILE]] [--catalogue URL]\n"
                "                   [--web-site URL]\n");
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
        else if (a == "--desktop-keys" && (v = value()))
            options.desktopKeys = v;
        else if (a == "--seed" && (v = value()))
            seeds.push_back(fs::absolute(v));
        else if (a == "--setting" && (v = value()) && std::strchr(v, '=') && *v != '=')
            settingAssignments.emplace_back(std::string(v, std::strchr(v, '=')), std::strchr(v, '=') + 1);
        else if (a == "--cloud" && (v = value()))
            cloud = v;
        else if (a == "--cloud-ca" && (v = value()))
            cloudCA = fs::absolute(v);
        else if (a == "--info" && (v = value()) && std::strchr(v, '=') && *v != '=')
            infoKeys.emplace_back(std::string(v, std::strchr(v, '=')), std::string(std::strchr(v, '=') + 1));
        else if (a == "--catalogue" && (v = value()))
            catalogue = v;
        else if (a == "--web-site" && (v = value()))
            options.webSite = v;
        else if (a == "--zoom" && (v = value()))
            options.zoom = std::max(0.25, std::atof(v));
        else if (a == "--resume-scenario" && (v = value()) && std::atoi(v) > 0) {
            options.scenarioResumeAfter = std::atoi(v);
            if (const char* keys = std::strchr(v, ':'))
                options.scenarioKeyLinesSeen = std::strtoul(keys + 1, nullptr, 10);
        }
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
    std::optional<Computer> given;
    if (!computer.empty()) {
        given = readComputer(computer, passwordFile);
        if (!given) return 1;
        options.computerHost = given->host;
        options.computerPort = given->port;
        options.computerPassword = given->password;
    }
    // What the scenario's first lines ask for comes before the options, which have the last word.
    sim::ScenarioPrelude prelude;
    if (!options.scenario.empty() && fs::exists(options.scenario)) {
        std::string problem;
        auto read = sim::readScenarioPrelude(options.scenario, problem);
        if (!read) {
            std::fprintf(stderr, "scenario %s\n", problem.c_str());
            return 1;
        }
        prelude = std::move(*read);
    }
    prelude.seeds.insert(prelude.seeds.end(), seeds.begin(), seeds.end());
    prelude.settings.insert(prelude.settings.end(), settingAssignments.begin(), settingAssignments.end());
    prelude.infoKeys.insert(prelude.infoKeys.end(), infoKeys.begin(), infoKeys.end());
    // An address of the bundle may be on the web site given (the maker's help pages there).
    for (auto& [key, value] : prelude.infoKeys) {
        for (auto at = value.find("${web}"); at != std::string::npos; at = value.find("${web}", at)) {
            if (options.webSite.empty()) {
                std::fprintf(stderr, "scenario: info %s: ${web}: no web site was given (--web-site)\n", key.c_str());
                return 1;
            }
            value.replace(at, 6, options.webSite);
            at += options.webSite.size();
        }
    }
    if (!overrideInfoKeys(home, prelude.infoKeys)) return 1;
    // Started again by the scenario: the home is as the application left it.
    const bool resumed = options.scenarioResumeAfter > 0;
    for (const auto& seed : prelude.seeds) {
        if (!resumed && !seedHome(seed, home)) return 1;
    }
    const Computer* saved = given && !prelude.unsavedComputer ? &*given : nullptr;
    if (!resumed && (saved || prelude.awayHours || !prelude.settings.empty()) &&
        !writeSettings(saved, prelude.awayHours, prelude.settings))
        return 1;

    if (!cloud.empty() && !pointCloudAt(cloud, cloudCA)) return 1;

    auto host = std::make_shared<sim::SimulatorHost>(options);
    ui::setDeviceHost(host);
    registerApplicationClasses();
    if (catalogue) setCatalogueBaseURLOverride(*catalogue);
    const int code = ui::UIApplicationMain(argc, argv, "MyUIApplication", "ZorvoRemoteAppDelegate");
    if (const auto& again = host->relaunch()) return relaunchProgram(argc, argv, *again);
    return code;
}
