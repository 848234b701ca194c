/*
 * Reads a scenario twice over: first for the lines that set things up before the application
 * starts, then to play it line by line against the running one. Playing a line means trimming it,
 * putting in the ${...} values, performing it and looking whether the main loop has ended, before
 * a failure is reported. Waits, conditions, pictures and relaunches are dispatched here; other
 * verbs go on to act(). Time is shared state: time_ moves on as frames are played, the run loop is
 * held at it, and gestures measure their touches from the start that fingersDown() notes, so that
 * call must come before fingersAt().
 */
#include "Scenario.h"

#include <cstdio>
#include <fstream>
#include <tuple>

#include "ScenarioLine.h"
#include "Simulator.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/UIWindow.h"

namespace zr::sim {

namespace {

constexpr double kDefaultWaitSeconds = 10.0;

// The line without blanks around it; "" for a blank line or a comment.
std::string meaningful(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

bool isPreludeVerb(const std::string& verb) {
    return verb == "seed" || verb == "setting" || verb == "unsaved" || verb == "away" || verb == "info";
}

// Takes a prelude line into `prelude`; "" when it is a sound one, else why not.
std::string preludeLine(const ScenarioLine& line, const std::filesystem::path& folder, ScenarioPrelude& prelude) {
    if (line[0] == "seed" && line.size() >= 2) {
        // One quoted argument is taken without its quotes; otherwise the rest of the line is the
        // folder, so a name with blanks needs none.
        std::filesystem::path dir(line.quoted(1) && line.size() == 2 ? line[1] : line.restAfter(1));
        prelude.seeds.push_back(dir.is_absolute() ? dir : folder / dir);
        return {};
    }
    if (line[0] == "setting" && line.size() >= 3) {
        prelude.settings.emplace_back(line[1], line.restAfter(2));
        return {};
    }
    if (line[0] == "unsaved" && line[1] == "computer" && line.size() == 2) {
        prelude.unsavedComputer = true;
        return {};
    }
    if (line[0] == "away" && line.size() == 2 && line.number(1) && *line.number(1) >= 0) {
        prelude.awayHours = *line.number(1);
        return {};
    }
    if (line[0] == "info" && line.size() >= 3) {
        prelude.infoKeys.emplace_back(line[1], line.restAfter(2));
        return {};
    }
    return "before launch: seed DIR, setting KEY VALUE, info KEY VALUE, unsaved computer or away HOURS";
}

}  // namespace

std::optional<ScenarioPrelude> readScenarioPrelude(const std::filesystem::path& file, std::string& problem) {
    std::ifstream in(file);
    if (!in) {
        problem = "cannot read " + file.string();
        return std::nullopt;
    }
    ScenarioPrelude prelude;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        text = meaningful(text);
        if (text.empty()) continue;
        const ScenarioLine line(text);
        // The first other verb ends the prelude. Prelude verbs further down are not collected here
        // and fail when their line is played.
        if (!isPreludeVerb(line[0])) break;
        const std::string why = preludeLine(line, std::filesystem::absolute(file).parent_path(), prelude);
        if (!why.empty()) {
            problem = file.string() + ":" + std::to_string(number) + ": " + text + "\n  " + why;
            return std::nullopt;
        }
    }
    return prelude;
}

ScenarioRunner::ScenarioRunner(SimulatorHost& host, ui::UIApplication& app) : host_(host), app_(app) {}

int ScenarioRunner::runFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "scenario: cannot read %s\n", file.c_str());
        return 2;
    }
    folder_ = std::filesystem::absolute(file).parent_path();
    return run(in, file.string());
}

