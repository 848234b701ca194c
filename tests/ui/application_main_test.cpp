// The program's host: UIApplicationMain with the program's own application
// class and delegate, the device host, the main bundle with imageNamed, the
// call centre's events and host-keyboard input.
#include <gtest/gtest.h>

#include <thread>

#include "image_fixtures.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "ui/CTCallCenter.h"
#include "ui/DeviceHost.h"
#include "ui/UIApplicationMain.h"
#include "ui/TextDrawing.h"
#include "ui/UIImage.h"
#include "ui/UITextField.h"
#include "UiTestSupport.h"

namespace zr::ui {
namespace {

using testing::Colour;
using testing::TempDir;

// Adds nothing to its base. Its type alone lets the tests tell, by dynamic_cast, that the
// registered class was created and not a plain UIApplication.
class MyTestApplication : public UIApplication {};

// Writes each life-cycle call into a log shared with the test. The log is held by shared_ptr
// because the destructor adds an entry too, and the test reads it after the delegate has gone.
class RecordingDelegate : public UIApplicationDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    ~RecordingDelegate() override { log_->push_back("gone"); }
    bool applicationDidFinishLaunchingWithOptions(UIApplication& app, const platform::Value&) override {
        // Puts the kind of application into the entry, so one comparison of the log checks both
        // the launch and the class; "?" would mean the wrong class.
        log_->push_back(std::string("launch ") + (dynamic_cast<MyTestApplication*>(&app) ? "MyTestApplication" : "?"));
        return true;
    }
    void applicationDidEnterBackground(UIApplication&) override { log_->push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { log_->push_back("foreground"); }
    void applicationWillTerminate(UIApplication&) override { log_->push_back("terminate"); }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

// A host that plays the device's side: the user leaves the program and comes back, then quits.
class ScriptedHost : public HeadlessDeviceHost {
public:
    // Takes the place of the endless loop and returns at once, so UIApplicationMain can be called
    // from a test. Its 7 becomes the exit code. It sends the program to the background only once;
    // the second "background" in the expected log comes after this returns, on the way to
    // "terminate".
    int runMainLoop(UIApplication& app) override {
        sawShared = &UIApplication::sharedApplication() == &app;
        app.simulateEnterBackground();
        app.simulateEnterForeground();
        return 7;
    }
    bool sawShared = false;
};

// The application, the class registry, the image cache, the main bundle and the text measurer are
// shared by the whole process. The fixture resets the first three before each test as well as
// after it, so the order of the tests does not matter.
class ApplicationMainTest : public ::testing::Test {
protected:
    ApplicationMainTest() {
        UIApplication::resetForTesting();
        resetApplicationRegistryForTesting();
        UIImage::clearImageCache();
    }
    ~ApplicationMainTest() override {
        UIApplication::resetForTesting();
        resetApplicationRegistryForTesting();
        UIImage::clearImageCache();
        // Points away from any temporary bundle. BundleTest's folder is already deleted when this
        // runs, because a derived class's members go before the base destructor.
        platform::Bundle::setMainBundlePath(ZR_SOURCE_DIR "/no-bundle");
        setTextMeasurer({});  // UIApplicationMain installed the real one
    }
    platform::ScopedVirtualClock clock;
};

TEST_F(ApplicationMainTest, RunsTheProgramsOwnApplicationClassAndDelegateThroughTheHost) {
    auto log = std::make_shared<std::vector<std::string>>();
    registerApplicationClass("MyTestApplication", [] { return std::make_shared<MyTestApplication>(); });
    // Captures the log by value, so the factory shares ownership of it.
    registerApplicationDelegateClass("TestDelegate", [log] { return std::make_shared<RecordingDelegate>(log); });
    auto host = std::make_shared<ScriptedHost>();
    host->setScreenScale(2);
    // The host must be in place before UIApplicationMain runs, as the screen takes its scale of 2
    // from it.
    setDeviceHost(host);

    char arg0[] = "zorvo";
    // Shaped like what main receives: writable strings and a null at the end that the count of 1
    // leaves out.
    char* argv[] = {arg0, nullptr};
    int code = UIApplicationMain(1, argv, "MyTestApplication", "TestDelegate");

    EXPECT_EQ(code, 7);
    EXPECT_TRUE(host->sawShared);
    // The application object outlives the return, unlike its delegate, so it can still be asked
    // for its arguments here.
    EXPECT_NE(dynamic_cast<MyTestApplication*>(&UIApplication::sharedApplication()), nullptr);
    // The delegate, and the screens it holds, go after will-terminate and before the program
    // returns from main: a screen that saves as it goes still finds every service it reports to,
    // which the end of the process destroys.
    EXPECT_EQ(*log, (std::vector<std::string>{"launch MyTestApplication", "background", "foreground", "background",
                                                "terminate", "gone"}));
    EXPECT_EQ(UIApplication::sharedApplication().arguments(), std::vector<std::string>{"zorvo"});
    EXPECT_EQ(UIScreen::mainScreen().scale(), 2.0);
    EXPECT_EQ(UIApplication::sharedApplication().delegate(), nullptr);
}

TEST_F(ApplicationMainTest, UnknownClassNamesEndWithAnErrorCode) {
    EXPECT_EQ(UIApplicationMain(0, nullptr, "NoSuchApplication", ""), 1);
    // Registers the application class this time, so that the delegate's name is the only thing
    // left to fail on.
    registerApplicationClass("MyTestApplication", [] { return std::make_shared<MyTestApplication>(); });
    EXPECT_EQ(UIApplicationMain(0, nullptr, "MyTestApplication", "NoSuchDelegate"), 1);
}

TEST_F(ApplicationMainTest, WithoutADelegateClassTheMainNibOfTheInfoPlistMakesTheDelegate) {
    TempDir dir;
    // The way to the delegate: Info.plist names "MainWindow", the bundle path set below makes that
    // file the program's own, and the factory registered under the same name builds the delegate.
    ASSERT_TRUE(platform::writePropertyListFile(platform::Value::dictionary({{"NSMainNibFile", "MainWindow"}}),
                                                dir.file("Info.plist"))
                    .ok());
    platform::Bundle::setMainBundlePath(dir.path());
    auto log = std::make_shared<std::vector<std::string>>();
    registerApplicationClass("MyTestApplication", [] { return std::make_shared<MyTestApplication>(); });
    registerMainNib("MainWindow", [log] { return std::make_shared<RecordingDelegate>(log); });
    // A host whose main loop returns by itself, as nothing in this test would end a real one.
    setDeviceHost(std::make_shared<ScriptedHost>());
    UIApplicationMain(0, nullptr, "MyTestApplication", "");
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->front(), "launch MyTestApplication");
}

TEST_F(ApplicationMainTest, TheHeadlessHostRunsTheMainLoopUntilItIsEnded) {
    auto host = std::make_shared<HeadlessDeviceHost>();
    setDeviceHost(host);
    // Queued before the loop starts, since UIApplicationMain does not return until someone ends
    // it. The delay of 0 makes it due as soon as the loop runs, and the 3 comes back as the exit
    // code.
    platform::RunLoop::main().performAfterDelay(platform::Target(host), "quit", {}, 0, [host] { host->endMainLoop(3); });
    EXPECT_EQ(UIApplicationMain(0, nullptr, "", ""), 3);
    EXPECT_TRUE(UIApplication::sharedApplication().hasTerminated());
}

TEST_F(ApplicationMainTest, TheHostSeesStatusBarKeyboardAndOutsideURLs) {
    auto host = std::make_shared<HeadlessDeviceHost>();
    host->setIdiom(UIUserInterfaceIdiom::Pad);
    host->setOpenableURLPrefix("https:");
    setDeviceHost(host);
    // The screen size, the idiom and the keyboard height of 264 all follow from the Pad idiom set
    // on the host.
    EXPECT_EQ(UIScreen::mainScreen().bounds().size, CGSizeMake(768, 1024));
    EXPECT_EQ(UIDevice::currentDevice().userInterfaceIdiom(), UIUserInterfaceIdiom::Pad);
    EXPECT_EQ(UIWindow::keyboardSettings().height, 264);

    UIApplication& app = UIApplication::sharedApplication();
    app.setStatusBarHidden(true);
    EXPECT_TRUE(host->statusBarHidden());
    EXPECT_TRUE(app.openURL("https://example.org/"));
    EXPECT_FALSE(app.openURL("mailto:x@example.org"));
    // Counts both addresses: the host also notes the one it refused to open.
    EXPECT_EQ(host->openedURLs().size(), 2u);

    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 768, 1024));
    window->makeKeyAndVisible();
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 200, 31));
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(host->keyboardShowing());
    // The keyboard sits at the bottom edge: 1024 - 264 puts its top at 760, across the full width
    // of 768.
    EXPECT_EQ(host->keyboardFrame(), CGRectMake(0, 1024 - 264, 768, 264));
    field->resignFirstResponder();
    EXPECT_FALSE(host->keyboardShowing());
    // The settings are static and were changed by the Pad host, so they go back to their defaults
    // for later tests.
    UIWindow::keyboardSettings() = {};
}

