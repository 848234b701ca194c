// Screens made by their registered names: an unknown name, and a screen that lacks the
// presentation interface its name promises.
#include <gtest/gtest.h>

#include "screens/ScreenPresentation.h"
#include "ui/UIViewController.h"

namespace zr {
namespace {

class Browser : public ui::UIViewController, public WebPresentation {
public:
    void setShowToolbar(bool show) override { toolbar = show; }
    void setNewUrl(const std::string& url) override { this->url = url; }
    bool toolbar = false;
    std::string url;
};

TEST(ScreenPresentationTest, AnUnknownNameGivesNoScreenAndIsReportedOnce) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(screenNamed("ScreenNobodyRegistered"), nullptr);
    EXPECT_EQ(screenNamed("ScreenNobodyRegistered"), nullptr);
    EXPECT_EQ(screenNamed("ScreenNobodyRegistered"), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so three lookups must leave exactly one line; a
    // repeated report fails here.
    EXPECT_EQ(said, "ZorvoRemote: no screen registered as ScreenNobodyRegistered\n");
}

TEST(ScreenPresentationTest, AScreenIsReachedThroughItsPresentation) {
    ui::UIViewController::registerControllerNamed("PresentationTestBrowser",
                                                  [] { return std::make_shared<Browser>(); });
    auto screen = screenNamed("PresentationTestBrowser");
    ASSERT_TRUE(screen);
    presentationOf<WebPresentation>(screen)->setNewUrl("http://127.0.0.1/help");
    // The static cast is valid because the factory registered above makes a Browser.
    EXPECT_EQ(std::static_pointer_cast<Browser>(screen)->url, "http://127.0.0.1/help");
    // With a null screen the checked condition "presentation || !screen" holds through its second
    // half, so null comes back instead of a stop.
    EXPECT_EQ(presentationOf<WebPresentation>(std::shared_ptr<ui::UIViewController>()), nullptr)
        << "no screen is not a fault: the caller has already reported the name";
    // Registrations outlast the test body, so the factory is replaced with null.
    ui::UIViewController::registerControllerNamed("PresentationTestBrowser", nullptr);
}

TEST(ScreenPresentationDeathTest, AScreenWithoutThePromisedPresentationStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its registration never reaches this one. The pipes
    // in the pattern are escaped because a bare | means alternation.
    EXPECT_DEATH(
        {
            ui::UIViewController::registerControllerNamed("PresentationTestPlain",
                                                          [] { return ui::UIViewController::create(); });
            presentationOf<WebPresentation>(screenNamed("PresentationTestPlain"))->setNewUrl("http://127.0.0.1/");
        },
        "check failed: presentation \\|\\| !screen");
}

}  // namespace
}  // namespace zr