int ScenarioRunner::run(std::istream& in, const std::string& name) {
    // The scenario's time (see playUntil) starts now; whatever ends the run, the application's
    // time is the clock's again for its quit.
    time_ = platform::Clock::current().now();
    platform::RunLoop::main().holdTimeAt(time_);
    // A destructor does the release because the run returns from several places: an ended
    // application, a failed line, the end of the file.
    struct ReleaseTime {
        ~ReleaseTime() { platform::RunLoop::main().releaseTime(); }
    } releaseTime;
    if (!host_.options().desktopDisplay.empty()) lastPointer_ = desktopPointer(host_.options().desktopDisplay);
    // Started again by a `relaunch` line: the lines before it have been played.
    const int resumeAfter = host_.options().scenarioResumeAfter;
    // The prelude was taken before the first start. The count of key lines already seen is carried
    // over, so presses logged before the relaunch but not yet looked at are not skipped as another
    // run's.
    if (resumeAfter > 0) {
        launched_ = true;
        keyLinesSeen_ = host_.options().scenarioKeyLinesSeen;
    } else {
        skipEarlierDesktopKeys();
    }
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        text = meaningful(text);
        // Skipped lines are still counted, so messages keep the file's own numbers: with
        // resumeAfter 12 the first line that can play is 13.
        if (text.empty() || number <= resumeAfter) continue;
        std::printf("scenario %s:%d: %s\n", name.c_str(), number, text.c_str());
        std::fflush(stdout);
        line_ = number;
        std::string failure;
        if (auto expanded = expand(text, failure)) failure = perform(ScenarioLine(*expanded));
        // The application ends here: a relaunch, or a signal that quits it.
        if (host_.mainLoopEnded()) {
            if (!host_.relaunch()) std::printf("scenario %s:%d: the application was quit\n", name.c_str(), number);
            // The host's code decides here, ahead of the failure check below: a line cut short by
            // the end of the application does not count as failed.
            return host_.endCode();
        }
        host_.turnForVisibleScreen();
        if (!failure.empty()) {
            std::fprintf(stderr, "scenario %s:%d: FAILED: %s\n  %s\n", name.c_str(), number, text.c_str(),
                         failure.c_str());
            const auto picture = picturePath("failure-line-" + std::to_string(number) + ".png");
            if (host_.savePhonePicture(picture).empty()) {
                std::fprintf(stderr, "  the phone at the failure: %s\n", picture.c_str());
            }
            return 1;
        }
    }
    std::printf("scenario %s: passed\n", name.c_str());
    return 0;
}

std::optional<std::string> ScenarioRunner::expand(const std::string& line, std::string& problem) const {
    const auto& o = host_.options();
    constexpr const char* kNoComputer = "no computer was given (--computer, --password-file)";
    const std::tuple<const char*, const std::string*, const char*> names[] = {
        {"${host}", &o.computerHost, kNoComputer},
        {"${port}", &o.computerPort, kNoComputer},
        {"${password}", &o.computerPassword, kNoComputer},
        {"${web}", &o.webSite, "no web site was given (--web-site)"}};
    std::string out = line;
    for (const auto& [name, value, missing] : names) {
        // The search goes on behind the value just put in, so a value that itself holds the same
        // ${...} is not expanded again and the loop ends.
        for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at + value->size())) {
            if (value->empty()) {
                problem = std::string(name) + ": " + missing;
                return std::nullopt;
            }
            out.replace(at, std::string(name).size(), *value);
        }
    }
    return out;
}

std::filesystem::path ScenarioRunner::picturePath(const std::string& name) const {
    std::filesystem::path path(name);
    if (path.is_relative() && !host_.options().pictures.empty()) path = host_.options().pictures / path;
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return path;
}

void ScenarioRunner::pump(double seconds) {
    if (seconds > 0) {
        const platform::MonoNanos from = time_;
        // Both starts are taken now, so time lost before this wait is not made up by shortening
        // it.
        playUntil(from + platform::nanosFromSeconds(seconds), from, platform::Clock::current().now());
        return;
    }
    // What the last line set off, at the moment it ended.
    auto& loop = platform::RunLoop::main();
    loop.holdTimeAt(time_);
    loop.runUntilDate(platform::Clock::current().now());
}