// --- Main bundle and imageNamed ---

class BundleTest : public ApplicationMainTest {
protected:
    // Builds a small bundle on disk and makes it the main one. The images differ in size as well
    // as colour, so a test can tell by the pixel width which file was loaded.
    BundleTest() {
        auto info = platform::Value::dictionary({{"CFBundleVersion", "3.4"}, {"CFBundleIdentifier", "test.zorvo"}});
        // EXPECT and not ASSERT, because googletest's fatal asserts cannot be used in a
        // constructor.
        EXPECT_TRUE(platform::writePropertyListFile(info, dir.file("Info.plist")).ok());
        testing::writeFile(dir.file("pic.png"), testing::pngBytes(*testing::solidBitmap(10, 6, Colour{1, 0, 0})));
        testing::writeFile(dir.file("pic@2x.png"), testing::pngBytes(*testing::solidBitmap(20, 12, Colour{0, 0, 1})));
        // Has no plain twin on purpose, to test the fallback to the double-size file.
        testing::writeFile(dir.file("only@2x.png"), testing::pngBytes(*testing::solidBitmap(8, 8, Colour{0, 1, 0})));
        // Serves twice: as a subfolder for resource lookups, and as a bundle of its own that has
        // no Info.plist.
        std::filesystem::create_directory(dir.file("Apps"));
        testing::writeFile(dir.file("Apps/global.plist"), platform::Data{'x'});
        platform::Bundle::setMainBundlePath(dir.path());
    }
    TempDir dir;
};

