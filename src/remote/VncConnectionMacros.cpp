// VncConnection: macros, profile launches, URL opening, HTTP macro steps and the conversions
// of the companion-server password check.
#include <algorithm>

#include "platform/Files.h"
#include "platform/MainThreadPost.h"
#include "platform/MyURLConnection.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/Thread.h"
#include "platform/Utf16.h"
#include "remote/ProfileLaunch.h"
#include "remote/VncConnection.h"

namespace zr {

namespace {

/// Runs `call` on the main thread: at once when already there, else queued to the main queue.
void onMainThread(std::function<void()> call) {
    // A caller already on the main thread has the call finished before this returns, while from
    // another thread it runs later. The call must therefore own what it uses, as the caller's
    // locals may be gone by then.
    if (platform::Thread::isMainThread()) {
        call();
    } else {
        platform::DispatchQueue::main()->async(std::move(call));
    }
}

/// Forwards the presenter calls to the installed presenter, on the main thread.
class MainThreadPresenter final : public MacroPresenter {
public:
    explicit MainThreadPresenter(std::weak_ptr<MacroPresenter> target) : target_(std::move(target)) {}
    void raiseKeyboardSingleEntry(int type, bool single) override {
        // The arguments are captured by value because the call can run after this method has
        // returned.
        hop([=](MacroPresenter& p) { p.raiseKeyboardSingleEntry(type, single); });
    }
    void raiseLogins() override { hop([](MacroPresenter& p) { p.raiseLogins(); }); }
    void disconnect() override { hop([](MacroPresenter& p) { p.disconnect(); }); }
    void raiseGesturePad() override { hop([](MacroPresenter& p) { p.raiseGesturePad(); }); }
    void raiseGamePad(const std::optional<std::string>& file) override {
        hop([file](MacroPresenter& p) { p.raiseGamePad(file); });
    }
    void raiseBoxee() override { hop([](MacroPresenter& p) { p.raiseBoxee(); }); }
    void raiseActions() override { hop([](MacroPresenter& p) { p.raiseActions(); }); }
    void raiseWeb(const std::string& address) override {
        hop([address](MacroPresenter& p) { p.raiseWeb(address); });
    }

private:
    // Each override passes through here with the weak target, so a queued call does not keep the
    // presenter alive, and the macro's thread never touches the presenter directly.
    void hop(std::function<void(MacroPresenter&)> call) { platform::runOnMainIfAlive(target_, std::move(call)); }
    std::weak_ptr<MacroPresenter> target_;
};

/// The property list at `path`, or nothing when it is missing or unreadable.
platform::Value readPlist(const std::filesystem::path& path) {
    // Callers need no error path: an empty value is neither an array nor a dictionary, so
    // findMacro finds nothing and forProfile sees each key as absent.
    auto value = platform::readPropertyListFile(path);
    return value ? *value : platform::Value();
}

/// The "action" of the first record of the array `list` whose "text" equals `title`.
std::optional<std::string> findMacro(const platform::Value& list, const std::string& title) {
    const auto array = list.asArray();
    if (!array) return std::nullopt;
    for (std::size_t i = 0; i < array->count(); ++i) {
        const auto record = array->objectAtIndex(i).asDictionary();
        if (!record) continue;
        const auto text = record->objectForKey("text").asString();
        const auto action = record->objectForKey("action").asString();
        // A record that lacks either string is passed over and the search goes on, so with
        // duplicate titles the first complete record wins.
        if (text && action && *text == title) return std::string(*action);
    }
    return std::nullopt;
}

// Callers append a profile name to this path and must pass it through isSafeName first, so that
// the result stays inside the folder.
std::filesystem::path appsFolder() { return platform::AppHome::current().documents() / "Apps"; }

// `from` must not be empty: an empty string is found at each position, and the loop would never
// end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again. With "a" to "aa" in "ba", the match at 1 gives "baa", and the next search starts at 3
    // and ends the loop.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// A macro takes one snapshot at its start and keeps it to the end, so a presenter installed
// meanwhile only serves later macros. Null means that none was alive, and the presenter steps are
// then skipped.
std::unique_ptr<MacroPresenter> VncConnection::macroPresenterSnapshot() const {
    std::lock_guard lock(mutex_);
    if (macroPresenter_.expired()) return nullptr;
    return std::make_unique<MainThreadPresenter>(macroPresenter_);
}

// Only a weak reference is stored, so the caller has to keep the presenter alive for as long as
// macros should reach it.
void VncConnection::setMacroPresenter(std::weak_ptr<MacroPresenter> presenter) {
    std::lock_guard lock(mutex_);
    macroPresenter_ = std::move(presenter);
}

// The macro plays on the calling thread and this returns after its last step. The local
// `presenter` owns the wrapper, which keeps the raw pointer valid for nested macros too.
void VncConnection::doMacroWithOptionOnProfile(const std::string& macro, int option, bool onProfile) {
    const auto presenter = macroPresenterSnapshot();
    playMacroSteps(MacroString::parse(macro, option, onProfile, isMac()), presenter.get(), 0);
}

// The option and the profile flag come in the opposite order to doMacroWithOptionOnProfile, here
// and in the parser call. An int and a bool convert into each other silently, so a swap would
// still compile.
void VncConnection::doShortcutOnProfileWithOption(const std::string& shortcut, bool onProfile, int option) {
    const auto presenter = macroPresenterSnapshot();
    playMacroSteps(MacroString::parseShortcut(shortcut, onProfile, option, isMac()), presenter.get(), 0);
}

// The current profile's own macros come before the global ones, so a profile can override a global
// title. The files are read again on each call, and an edited macro takes effect at its next run.
std::optional<std::string> VncConnection::namedMacroAction(const std::string& title) const {
    std::string profile;
    if (auto settings = settings_.lock()) profile = settings->currentProfile();
    // With no profile, or a name that is not fit for a path, the lookup goes straight to the
    // global list.
    if (!profile.empty() && platform::isSafeName(profile)) {
        if (auto action = findMacro(readPlist(appsFolder() / profile / "macros.plist"), title)) return action;
    }
    return findMacro(readPlist(platform::AppHome::current().documents() / "global.plist"), title);
}

void VncConnection::playMacroSteps(const std::vector<MacroStep>& steps, MacroPresenter* presenter, int depth) {
    using Kind = MacroStep::Kind;
    for (const MacroStep& step : steps) {
        switch (step.kind) {
            case Kind::PressKey:
                pressKeyOnProfile(step.text, step.onProfile);
                break;
            case Kind::ReleaseKey:
                releaseKeyOnProfile(step.text, step.onProfile);
                break;
            case Kind::Type:
                // Here the step's number is the option: 0 taps each character, 1 only presses it
                // and 2 only releases it.
                doCharactersOnProfileWithOption(step.text, step.onProfile, step.number);
                break;
            case Kind::PressMouse:
                // Each number other than 1 and 2 means the middle button, here and in the release
                // below, so a press and a release with the same number match.
                if (step.number == 1) pressMouseLeft();
                else if (step.number == 2) pressMouseRight();
                else pressMouseMiddle();
                break;
            case Kind::ReleaseMouse:
                if (step.number == 1) releaseMouseLeft();
                else if (step.number == 2) releaseMouseRight();
                else releaseMouseMiddle();
                break;
            case Kind::ScrollUp:
                scrollMouseUp();
                break;
            case Kind::ScrollDown:
                scrollMouseDown();
                break;
            case Kind::HttpRequest:
                processHttpURL(step.text);
                break;
            case Kind::LaunchProfile:
                // On a ZorvoVNC server this can also change onProfile_, which decides whether the
                // key presses later in the same macro carry the profile flag.
                sendProfile(step.text);
                break;
            case Kind::PostNotification:
                // The observers are screens: they run on the main thread.
                onMainThread([name = step.text] { platform::NotificationCenter::defaultCenter().postNotificationName(name); });
                break;
            case Kind::Pause:
                // The pause holds up the calling thread itself, which keeps the following steps in
                // order behind it.
                platform::Thread::sleepForTimeInterval(step.seconds);
                break;
            // The depth limit ends macros that name themselves or each other. The outer macro has
            // depth 0, and one at kMaxMacroDepth still plays its own steps but starts no further
            // macro. An unknown title is skipped.
            case Kind::RunMacro:
                // A named macro's keys go with onProfile YES whatever the outer run had.
                if (depth < MacroString::kMaxMacroDepth) {
                    if (const auto action = namedMacroAction(step.text))
                        playMacroSteps(MacroString::parse(*action, 0, true, isMac()), presenter, depth + 1);
                }
                break;
            case Kind::RaiseKeyboard:
                if (presenter) presenter->raiseKeyboardSingleEntry(step.number, step.flag);
                break;
            case Kind::RaiseLogins:
                if (presenter) presenter->raiseLogins();
                break;
            case Kind::Disconnect:
                if (presenter) presenter->disconnect();
                break;
            case Kind::RaiseGesturePad:
                if (presenter) presenter->raiseGesturePad();
                break;
            case Kind::RaiseGamePad:
                // The flag tells whether the step names a file; without it the presenter gets
                // nullopt and not an empty name.
                if (presenter) presenter->raiseGamePad(step.flag ? std::optional<std::string>(step.text) : std::nullopt);
                break;
            case Kind::RaiseBoxee:
                if (presenter) presenter->raiseBoxee();
                break;
            case Kind::RaiseActions:
                if (presenter) presenter->raiseActions();
                break;
            case Kind::RaiseWeb:
                if (presenter) presenter->raiseWeb(step.text);
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Launches and URLs

ProfileLaunch ProfileLaunch::forProfile(const platform::Value& config, bool isZorvoServer, bool isZorvoVNC,
                                        bool isMac) {
    const auto dict = config.asDictionary();
    // A value that is not a string counts as absent, and so does every key when the configuration
    // is no dictionary.
    auto stringFor = [&](const char* key) -> std::optional<std::string> {
        if (!dict) return std::nullopt;
        const auto s = dict->objectForKey(key).asString();
        return s ? std::optional<std::string>(*s) : std::nullopt;
    };
    const std::string appname = stringFor("appname").value_or(std::string());
    ProfileLaunch launch;
    // The companion server is tested first, as in sendUrl, so it wins if both flags are set. This
    // branch leaves onProfile unset, and sendProfile then keeps onProfile_ as it was.
    if (isZorvoServer) {
        if (auto path = stringFor(isMac ? "app_path" : "exe_path")) {
            launch.kind = Kind::AppLaunchPath;
            launch.text = *path;
        } else {
            launch.kind = Kind::AppLaunchName;
            launch.text = appname;
        }
    } else if (isZorvoVNC) {
        const std::string exe = stringFor("exe_path").value_or(std::string());
        launch.kind = Kind::ZorvoString;
        // With both an exe_path and an appname, a Mac gets the appname and other systems the
        // exe_path. Unlike in the companion branch, an empty exe_path counts as absent here.
        if (!exe.empty() && !isMac) {
            launch.text = exe;
            launch.onProfile = true;
        } else if (!appname.empty()) {
            launch.text = appname;
            launch.onProfile = true;
        } else {
            // With nothing to launch, the kind stays ZorvoString with no text: sendProfile clears
            // onProfile_ and still sends a string frame, whose payload is the single leading 0
            // byte.
            launch.onProfile = false;
        }
    }
    return launch;
}

void VncConnection::sendProfile(const std::string& profileName) {
    // The name becomes a folder name: a name that is not one plain component is refused.
    if (profileName.empty() || !platform::isSafeName(profileName)) return;
    bool server, vnc, mac;
    {
        // The flags are copied together under the lock, which is released before the property list
        // is read, so file access does not hold up other threads.
        std::lock_guard lock(mutex_);
        server = isZorvoServer_;
        vnc = isZorvoVNC_;
        mac = isMac_;
    }
    if (!server && !vnc) return;
    const ProfileLaunch launch =
        ProfileLaunch::forProfile(readPlist(appsFolder() / profileName / "trackpad.plist"), server, vnc, mac);
    // The length counts UTF-16 units, as sendString puts them on the wire, so a character beyond
    // the Basic Multilingual Plane counts twice. The test comes before onProfile_ is changed, so a
    // refused launch leaves the flag alone.
    if (launch.kind == ProfileLaunch::Kind::ZorvoString &&
        platform::utf8ToUtf16(launch.text).size() > ProfileLaunch::kMaxStringUnits) {
        return;
    }
    if (launch.onProfile) {
        std::lock_guard lock(mutex_);
        onProfile_ = *launch.onProfile;
    }
    sendLaunch(launch);
}

void VncConnection::sendUrl(const std::string& url) {
    if (url.empty()) return;
    bool server, vnc;
    {
        std::lock_guard lock(mutex_);
        server = isZorvoServer_;
        vnc = isZorvoVNC_;
    }
    ProfileLaunch launch;
    if (server) {
        // The companion server gets the address in the name field of an appLaunch line. Unlike
        // sendProfile, this method leaves onProfile_ unchanged on both routes.
        launch.kind = ProfileLaunch::Kind::AppLaunchName;
    } else if (vnc) {
        if (platform::utf8ToUtf16(url).size() > ProfileLaunch::kMaxStringUnits) return;
        launch.kind = ProfileLaunch::Kind::ZorvoString;
    } else {
        return;
    }
    launch.text = url;
    sendLaunch(launch);
}

platform::URLRequest VncConnection::httpRequestForMacro(const std::string& text) const {
    const std::string address = ipAddress();
    const auto blank = text.find(' ');
    platform::URLRequest request;
    // Without a blank, `blank` is npos and the whole text becomes the URL; a blank ends the URL
    // and makes the request a POST.
    request.url = text.substr(0, blank);
    // Each "localhost" in the URL is replaced, in its path as well, while the body stays as
    // written. With no known address the URL is left alone.
    if (!address.empty()) replaceAll(request.url, "localhost", address);
    if (blank != std::string::npos) {
        request.httpMethod = "POST";
        request.httpBody.assign(text.begin() + static_cast<std::ptrdiff_t>(blank), text.end());
    }
    return request;
}

void VncConnection::processHttpURL(const std::string& text) {
    // The outcome of a macro's request is of no interest to anyone.
    platform::sendAsynchronousRequestSuccessBlockFailureBlock(
        httpRequestForMacro(text), [](const Data&, const platform::URLResponse&) {},
        [](const Data&, const platform::Error&) {});
}

}  // namespace zr

namespace zr {

// The launch's onProfile is not read here, so the caller has to apply it to onProfile_ before this
// call.
void VncConnection::sendLaunch(const ProfileLaunch& launch) {
    switch (launch.kind) {
        case ProfileLaunch::Kind::AppLaunchPath:
            sendCompanionLine(platform::Value::dictionary({{"id", "appLaunch"}, {"path", launch.text}}));
            return;
        case ProfileLaunch::Kind::AppLaunchName:
            sendCompanionLine(platform::Value::dictionary({{"id", "appLaunch"}, {"name", launch.text}}));
            return;
        case ProfileLaunch::Kind::ZorvoString:
            sendString(launch.text);
            return;
        case ProfileLaunch::Kind::None:
            return;
    }
}

}  // namespace zr
