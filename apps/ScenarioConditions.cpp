// The scenario language's conditions, for "expect" and "wait-until": what the phone shows,
// the application's state (connection, settings, files), and what reached the desktop.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "Scenario.h"
#include "ScenarioLine.h"
#include "SettingText.h"
#include "Simulator.h"
#include "core/SettingsManager.h"
#include "platform/Files.h"
#include "screens/AppServices.h"
#include "ui/UIAlertView.h"
#include "ui/UIControl.h"
#include "ui/UISwitch.h"
#include "ui/UIWindow.h"
#include "ui/ViewFinder.h"

namespace zr::sim {

namespace {

using Check = std::function<std::string()>;

// Null when the application has no shared services; the connected and disconnected conditions test
// the pointer first, so an application without services counts as disconnected.
std::shared_ptr<RemoteConnection> connection() {
    auto services = AppServices::shared();
    return services ? services->conn() : nullptr;
}

std::string quote(const std::string& text) { return "\"" + text + "\""; }

// A file that cannot be read gives the same empty string as an empty file. For the desktop logs
// this simply means that nothing has arrived yet, and the condition goes on waiting.
std::string fileText(const std::filesystem::path& path) {
    auto content = platform::readFile(path);
    return content.ok() ? std::string(content->begin(), content->end()) : std::string();
}

// A check on the phone's screen, given the key window.
Check onScreen(std::function<std::string(ui::UIWindow&)> check) {
    // The key window is fetched on every call and not when the condition is parsed, because the
    // check is polled while windows come and go. Without a window even a negative condition such
    // as "no text" fails.
    return [check = std::move(check)]() -> std::string {
        auto window = ui::UIWindow::keyWindow();
        return window ? check(*window) : "no window";
    };
}

// "PATH exists|missing", "PATH contains|lacks "T"" or "PATH contains "T" before "U"": the path
// may hold blanks, and may be quoted.
Check fileCheck(const ScenarioLine& line, std::string& problem) {
    std::string path, verb, wanted, later;
    // The unsplit text from the path on, needed because a path with blanks is spread over several
    // words and its own spacing must survive.
    const std::string rest = line.restAfter(1);
    const std::size_t n = line.size();
    // The forms are recognised from the end of the line, since the number of words in the path is
    // not known. A quoted "exists" or "missing" is not taken as the verb.
    if (n >= 3 && (line[n - 1] == "exists" || line[n - 1] == "missing") && !line.quoted(n - 1)) {
        verb = line[n - 1];
        // One quoted word is the path as it stands; otherwise the path is what precedes the last
        // occurrence of the verb. For "file My Files/a.txt exists" the verb is found at offset 15,
        // leaving "My Files/a.txt " with a blank that is trimmed below.
        path = line.quoted(1) && n == 3 ? line[1] : rest.substr(0, rest.rfind(verb));
    } else if (n >= 6 && line[n - 4] == "contains" && line.quoted(n - 3) && line[n - 2] == "before" &&
               line.quoted(n - 1)) {
        // "before" is this function's own mark for the two-text form, telling the check to look
        // for the second text as well.
        verb = "before";
        wanted = line[n - 3];
        later = line[n - 1];
        path = line.quoted(1) && n == 6 ? line[1] : rest.substr(0, rest.rfind(" contains"));
    } else if (n >= 4 && (line[n - 2] == "contains" || line[n - 2] == "lacks") && line.quoted(n - 1)) {
        verb = line[n - 2];
        wanted = line[n - 1];
        path = line.quoted(1) && n == 4 ? line[1] : rest.substr(0, rest.rfind(" " + verb));
    } else {
        problem = "expected: file PATH exists | file PATH missing | file PATH contains \"TEXT\" | file PATH lacks "
                  "\"TEXT\" | file PATH contains \"TEXT\" before \"OTHER\"";
        return {};
    }
    // If the path is nothing but blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // the whole string is erased and the empty test below refuses it.
    path.erase(path.find_last_not_of(" \t") + 1);
    // Normalising first brings any climb out of the home to the front, so looking at the first
    // component is enough: "docs/../../x" becomes "../x" and is refused, while "docs/../x" becomes
    // "x" and is accepted.
    const std::filesystem::path relative = std::filesystem::path(path).lexically_normal();
    // The empty test must come first, because an empty path has no first component to dereference.
    if (path.empty() || relative.is_absolute() || *relative.begin() == "..") {
        problem = "the file must lie in the application's home: " + path;
        return {};
    }
    const auto full = platform::AppHome::current().root() / relative;
    // Everything is captured by value, since the check runs after this function's locals are gone.
    // The file itself is looked at afresh on each call, so a file written while the condition
    // waits is noticed.
    return [full, path, verb, wanted, later]() -> std::string {
        // With an error code exists() does not throw; a path that cannot be examined counts as not
        // existing.
        std::error_code ec;
        const bool exists = std::filesystem::exists(full, ec);
        if (verb == "exists") return exists ? "" : path + " does not exist";
        if (verb == "missing") return exists ? path + " exists" : "";
        // From here on the file has to be there, for "lacks" too: an absent file does not pass as
        // one that lacks the text.
        if (!exists) return path + " does not exist";
        const std::string text = fileText(full);
        const auto at = text.find(wanted);
        if (verb == "lacks") return at == std::string::npos ? "" : path + " contains " + quote(wanted);
        if (at == std::string::npos) return path + " does not contain " + quote(wanted);
        // The search starts behind the first match, so overlapping texts do not count: in "abc",
        // "ab" is not before "bc". Taking the first match is enough, as it leaves the longest
        // remainder to search.
        if (verb == "before" && text.find(later, at + wanted.size()) == std::string::npos)
            return path + " has no " + quote(later) + " after " + quote(wanted);
        return {};
    };
}

}  // namespace

// Moves the mark past all entries now in the key log, so that desktopKey() answers only for later
// presses. With 5 lines in the log the mark becomes 5, and entries 0 to 4 are passed over.
void ScenarioRunner::skipEarlierDesktopKeys() {
    if (host_.options().desktopKeys.empty()) return;
    std::istringstream log(fileText(host_.options().desktopKeys));
    std::size_t lines = 0;
    for (std::string entry; std::getline(log, entry);) ++lines;
    keyLinesSeen_ = lines;
}

// Looks for the first press of the key at or after the mark and, when found, uses up the log
// through that entry. Two expectations of the same key therefore need two presses, and keys must
// be expected in the order they were pressed; other keys in between are skipped. A miss leaves the
// mark alone, so the call can be repeated while waiting.
std::string ScenarioRunner::desktopKey(const std::string& name) {
    const auto sym = desktopKeysym(name);
    if (!sym) return "unknown keysym \"" + name + "\"";
    char wanted[32];
    // The keysym is padded to at least four lower-case hex digits, so 0x61 gives "key down
    // 0x0061". The log line must equal this text entirely, so a change in the log's format has to
    // be made here too.
    std::snprintf(wanted, sizeof wanted, "key down 0x%04lx", *sym);
    std::istringstream log(fileText(host_.options().desktopKeys));
    std::size_t number = 0;
    for (std::string entry; std::getline(log, entry); ++number) {
        if (number >= keyLinesSeen_ && entry == wanted) {
            // The mark is the number of entries used up, hence one more than the index: a match at
            // entry 5 sets it to 6.
            keyLinesSeen_ = number + 1;
            return {};
        }
    }
    return "no " + name + " was pressed on the computer";
}

// Returns an empty string when the condition holds and otherwise the reason it does not. The text
// is first turned into a check, which the loop at the end repeats until it passes or the time is
// up; malformed conditions return before that loop, without waiting. A negative "within" asks for
// the default time.
std::string ScenarioRunner::condition(const std::string& text, double within) {
    const ScenarioLine w(text);
    if (w.size() == 0) return "no condition";
    const auto& desktop = host_.options().desktopDisplay;
    const auto quoted = [&](std::size_t i) { return w.quoted(i); };
    Check check;
    std::string problem;
    if (w[0] == "screen" && w.size() == 2) {
        // Capturing by reference is enough here, because the check is only called before this
        // function returns.
        check = [&]() -> std::string {
            const auto name = visibleScreenName();
            return name == w[1] ? "" : "the screen is " + (name.empty() ? std::string("none") : name);
        };
    } else if ((w[0] == "connected" || w[0] == "disconnected") && w.size() == 1) {
        const bool want = w[0] == "connected";
        check = [want]() -> std::string {
            auto conn = connection();
            const bool is = conn && conn->isConnected();
            if (is != want) return is ? "the application is connected" : "the application is not connected";
            // The connection is up a moment before the main thread takes the news and puts its
            // "Reconnecting to ..." spinner away; a person waits for the spinner to go, and so
            // does a scenario, or its next tap lands on the spinner on a busy machine.
            if (auto panel = want ? ui::topPanel() : nullptr) {
                for (const auto& s : ui::panelTexts(*panel)) {
                    if (s.starts_with("Reconnecting to ") || s.starts_with("Connecting to "))
                        return "the application is connected but still shows " + quote(s);
                }
            }
            return "";
        };
    } else if (w[0] == "text" && w.size() == 2 && quoted(1)) {
        check = onScreen([t = w[1]](ui::UIWindow& window) -> std::string {
            if (ui::containsVisibleText(window, t)) return {};
            return "no text " + quote(t) + " shows; visible: " + ui::describeVisibleTexts(window);
        });
    } else if (w[0] == "no" && w[1] == "text" && w.size() == 3 && quoted(2)) {
        check = onScreen([t = w[2]](ui::UIWindow& window) -> std::string {
            return ui::containsVisibleText(window, t) ? quote(t) + " shows" : "";
        });
    } else if (w[0] == "title" && w.size() == 2 && quoted(1)) {
        check = onScreen([t = w[1]](ui::UIWindow& window) -> std::string {
            const auto title = ui::navigationTitle(window);
            // The title must be equal to the wanted text, whereas the alert condition accepts the
            // text as a part of any line in the panel.
            return title == t ? "" : "the title is " + quote(title);
        });
    } else if (w[0] == "alert" && w.size() == 2 && quoted(1)) {
        check = [t = w[1]]() -> std::string {
            auto panel = ui::topPanel();
            if (!panel) return "no alert or sheet shows";
            std::string shown;
            for (const auto& s : ui::panelTexts(*panel)) {
                if (s.find(t) != std::string::npos) return {};
                // Collects the texts that did not match, so the failure can tell what the panel
                // showed instead.
                shown += (shown.empty() ? "" : ", ") + quote(s);
            }
            return "the alert shows " + shown;
        };
    } else if (w[0] == "no" && w.size() == 2 && w[1] == "alert") {
        check = []() -> std::string {
            auto panel = ui::topPanel();
            if (!panel) return {};
            std::string shown;
            for (const auto& s : ui::panelTexts(*panel)) shown += (shown.empty() ? "" : ", ") + quote(s);
            return "an alert shows " + shown;
        };
    } else if (w[0] == "row" && quoted(1) && (w.size() == 2 || (w.size() == 3 && w[2] == "checked"))) {
        check = onScreen([t = w[1], checked = w.size() == 3](ui::UIWindow& window) -> std::string {
            const auto row = ui::findRow(window, t);
            if (!row) return row.error;
            return !checked || row->checked() ? "" : "the row " + quote(t) + " is not checked";
        });
    } else if (w[0] == "switch" && w.size() == 3 && quoted(1) && (w[2] == "on" || w[2] == "off")) {
        check = onScreen([label = w[1], on = w[2] == "on"](ui::UIWindow& window) -> std::string {
            const auto found = ui::findControlByCaption<ui::UISwitch>(window, label, "switch");
            if (!found) return found.error;
            // The message is reached only when the state differs from the wanted one, so naming
            // the opposite of "on" names the actual state.
            return (*found)->isOn() == on ? "" : "the switch " + quote(label) + " is " + (on ? "off" : "on");
        });
    } else if (w[0] == "button" && w.size() == 3 && quoted(1) && (w[2] == "lit" || w[2] == "unlit")) {
        check = onScreen([t = w[1], lit = w[2] == "lit"](ui::UIWindow& window) -> std::string {
            const auto found = ui::findText(window, t);
            if (!found) return found.error;
            // The control that shows the text (a title is a label inside its button).
            auto view = found->view;
            while (view && !dynamic_cast<ui::UIControl*>(view.get())) view = view->superview();
            // The climb through the superviews ends at a control or at null. Past this test the
            // view is known to be a UIControl, which is what permits the static_cast below.
            if (!view) return quote(t) + " is not a button";
            const bool is = static_cast<ui::UIControl&>(*view).isSelected();
            return is == lit ? "" : "the button " + quote(t) + " is " + (is ? "lit" : "unlit");
        });
    } else if (w[0] == "button" && w.size() == 3 && quoted(1) && (w[2] == "enabled" || w[2] == "disabled")) {
        check = onScreen([t = w[1], enabled = w[2] == "enabled"](ui::UIWindow& window) -> std::string {
            // The control that shows the text, whether it takes a tap or not.
            std::shared_ptr<ui::UIView> control;
            for (const auto& shown : ui::visibleTexts(window)) {
                if (shown.text != t) continue;
                auto view = shown.view;
                while (view && !dynamic_cast<ui::UIControl*>(view.get())) view = view->superview();
                // Text outside any control is passed over, and if several controls show the same
                // text the last one found is judged.
                if (view) control = view;
            }
            if (!control) return "no button shows " + quote(t) + "; visible: " + ui::describeVisibleTexts(window);
            const bool is = static_cast<ui::UIControl&>(*control).isEnabled();
            return is == enabled ? "" : "the button " + quote(t) + " is " + (is ? "enabled" : "disabled");
        });
    } else if (w[0] == "setting" && w.size() >= 3) {
        check = [key = w[1], value = w.restAfter(2)]() -> std::string {
            // The services are looked up on each try, so a condition may begin waiting before the
            // settings exist.
            auto services = AppServices::shared();
            if (!services || !services->settings()) return "the application has no settings";
            const auto is = services->settings()->getValueForSetting(key);
            return settingMatchesText(is, value) ? "" : "the setting " + key + " is " + is.description();
        };
    } else if (w[0] == "file" && w.size() >= 3) {
        check = fileCheck(w, problem);
        // An empty check means that the line was malformed, and the reason is in "problem".
        if (!check) return problem;
    } else if (w.size() == 3 && w[0] == "desktop" && w[1] == "key") {
        // Tested before anything is waited for, so a mistyped key name fails at once and even when
        // there is no log.
        if (!desktopKeysym(w[2])) return "unknown keysym \"" + w[2] + "\"";
        if (host_.options().desktopKeys.empty()) {
            std::printf("  (not checked: no log of the desktop's keys to look at)\n");
            return {};
        }
        check = [this, name = w[2]] { return desktopKey(name); };
    } else if (w.size() == 4 && w[0] == "desktop" && w[1] == "no" && w[2] == "key") {
        if (!desktopKeysym(w[3])) return "unknown keysym \"" + w[3] + "\"";
        if (host_.options().desktopKeys.empty()) {
            std::printf("  (not checked: no log of the desktop's keys to look at)\n");
            return {};
        }
        // An absence holds only once whatever was sent has had its time to arrive.
        pump(within < 0 ? kDesktopAbsenceSeconds : within);
        const std::size_t seen = keyLinesSeen_;
        const bool pressed = desktopKey(w[3]).empty();
        // desktopKey() moves the mark when it finds the key. Putting it back keeps this a mere
        // look: with the mark at 4 and a press at entry 6, the mark goes to 7 and back to 4, so a
        // later "desktop key" can still find that press.
        keyLinesSeen_ = seen;
        return pressed ? w[3] + " was pressed on the computer" : std::string();
    } else if (w.size() >= 2 && w[0] == "desktop" && w[1] == "pointer") {
        if (desktop.empty()) {
            // Another computer than one of ours: nothing to look at there; the line is noted.
            std::printf("  (not checked: no desktop display to look at)\n");
            return {};
        }
        std::optional<DesktopPoint> target;
        double tolerance = 2;
        // Nothing to read here: "target" stays empty, which makes the check compare with the last
        // noted position instead.
        if (w.size() == 3 && w[2] == "moved") {
        } else if ((w.size() == 4 || w.size() == 5) && w.number(2) && w.number(3)) {
            target = DesktopPoint{static_cast<int>(*w.number(2)), static_cast<int>(*w.number(3))};
            if (w.size() == 5) tolerance = w.number(4).value_or(tolerance);
        } else {
            return "expected: desktop pointer moved | desktop pointer X Y [TOLERANCE]";
        }
        check = [this, &desktop, target, tolerance]() -> std::string {
            const auto now = desktopPointer(desktop);
            if (!now) return "cannot open the desktop's display " + desktop;
            const std::string where = std::to_string(now->x) + "," + std::to_string(now->y);
            if (target) {
                // The tolerance applies to each axis by itself and includes its limit. With the
                // target 100,50 and the default of 2, a pointer at 102,48 passes and one at 103,50
                // does not.
                if (std::abs(now->x - target->x) <= tolerance && std::abs(now->y - target->y) <= tolerance) {
                    // A position that was confirmed becomes the starting point for a later
                    // "desktop pointer moved".
                    lastPointer_ = now;
                    return "";
                }
                return "the desktop pointer is at " + where;
            }
            // If no position has been noted yet, any position that can be read counts as moved. A
            // failed try does not update the note, so all tries of one wait compare with the same
            // position.
            if (now != lastPointer_) {
                lastPointer_ = now;
                return "";
            }
            return "the desktop pointer stayed at " + where;
        };
    } else if (w.size() >= 3 && w[0] == "desktop" && w[1] == "text") {
        const std::string wanted = w.restAfter(2);
        const auto& log = host_.options().desktopLog;
        if (log.empty()) {
            std::printf("  (not checked: no desktop program log to look at)\n");
            return {};
        }
        check = [wanted, &log]() -> std::string {
            // The whole log is searched each time and no mark is kept, so text received before
            // this condition began also satisfies it.
            return fileText(log).find(wanted) != std::string::npos
                       ? ""
                       : "the desktop program has not received \"" + wanted + "\"";
        };
    } else {
        std::string why = "unknown condition \"" + text + "\"";
        if (!w.problem().empty()) why += " (" + w.problem() + ")";
        return why;
    }
    const bool isDesktop = w[0] == "desktop";
    // The desktop shows what arrives a moment later than the application sent it (a busy
    // machine can take seconds between the application, the computer's X server and its
    // observer): it is waited for.
    if (within < 0) within = isDesktop ? kArrivalSeconds : 0;
    // On the scenario's time: as long as the application had, however late the machine plays it.
    const platform::MonoNanos until = time_ + platform::nanosFromSeconds(within);
    for (;;) {
        // The check comes before the time test, so it runs at least once even with no time to
        // wait, and once more after the last pump. Checks that change state, such as desktopKey(),
        // do so only on success, which ends the loop. When the main loop has ended the latest
        // failure is returned without further waiting.
        const std::string failure = check();
        if (failure.empty() || time_ >= until || host_.mainLoopEnded()) return failure;
        pump(0.02);
    }
}

}  // namespace zr::sim