TEST_F(BundleTest, FindsResourcesAndReadsTheInfoPlist) {
    auto& bundle = platform::Bundle::mainBundle();
    EXPECT_EQ(bundle.resourcePath(), dir.path());
    EXPECT_EQ(bundle.infoDictionary()["CFBundleVersion"].stringValue(), "3.4");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(), "test.zorvo");
    // The extension may come with or without its dot, or as part of the name. Names and folders
    // that lead out of the bundle find nothing, whether by ".." or by an absolute path.
    struct Row {
        const char *name, *ext, *dir;
        bool found;
    } rows[] = {
        {"pic", "png", "", true},       {"pic", ".png", "", true},    {"pic.png", "", "", true},
        {"pic", "jpg", "", false},      {"global", "plist", "Apps", true},
        {"../pic", "png", "", false},   {"global", "plist", "../", false}, {"/etc/passwd", "", "", false},
    };
    for (const Row& r : rows) {
        auto path = bundle.pathForResourceOfTypeInDirectory(r.name, r.ext, r.dir);
        EXPECT_EQ(path.has_value(), r.found) << r.name << " " << r.ext << " in '" << r.dir << "'";
    }
}

TEST_F(BundleTest, AMissingInfoPlistIsAnEmptyDictionary) {
    platform::Bundle::setMainBundlePath(dir.file("Apps"));
    EXPECT_TRUE(platform::Bundle::mainBundle().infoDictionary().isDictionary());
    // A key that is not there reads as a null value, so callers need no separate check for a
    // missing file.
    EXPECT_TRUE(platform::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").isNull());
}

TEST_F(BundleTest, ImageNamedPicksTheRetinaTwinByScreenScaleAndCaches) {
    UIScreen::mainScreen().setScale(1);
    auto one = UIImage::imageNamed("pic.png");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->scale(), 1.0);
    EXPECT_EQ(one->pixelWidth(), 10);
    // Compares pointers: both spellings must lead to one cached object.
    EXPECT_EQ(UIImage::imageNamed("pic"), one) << "same name, same object; the extension defaults to png";

    UIScreen::mainScreen().setScale(2);
    // The same name was cached at scale 1 just above, yet it must now give the other file; a cache
    // that ignored the screen scale would fail here.
    auto two = UIImage::imageNamed("pic.png");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->scale(), 2.0);
    EXPECT_EQ(two->pixelWidth(), 20);
    // Size is in points, pixels divided by scale: 20 / 2 by 12 / 2 is 10 by 6, the same as the
    // plain image, so layouts do not change with the screen.
    EXPECT_EQ(two->size(), CGSizeMake(10, 6));

    UIScreen::mainScreen().setScale(1);
    auto only = UIImage::imageNamed("only.png");
    ASSERT_NE(only, nullptr);
    // Even on a scale 1 screen the double-size file is used when it is the only one, and it keeps
    // its own scale of 2, so its 8 pixels measure 4 points.
    EXPECT_EQ(only->scale(), 2.0);
    EXPECT_EQ(UIImage::imageNamed("missing.png"), nullptr);
    EXPECT_EQ(UIImage::imageNamed("../pic.png"), nullptr);
}

