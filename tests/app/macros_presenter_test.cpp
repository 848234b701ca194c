// The application's own presenters opening the real macro list over the trackpad screen:
// `raiseActions` (a tab or a macro's "[MACROS]" command reaches it through the connection's
// macro interpreter) pushes the current profile's list, and nothing without a profile; the
// global-macro sheet offers what the list saved in "global.plist".
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "profiles/MacroEditViewController.h"
#include "profiles/MacrosViewController.h"
#include "remote/VncConnection.h"
#include "trackpad/TrackpadLayouts.h"
#include "trackpad/TrackpadViewController.h"
#include "ui/ViewFinder.h"

namespace zr::testing {
namespace {

using platform::RunLoop;

// Opens the real macro screens through the app delegate and reads the result from the navigation
// stack. SetUp registers the real screens, launches the program and takes away the modal screen,
// so a test begins with the trackpad alone on the stack. The list is looked for after the main run
// loop has been drained, because the push is not promised before raiseActions returns. The second
// test adds a macro through the list and its editor, then reads the titles back from the sheet.
class MacrosPresenterTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Installed before the launch, so advance(0.1) below moves virtual time and the tests wait
        // for no real timer.
        clock = std::make_unique<platform::ScopedVirtualClock>();
        registerTrackpadLayouts();
        registerMacroScreens();
        launch();
        RunLoop::main().advance(0.1);
        delegate->navigationController()->dismissModalViewControllerAnimated(false);
    }
    void TearDown() override {
        AppTest::TearDown();
        // The virtual clock goes last, so it is still in place while the base class takes the
        // application down.
        clock.reset();
    }
    std::vector<std::string> stackClasses() const {
        std::vector<std::string> out;
        for (const auto& c : delegate->navigationController()->viewControllers())
            out.push_back(ui::controllerClassName(c.get()));
        return out;
    }
    std::unique_ptr<platform::ScopedVirtualClock> clock;
};

TEST_F(MacrosPresenterTest, RaiseActionsAndTheMacrosCommandPushTheListOverTheTrackpad) {
    const std::vector<std::string> trackpadOnly{"TrackpadViewController"};
    const std::vector<std::string> withList{"TrackpadViewController", "MacrosViewController"};
    ASSERT_EQ(stackClasses(), trackpadOnly);

    // No current profile: nothing.
    delegate->settings()->setCurrentProfile(std::nullopt);
    delegate->raiseActions();
    RunLoop::main().drain();
    EXPECT_EQ(stackClasses(), trackpadOnly);

    delegate->settings()->setCurrentProfile(std::string("Default"));
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"raiseActions", [&] { delegate->raiseActions(); }},
        {"the [MACROS] command", [&] { delegate->vncConnection()->doMacro("[MACROS]"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.raise();
        RunLoop::main().drain();
        EXPECT_EQ(stackClasses(), withList);
        auto list = std::dynamic_pointer_cast<MacrosViewController>(visible());
        ASSERT_TRUE(list);
        // "Default" has no macros of its own: the global list, from the bundle's "global.plist".
        EXPECT_TRUE(list->showGlobalMacros());
        EXPECT_EQ(list->macrosConfigPath(), std::optional(documents() / "global.plist"));
        EXPECT_EQ(list->macros().at(0)->text, "Copy");
        // Taking the list off again gives the second case the same one-screen stack. Left there,
        // the first case's list could pass for the second's.
        delegate->navigationController()->popViewControllerAnimated(false);
    }
}

TEST_F(MacrosPresenterTest, TheGlobalMacroSheetOffersWhatTheListSaved) {
    delegate->settings()->setCurrentProfile(std::string("Default"));
    delegate->raiseActions();
    RunLoop::main().drain();
    auto list = std::dynamic_pointer_cast<MacrosViewController>(visible());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->showGlobalMacros());
    // The bundled list holds one macro, "Copy" at row 0, which puts the adding row at row 1.
    list->tableView()->tapRowAtIndexPath({0, 1});  // "Add Global Macro..."
    auto editor = std::dynamic_pointer_cast<MacroEditViewController>(visible());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->titleText()->typeText("Paste"));
    editor->titleText()->pressReturn();
    ASSERT_TRUE(editor->macroText()->typeText("[CTRL+v]"));
    // Going back is what keeps the new macro: no save is called here, and the list grows from one
    // entry to two.
    delegate->navigationController()->popViewControllerAnimated(false);
    ASSERT_EQ(list->macros().size(), 2u);

    delegate->raiseGlobalMacros();
    auto sheet = delegate->actionSheet();
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    // The two saved titles come first, in list order, followed by the sheet's two fixed buttons.
    EXPECT_EQ(titles, (std::vector<std::string>{"Copy", "Paste", "Connect", "Cancel"}));
}

}  // namespace
}  // namespace zr::testing
