/*
 * Drives the macro editor through its fields, quick bar and navigation bar and checks what leaving
 * it applies. A test pushes an editor with a record to edit, or with null to create one, types
 * into the title and the macro, and pops it. The result shows in three places: the record changed
 * in place, the notification for a new macro, and the outcome given to the completion. The fixture
 * gathers the last two in lists, which have to be emptied between the cases of a table. Opening
 * the help covers the editor without leaving it, so nothing may be applied until the pop.
 */
#include "profiles/MacroEditViewController.h"

#include "MacroScreensFixture.h"
#include "common/NotificationRecorder.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "screens/MakerSite.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIKeyboard.h"
#include "ui/UIViewAnimation.h"

namespace zr::testing {
namespace {

/// The browser as the editor sees it: what it was asked to show.
class RecordingBrowser : public ui::UIViewController, public WebPresentation {
public:
    // The flag starts out true, so a test that finds it false knows the editor asked for the
    // toolbar to be hidden.
    void setShowToolbar(bool show) override { toolbar = show; }
    void setNewUrl(const std::string& url) override { this->url = url; }
    bool toolbar = true;
    std::string url;
};

class MacroEditTest : public MacroScreenTest {
public:
    MacroEditTest() {
        // Takes the place of the real browser under the name the editor asks for. A new one is
        // made at each request, and `browser` holds the latest.
        ui::UIViewController::registerControllerNamed("WebViewController", [this] {
            browser = std::make_shared<RecordingBrowser>();
            return browser;
        });
        // A created macro is kept as "text|action", which lets a test compare title and macro in
        // one string.
        center.addObserver(me, kMacroCreatedNotification, {}, [this](const platform::Notification& n) {
            created.push_back(n.userInfo["text"].stringValue() + "|" + n.userInfo["action"].stringValue());
        });
    }
    // The callback captures this fixture while the center outlives it, so the registration has to
    // end here.
    ~MacroEditTest() override { center.removeObserver(me); }