// --- Call centre ---

TEST(CallCenterTest, EventsArriveOffTheMainThreadInOrderWithOneIDPerCall) {
    auto& center = CTCallCenter::shared();
    // The centre is shared by the process, so it is reset both before and after the test.
    center.resetForTesting();
    std::mutex m;
    std::vector<CTCall> calls;
    bool onMain = false;
    center.setCallEventHandler([&](const CTCall& call) {
        // The handler runs on another thread than the test, hence the lock around everything it
        // writes.
        std::lock_guard lock(m);
        calls.push_back(call);
        // Once true it stays true, so a single event on the main thread is enough to fail the
        // check below.
        onMain = onMain || platform::RunLoop::isMainThread();
    });
    center.simulateCallEvent(kCTCallStateIncoming);
    center.simulateCallEvent(kCTCallStateConnected);
    center.simulateCallEvent(kCTCallStateDisconnected);
    center.simulateCallEvent(kCTCallStateDialing);
    // Has to come before the reads below, which take no lock, and before the captured locals go
    // out of scope.
    center.waitUntilDelivered();
    center.resetForTesting();

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(calls[0].callState, "CTCallStateIncoming");
    EXPECT_EQ(calls[2].callState, "CTCallStateDisconnected");
    // Incoming, connected and disconnected are three states of one call and share its ID. Dialing
    // after the disconnect begins a new call with a new ID.
    EXPECT_EQ(calls[0].callID, calls[1].callID);
    EXPECT_EQ(calls[1].callID, calls[2].callID);
    EXPECT_NE(calls[3].callID, calls[0].callID);
    EXPECT_FALSE(calls[0].callID.empty());
}

// --- Host keyboard ---

class KeyCatcher : public UIView {
public:
    using UIView::UIView;
    // Needed for becomeFirstResponder() to succeed, as a plain view refuses the focus.
    bool canBecomeFirstResponder() const override { return true; }
    bool hostKeyPressed(const UIHostKeyPress& press) override {
        // Noted before the answer is given, so a key this view declines is in its list too.
        keys.push_back(press.key);
        return press.key != declined;
    }
    bool hostTextTyped(const std::string& text) override {
        text_ += text;
        return true;
    }
    // The default is a key that no test here sends, so a catcher takes what it gets unless a test
    // sets another one.
    UIHostKey declined = UIHostKey::F12;
    std::vector<UIHostKey> keys;
    std::string text_;
};

class HostKeyboardTest : public testing::UiTest {};

TEST_F(HostKeyboardTest, TextAndKeysEditTheFocusedTextField) {
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 200, 31));
    window->addSubview(field);
    EXPECT_FALSE(window->deliverText("lost")) << "nobody has the focus";
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(window->deliverText("héllo"));
    // Step by step: Backspace makes "héllo" into "héll", Left puts the caret before the last "l",
    // and X typed there gives "hélXl". The é takes two bytes in UTF-8, so the editing has to go by
    // characters.
    EXPECT_TRUE(window->deliverKey({UIHostKey::Backspace}));
    EXPECT_TRUE(window->deliverKey({UIHostKey::Left}));
    EXPECT_TRUE(window->deliverText("X"));
    EXPECT_EQ(field->text(), "hélXl");
    // A key the field has no use for is answered with false, which leaves it to the caller.
    EXPECT_FALSE(window->deliverKey({UIHostKey::F5}));
}

TEST_F(HostKeyboardTest, ACustomResponderAndItsChainGetKeysAndText) {
    auto outer = std::make_shared<KeyCatcher>(CGRectMake(0, 0, 320, 480));
    auto inner = std::make_shared<KeyCatcher>(CGRectMake(0, 0, 10, 10));
    window->addSubview(outer);
    outer->addSubview(inner);
    // The inner view turns down F1 while the outer one still declines only F12, so the key has to
    // travel up the chain. Both lists then hold F1: the inner view saw it first and passed it on.
    inner->declined = UIHostKey::F1;
    ASSERT_TRUE(inner->becomeFirstResponder());
    EXPECT_TRUE(window->deliverText("ab"));
    EXPECT_TRUE(window->deliverKey({UIHostKey::F1, UIHostKeyModifierShift}));  // inner declines, outer takes it
    EXPECT_EQ(inner->text_, "ab");
    EXPECT_EQ(outer->keys, std::vector<UIHostKey>{UIHostKey::F1});
    EXPECT_EQ(inner->keys, std::vector<UIHostKey>{UIHostKey::F1});
}

}  // namespace
}  // namespace zr::ui
