// Screen speed: every screen the application registers (registerApplicationClasses) is made
// by its name, shown as the root of a navigation controller in a phone window on the headless
// device host (scale 2), and its first frame is drawn into a bitmap. The time per screen is
// from asking for the controller to holding the drawn frame: view loading, layout, the
// pictures it loads and the drawing. Each screen is shown kRounds times, a new controller
// each time; the first round also pays for loading the bundle's pictures and the fonts.
//
// Besides, the catalogue entry's detail opened on a hostile entry: a description of a megabyte,
// which the detail must cut to its box without laying the whole text out.
//
// Budget: one 60 Hz frame (16.7 ms) per screen, judged on the median of the rounds in
// processor time of the drawing thread (all the work is on it), which a busy machine does not
// stretch as it does the wall-clock time printed beside; the slowest screen is the figure.
//
//   build-bench/bench/bench_screens
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFigure.h"
#include "app/MyUIApplication.h"
#include "common/FakeAppServices.h"
#include "platform/Files.h"
#include "profiles/AppRepositoryDetailViewController.h"
#include "platform/RunLoop.h"
#include "ui/DeviceHost.h"
#include "ui/TextDrawing.h"
#include "ui/UIApplication.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"
#include "ui/ViewRendering.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr double kBudgetMs = 1000.0 / 60.0;

// The screens registerApplicationClasses() registers by name (the layouts of the screens and
// trackpad libraries); a name that no longer makes a controller stops the run.
const char* const kScreens[] = {"ConnectionListViewController", "ConnectionDetailViewController",
                                "TrackpadViewController", "KeyboardViewController"};

constexpr const char* kHugeDetail = "catalogue detail, 1 MB description";

std::shared_ptr<zr::ui::UIViewController> hugeDetail() {
    zr::CatalogueEntry entry;
    entry.app = "Giant Entry";
    entry.company = "Hostile Peer";
    // Made once, outside the time measured: the peer's text is there before the screen.
    static const std::string text = [] {
        const std::string words = "a profile whose description goes on and on, ";
        std::string t;
        while (t.size() < (1u << 20)) t += words;
        return t;
    }();
    entry.description = text;
    entry.notes = std::string(64 * 1024, 'n');
    auto detail = std::make_shared<zr::AppRepositoryDetailViewController>(zr::ui::UITableViewStyle::Plain);
    detail->setAppDetails(std::move(entry));
    return detail;
}

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    using namespace zr;
    const auto home = std::filesystem::temp_directory_path() / ("zr-bench-screens-" + std::to_string(::getpid()));
    platform::AppHome::setCurrent(platform::AppHome(home));
    (void)platform::AppHome::current().create();
    const auto documents = platform::AppHome::current().documents();
    std::filesystem::create_directories(documents / "Apps");

    auto host = std::make_shared<ui::HeadlessDeviceHost>();
    host->setScreenScale(2.0);
    ui::setDeviceHost(host);
    ui::installTextMeasurer();
    auto services = testing::FakeAppServices::install(documents.string());
    registerApplicationClasses();

    const ui::CGSize size = host->screenSize();
    auto window = std::make_shared<ui::UIWindow>(ui::CGRectMake(0, 0, size.width, size.height));
    window->makeKeyAndVisible();

    std::printf("%-32s %10s %10s %10s %12s   (ms of processor time; wall clock; %d rounds, scale 2, %.0fx%.0f)\n",
                "screen", "first", "median", "slowest", "wall median", kRounds, size.width, size.height);
    std::string slowestName;
    double slowestMedian = 0;
    int failures = 0;
    std::vector<const char*> screens(std::begin(kScreens), std::end(kScreens));
    screens.push_back(kHugeDetail);
    for (const char* name : screens) {
        std::vector<double> times, walls;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            const double cpuStart = threadCpuMs();
            auto controller = name == kHugeDetail ? hugeDetail() : ui::UIViewController::controllerNamed(name);
            if (!controller) {
                std::fprintf(stderr, "bench_screens: no controller is registered as %s\n", name);
                return 1;
            }
            auto nav = ui::UINavigationController::initWithRootViewController(controller);
            services->navigation = nav;
            window->setRootViewController(nav);
            auto frame = ui::renderViewToImage(*window, 2.0);
            const double ms = threadCpuMs() - cpuStart;
            walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!frame) {
                std::fprintf(stderr, "bench_screens: %s drew no frame\n", name);
                ++failures;
            }
            times.push_back(ms);
            window->setRootViewController(nullptr);
            services->navigation.reset();
            platform::RunLoop::main().drain();
        }
        const double m = median(times);
        std::printf("%-32s %10.2f %10.2f %10.2f %12.2f\n", name, times.front(), m,
                    *std::max_element(times.begin(), times.end()), median(walls));
        if (m > slowestMedian) {
            slowestMedian = m;
            slowestName = name;
        }
    }
    std::printf("\nslowest screen: %s, %.2f ms median of processor time (budget %.1f ms, one 60 Hz frame)\n",
                slowestName.c_str(), slowestMedian, kBudgetMs);
    zr::bench::printFigure("slowest screen's first frame, ms CPU (" + slowestName + ")", slowestMedian, 0, 0,
                           "<= 16.7 ms", slowestMedian <= kBudgetMs);

    window->setRootViewController(nullptr);
    window.reset();
    platform::RunLoop::main().drain();
    ui::UIApplication::sharedApplication().setDelegate({});
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return failures == 0 ? 0 : 1;
}