    // A null record means creating. The completion notes just the outcome; tests read the record
    // through the pointer they kept, since the editor works on that same object. Without animation
    // the editor is up when this returns.
    std::shared_ptr<MacroEditViewController> push(std::shared_ptr<MacroRecord> macro, bool allowEmpty = false) {
        auto e = MacroEditViewController::create(std::move(macro), allowEmpty);
        e->setCompletion([this](MacroEditOutcome o, const MacroRecord&) { outcomes.push_back(o); });
        nav->pushViewControllerAnimated(e, false);
        return e;
    }
    // An empty `mac` stands for a macro that has no Mac variant.
    static std::shared_ptr<MacroRecord> macro(std::string text, std::string action, std::string mac = "") {
        auto m = std::make_shared<MacroRecord>();
        m->text = std::move(text), m->action = std::move(action), m->actionMac = std::move(mac);
        return m;
    }
    /// Empties the macro text view as a user would, and types `text`.
    static void typeMacro(MacroEditViewController& e, const std::string& text) {
        auto& view = *e.macroText();
        // Focus has to come first: it clears the placeholder, so the length measured next is that
        // of real text. Deleting with everything selected removes it in one step, and is skipped
        // when there is nothing to delete.
        ASSERT_TRUE(view.becomeFirstResponder());
        view.setSelectedRange({0, view.textLength()});
        if (view.textLength() > 0) view.deleteBackward();
        if (!text.empty()) {
            ASSERT_TRUE(view.typeText(text));
        }
    }
    // Works as typeMacro does, on the title. An empty `text` leaves the field emptied, which the
    // tests use to take a title away.
    static void typeTitle(MacroEditViewController& e, const std::string& text) {
        auto& field = *e.titleText();
        ASSERT_TRUE(field.becomeFirstResponder());
        field.setSelectedRange({0, field.textLength()});
        if (field.textLength() > 0) field.deleteBackward();
        if (!text.empty()) {
            ASSERT_TRUE(field.typeText(text));
        }
    }

    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The token that identifies this fixture's registration. It must be declared before `me`,
    // which is built from it, as members are initialised in the order of declaration.
    std::shared_ptr<int> life = std::make_shared<int>();
    platform::Target me{life};
    std::shared_ptr<RecordingBrowser> browser;
    std::vector<std::string> created;
    std::vector<MacroEditOutcome> outcomes;
};

// --- what leaving applies ---

TEST_F(MacroEditTest, LeavingAppliesTheEditOnceAsTheFieldsSay) {
    struct Case {
        const char* name;
        bool record;  // editing {"Old", "[F1]", mac "[F2]"}; else creating
        bool allowEmpty;
        const char* title;
        const char* macro;  // nullptr: the placeholder left untouched
        MacroEditOutcome outcome;
        const char* after;  // the record afterwards "text|action|action_mac", or the notification
    };
    using O = MacroEditOutcome;
    // Without allowEmpty, an empty title or macro drops the whole edit. With it, an emptied title
    // clears both title and macro even though "[F3]" was typed, and leaves the Mac variant:
    // "||[F2]". A new macro is not created empty in either mode. The last case reports Updated
    // with nothing altered, so that outcome says the edit was applied, not that it differs.
    const Case cases[] = {
        {"create", false, false, "Select", "[CTRL+a]", O::Created, "Select|[CTRL+a]"},
        {"create, untouched placeholder", false, false, "Select", nullptr, O::Unchanged, ""},
        {"create, empty title", false, false, "", "[CTRL+a]", O::Unchanged, ""},
        {"create, allowEmpty, empty", false, true, "", "", O::Unchanged, ""},
        {"edit", true, false, "New", "[F3]", O::Updated, "New|[F3]|[F2]"},
        {"edit, title emptied", true, false, "", "[F3]", O::Unchanged, "Old|[F1]|[F2]"},
        {"edit, macro emptied", true, false, "New", "", O::Unchanged, "Old|[F1]|[F2]"},
        {"edit, title emptied, allowEmpty", true, true, "", "[F3]", O::Cleared, "||[F2]"},
        {"edit, untouched, allowEmpty", true, true, "Old", nullptr, O::Updated, "Old|[F1]|[F2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        created.clear(), outcomes.clear();
        auto record = c.record ? macro("Old", "[F1]", "[F2]") : nullptr;
        auto e = push(record, c.allowEmpty);
        EXPECT_EQ(ui::navigationTitle(*window), c.record ? "Edit" : "Create");
        EXPECT_TRUE(e->titleText()->isFirstResponder());
        typeTitle(*e, c.title);
        // With nullptr the macro view is never focused, so it keeps what it showed on opening: the
        // placeholder when creating, the record's macro when editing.
        if (c.macro) typeMacro(*e, c.macro);
        nav->popViewControllerAnimated(false);
        // Comparing the whole list also catches a completion called twice, or not at all.
        EXPECT_EQ(outcomes, std::vector<MacroEditOutcome>{c.outcome});
        // Editing writes into the record and posts no creation; creating has no record to write to
        // and reports by notification alone.
        if (c.record) {
            EXPECT_EQ(record->text + "|" + record->action + "|" + record->actionMac, c.after);
            EXPECT_TRUE(created.empty());
        } else {
            // An empty `after` means that no notification may have been posted.
            EXPECT_EQ(created, *c.after ? std::vector<std::string>{c.after} : std::vector<std::string>{});
        }
    }
}

TEST_F(MacroEditTest, HelpAndBackCommitNothingAndKeepWhatWasTyped) {
    // The help opens on the maker's site as the bundle names it, as every other help link does.
    const std::string previousBundle = platform::Bundle::mainBundle().resourcePath();
    const auto bundle = world.folder.path() / "bundle";
    std::filesystem::create_directories(bundle);
    for (const auto& entry : std::filesystem::directory_iterator(previousBundle))
        if (entry.path().filename() != "Info.plist")
            std::filesystem::create_directory_symlink(entry.path(), bundle / entry.path().filename());
    auto info = platform::Bundle(previousBundle).infoDictionary().asDictionary()->mutableCopy();
    info->setObjectForKey(platform::Value("http://127.0.0.1:8123/"), kMakerSiteKey);
    ASSERT_TRUE(platform::writePropertyListFile(platform::Value(info), bundle / "Info.plist").ok());
    platform::Bundle::setMainBundlePath(bundle.string());
    // A shared_ptr runs its deleter even when it holds null, so the bundle path is put back
    // however the test ends, also when an ASSERT returns early.
    const std::shared_ptr<void> restore(nullptr, [&](void*) { platform::Bundle::setMainBundlePath(previousBundle); });
    struct Case {
        const char* name;
        bool record;
        bool allowEmpty;
        bool memoryWarning;  ///< the editor's view is released while the help covers it
    };
    for (const Case& c : {Case{"create", false, false, false}, Case{"edit, allowEmpty", true, true, false},
                          Case{"create, memory warning", false, false, true},
                          Case{"edit, allowEmpty, memory warning", true, true, true}}) {
        SCOPED_TRACE(c.name);
        created.clear(), outcomes.clear();
        auto record = c.record ? macro("Keep", "[F1]") : nullptr;
        auto e = push(record, c.allowEmpty);
        // The fields are left in a state that would be applied if the help counted as leaving:
        // "Half" with "[CTRL+" would create a macro, and the empty title with allowEmpty would
        // clear the record. The checks below would notice either.
        typeTitle(*e, c.record ? "" : "Half");
        typeMacro(*e, "[CTRL+");
        ASSERT_EQ(tap("Help"), "");
        ASSERT_TRUE(browser);
        EXPECT_EQ(top(), browser);
        // The page name is joined to the site from Info.plist, whose closing slash must not be
        // doubled.
        EXPECT_EQ(browser->url, "http://127.0.0.1:8123/macros");
        EXPECT_FALSE(browser->toolbar);
        EXPECT_EQ(ui::navigationTitle(*window), "Macros Help");
        EXPECT_TRUE(created.empty());
        EXPECT_TRUE(outcomes.empty());
        if (record) {
            EXPECT_EQ(record->text, "Keep");
        }
        if (c.memoryWarning) {
            // The covered editor gives up its view here, and its fields with it. What was typed
            // must therefore be held by the controller and put into the new view on the way back.
            ui::UIApplication::sharedApplication().simulateMemoryWarning();
            EXPECT_FALSE(e->isViewLoaded());
        }
        ASSERT_EQ(tap("Back"), "");
        EXPECT_EQ(top(), e);
        EXPECT_EQ(e->titleText()->text(), c.record ? "" : "Half");
        EXPECT_EQ(e->macroString(), "[CTRL+");
        // After the detour the editor must still apply its edit, once, with the text typed last
        // and not the text from before the help.
        typeTitle(*e, "Whole");
        typeMacro(*e, "[CTRL+s]");
        nav->popViewControllerAnimated(false);
        EXPECT_EQ(created, c.record ? std::vector<std::string>{} : std::vector<std::string>{"Whole|[CTRL+s]"});
        EXPECT_EQ(outcomes.size(), 1u);
        if (record) {
            EXPECT_EQ(record->text + "|" + record->action, "Whole|[CTRL+s]");
        }
    }
}

TEST_F(MacroEditTest, OnAMacTheMacVariantShownIsTheOneSaved) {
    struct Case {
        const char* name;
        bool mac;
        const char* actionMac;
        const char* shown;
        const char* typed;
        const char* after;  // action|action_mac afterwards
    };
    // The variant that was shown receives the typing and the other stays: on a Mac "[F9]" replaces
    // "[CMD+c]" and leaves "[CTRL+c]". With no variant the Mac shows and changes the common
    // action, and gains no variant. Emptying differs by side: on a PC the Mac variant survives,
    // while on a Mac both are cleared.
    const Case cases[] = {
        {"PC", false, "[CMD+c]", "[CTRL+c]", "[F9]", "[F9]|[CMD+c]"},
        {"Mac with a Mac variant", true, "[CMD+c]", "[CMD+c]", "[F9]", "[CTRL+c]|[F9]"},
        {"Mac without one", true, "", "[CTRL+c]", "[F9]", "[F9]|"},
        {"PC, emptied (allowEmpty)", false, "[CMD+c]", "[CTRL+c]", "", "|[CMD+c]"},
        {"Mac variant emptied (allowEmpty)", true, "[CMD+c]", "[CMD+c]", "", "|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the push, so the editor already finds the right kind of computer when it
        // picks the text to show.
        services->connection->mac = c.mac;
        auto record = macro("Copy", "[CTRL+c]", c.actionMac);
        // allowEmpty is needed for the two emptied cases, which would otherwise leave the record
        // as it was.
        auto e = push(record, /*allowEmpty=*/true);
        EXPECT_EQ(e->macroText()->text(), c.shown);
        typeMacro(*e, c.typed);
        nav->popViewControllerAnimated(false);
        EXPECT_EQ(record->action + "|" + record->actionMac, c.after);
    }
}

TEST_F(MacroEditTest, ThePlaceholderIsAStateNotAPrefix) {
    // A stored macro that reads like a hint is still a macro. Judging by the text would wipe it on
    // focus or save it as empty.
    const std::string real = "Enter your macro here.;;[RETURN]";
    auto record = macro("Greeting", real);
    auto e = push(record);
    EXPECT_FALSE(e->isShowingPlaceholder());
    EXPECT_EQ(e->macroText()->text(), real);
    ASSERT_TRUE(e->macroText()->becomeFirstResponder());
    EXPECT_EQ(e->macroText()->text(), real) << "beginning to edit cleared a real macro";
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(record->action, real);

    auto fresh = push(nullptr);
    EXPECT_TRUE(fresh->isShowingPlaceholder());
    EXPECT_EQ(fresh->macroText()->text(), MacroEditViewController::kPlaceholder);
    EXPECT_EQ(fresh->macroText()->textColor(), ui::UIColor::lightGrayColor());
    // The view shows the hint, yet the macro's value is empty; reading the view's text directly
    // would save the hint as a macro.
    EXPECT_EQ(fresh->macroString(), "");
    // Focus removes the hint and turns the text black for typing. Moving to the title with nothing
    // typed brings the hint back. The active field is 0 for the title and 1 for the macro.
    ASSERT_TRUE(fresh->macroText()->becomeFirstResponder());
    EXPECT_EQ(fresh->macroText()->text(), "");
    EXPECT_EQ(fresh->activeField(), 1u);
    EXPECT_EQ(fresh->macroText()->textColor(), ui::UIColor::blackColor());
    ASSERT_TRUE(fresh->titleText()->becomeFirstResponder());
    EXPECT_EQ(fresh->activeField(), 0u);
    EXPECT_TRUE(fresh->isShowingPlaceholder());
}

// --- the quick bar ---

TEST_F(MacroEditTest, QuickBarReplacesTheSelectionByUtf16Ranges) {
    struct Case {
        const char* name;
        const char* text;
        platform::Range selection;
        const char* key;  // the bar item's title
        const char* after;
        std::size_t cursor;
    };
    // Positions count UTF-16 units, in which the emoji takes two. In the fourth case the range {1,
    // 2} covers just the emoji; "]" replaces it and the cursor lands at 1 + 1 = 2. Counting whole
    // characters would take the "b" as well.
    const Case cases[] = {
        {"first of three selected", "abc", {0, 1}, "[", "[bc", 1},
        {"insertion point at the end", "abc", {3, 0}, "+", "abc+", 4},
        {"insertion point inside", "CTRL", {0, 0}, "[", "[CTRL", 1},
        {"an emoji selected (two units)", "a\U0001F600b", {1, 2}, "]", "a]b", 2},
        {"after an emoji", "\U0001F600", {2, 0}, "+", "\U0001F600+", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case, so no selection carries over. The title stays empty, so
        // popping creates nothing.
        auto e = push(nullptr);
        typeMacro(*e, c.text);
        e->macroText()->setSelectedRange(c.selection);
        ASSERT_EQ(tap(c.key), "");
        EXPECT_EQ(e->macroText()->text(), c.after);
        EXPECT_EQ(e->macroText()->selectedRange(), (platform::Range{c.cursor, 0}));
        nav->popViewControllerAnimated(false);
    }
}

TEST_F(MacroEditTest, QuickBarDoesNothingInTheTitle) {
    auto e = push(nullptr);
    ASSERT_TRUE(e->titleText()->isFirstResponder());
    e->titleText()->typeText("Ti");
    // The bar acts on the macro alone: the keys must neither reach the focused title nor slip into
    // the macro, which would end its placeholder.
    for (const char* key : {"[", "]", "+"}) ASSERT_EQ(tap(key), "");
    EXPECT_EQ(e->titleText()->text(), "Ti");
    EXPECT_TRUE(e->isShowingPlaceholder());
}

TEST_F(MacroEditTest, ReturnInTheTitleMovesToTheMacro) {
    auto e = push(nullptr);
    // False means the title takes no line break; the key moves the focus instead. In the macro it
    // returns true and inserts one, and as focus had cleared the placeholder, the text is exactly
    // that break.
    EXPECT_FALSE(e->titleText()->pressReturn());
    EXPECT_TRUE(e->macroText()->isFirstResponder());
    EXPECT_EQ(e->activeField(), 1u);
    EXPECT_TRUE(e->macroText()->pressReturn()) << "line breaks belong in a macro";
    EXPECT_EQ(e->macroText()->text(), "\n");
}

// --- keyboard and shake ---

TEST_F(MacroEditTest, QuickBarRidesOnTheKeyboard) {
    auto e = push(nullptr);
    // Heights are taken from the laid-out view, so the checks hold for other view and bar sizes.
    // The 44 points used below are the space above the macro view.
    const ui::CGFloat H = e->view()->bounds().size.height;
    const ui::CGFloat Q = e->quickBar()->frame().size.height;
    struct Step {
        const char* name;
        bool show;
        ui::CGFloat K;
        double duration;
    };
    // The second keyboard comes without a hide in between: the bar must go to H - 162 - Q,
    // measured from the view's bottom, and not be shifted from where 216 had put it. The hide step
    // still passes a frame of 216, which must count as 0.
    for (const Step& s : {Step{"show 216", true, 216, 0.3}, Step{"show 162 (another keyboard)", true, 162, 0.25},
                          Step{"hide", false, 216, 0.3}}) {
        SCOPED_TRACE(s.name);
        ui::UIViewAnimation::clearRecordedAnimations();
        ui::postKeyboardNotifications(s.show, ui::CGRectMake(0, 480 - s.K, 320, s.K), s.duration);
        const ui::CGFloat K = s.show ? s.K : 0;
        EXPECT_DOUBLE_EQ(e->quickBar()->frame().origin.y, H - K - Q);
        EXPECT_DOUBLE_EQ(e->macroText()->frame().size.height, H - K - Q - 44);
        EXPECT_DOUBLE_EQ(e->macroText()->frame().origin.y, 44);
        const auto& animations = ui::UIViewAnimation::recordedAnimations();
        ASSERT_FALSE(animations.empty());
        EXPECT_DOUBLE_EQ(animations.front().duration, s.duration);
        // The mask keeps the two curve bits of the options, and the bit of value 4 asks to begin
        // from the current state. The editor is expected to use that when hiding and not when
        // showing.
        EXPECT_EQ(animations.front().options & (3u << 16), unsigned(ui::UIViewAnimationOptionCurveEaseInOut));
        EXPECT_EQ(animations.front().beginsFromCurrentState || (animations.front().options & 4u), !s.show);
    }
    // Covered by another screen, the editor follows the keyboard no more.
    ui::postKeyboardNotifications(true, window->keyboardFrame(), 0.3);
    ASSERT_EQ(tap("Help"), "");
    // Taken once the help is on top, so a later difference could come only from the keyboard
    // notification posted next.
    const ui::CGRect bar = e->quickBar()->frame();
    ui::postKeyboardNotifications(true, ui::CGRectMake(0, 264, 320, 216), 0.3);
    EXPECT_EQ(e->quickBar()->frame(), bar);
    // Back without a keyboard (the keyboard went while the page showed): the bar is at the bottom.
    ASSERT_EQ(tap("Back"), "");
    // Neither field regains focus on return, so no keyboard is coming to move the bar; the editor
    // has to lay itself out for a height of 0.
    EXPECT_FALSE(e->titleText()->isFirstResponder() || e->macroText()->isFirstResponder());
    EXPECT_DOUBLE_EQ(e->quickBar()->frame().origin.y, H - Q);
    EXPECT_DOUBLE_EQ(e->macroText()->frame().size.height, H - Q - 44);
}

TEST_F(MacroEditTest, ShakeToEditOnlyWhileShown) {
    auto& app = ui::UIApplication::sharedApplication();
    // The setting belongs to the whole application. Starting from false makes the next check show
    // that the editor turned it on.
    app.setApplicationSupportsShakeToEdit(false);
    auto e = push(nullptr);
    EXPECT_TRUE(app.applicationSupportsShakeToEdit());
    ASSERT_EQ(tap("Help"), "");
    // Being covered must switch it off just as leaving does, or shaking would go on offering undo
    // over the help page.
    EXPECT_FALSE(app.applicationSupportsShakeToEdit());
    ASSERT_EQ(tap("Back"), "");
    EXPECT_TRUE(app.applicationSupportsShakeToEdit());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(app.applicationSupportsShakeToEdit());
}

}  // namespace
}  // namespace zr::testing