void ScenarioRunner::playUntil(platform::MonoNanos until, platform::MonoNanos from, platform::MonoNanos clockFrom) {
    auto& loop = platform::RunLoop::main();
    // A frame at a time, also when late: a timer that repeats (a list scrolling under a finger
    // at its edge, a held key repeating) fires as often as the time played asks.
    constexpr platform::MonoNanos kFrame = 10'000'000;
    while (time_ < until && !host_.mainLoopEnded()) {
        // The last frame is cut to fit: 25 ms play as 10, 10 and 5.
        time_ = std::min(until, time_ + kFrame);
        // Held first, so timers that run in this frame see its time. The deadline below is counted
        // from the start, not from the frame before: a frame that ends 30 ms late finds the next
        // deadlines already past, and the frames catch up without waiting.
        loop.holdTimeAt(time_);
        // Never sooner than the clock lets that much time pass.
        loop.runUntilDate(clockFrom + (time_ - from));
    }
}

double ScenarioRunner::fingersDown() {
    // The start is noted on both clocks, as playUntil() needs the pair to pace the touches that
    // follow.
    fingersFrom_ = time_;
    fingersClockFrom_ = platform::Clock::current().now();
    return platform::secondsFromNanos(time_);
}

double ScenarioRunner::fingersAt(double offset) {
    // Offsets count from the first touch, not from the last one, so lateness does not add up over
    // a gesture. An offset already reached plays nothing: a second fingersAt(0.5) returns the same
    // moment.
    playUntil(fingersFrom_ + platform::nanosFromSeconds(offset), fingersFrom_, fingersClockFrom_);
    return platform::secondsFromNanos(time_);
}

std::string ScenarioRunner::perform(const ScenarioLine& line) {
    const std::string& verb = line[0];
    const auto args = [&](std::size_t count) { return line.size() == count + 1; };

    // Until the first line with another verb, prelude lines count as held, having been read by
    // readScenarioPrelude(). From then on they reach act(), which refuses them.
    if (!launched_) {
        if (isPreludeVerb(verb)) {
            std::printf("  (taken before launch)\n");
            return {};
        }
        launched_ = true;
    }
    if (verb == "relaunch" && args(0)) {
        // This just asks for it: run() sees the ended main loop after this line and returns. The
        // line number and key count let the next start go on behind this line.
        host_.requestRelaunch({line_, keyLinesSeen_});
        return {};
    }
    if (verb == "launch" && args(0)) {
        return ui::UIWindow::keyWindow() ? "" : "the application did not launch (no window)";
    }
    if (verb == "wait" && args(1) && line.number(1) && *line.number(1) >= 0) {
        pump(*line.number(1));
        return {};
    }
    if (verb == "wait-until" && line.size() >= 2) {
        std::string text = line.restAfter(1);
        double within = kDefaultWaitSeconds;
        // Four words at least: the verb, some condition, "within" and a number. The cut is at the
        // last "within", so in wait-until text "within" within 5 the condition keeps its own word
        // and the limit is 5.
        if (line.size() >= 4 && line[line.size() - 2] == "within" && line.number(line.size() - 1)) {
            within = *line.number(line.size() - 1);
            text = text.substr(0, text.rfind("within"));
        }
        return condition(text, within);
    }
    if (verb == "expect" && line.size() >= 2) return condition(line.restAfter(1), -1);
    if (verb == "screenshot" && args(2) && line[1] == "phone") {
        const auto path = picturePath(line[2]);
        const auto failure = host_.savePhonePicture(path);
        if (failure.empty()) std::printf("  phone picture: %s\n", path.c_str());
        return failure;
    }
    if (verb == "screenshot" && args(2) && line[1] == "desktop") {
        if (host_.options().desktopDisplay.empty()) {
            std::printf("  (no picture: no desktop display to look at)\n");
            return {};
        }
        const auto path = picturePath(line[2]);
        const auto failure = saveDesktopPicture(host_.options().desktopDisplay, path);
        if (failure.empty()) std::printf("  desktop picture: %s\n", path.c_str());
        return failure;
    }
    return act(line);
}

}  // namespace zr::sim
