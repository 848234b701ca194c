// ControlPadView on its own: the layout arithmetic of live and cached buttons, taps and holds
// on the virtual clock with the recording connection, edit mode, and the class image cache.
#include "PadsTestSupport.h"
#include "common/RenderPicture.h"
#include "ui/UIImage.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

using ui::CGRectMake;

// Feeds hand-built rows to the pad view and checks the rectangles it computes, the macro calls its
// buttons send and the pictures its cache keeps. Rows start as property values, pass through
// rowsFromValue(), and go either straight to a layout function or into a view in the window. A
// button's tag is row * 10 + column, so 12 is the third button of the second row; the tag ties
// cells, buttons and records together. Tests of sending clear the recording connection and note
// now() before they act, because sent(start) gives times relative to that start.
ControlPadRows rows(std::initializer_list<int> counts, const std::string& image = "") {
    std::vector<platform::Value> value;
    for (int n : counts) value.push_back(padRow(n, image));
    return ControlPadView::rowsFromValue(platform::Value::array(std::move(value)));
}

class ControlPadViewTest : public PadsScreenTest {
protected:
    /// A pad in the window (as a trackpad-screen pad, but not cached: no pad name).
    std::shared_ptr<ControlPadView> makePad(ControlPadRows content, ui::CGRect frame = CGRectMake(5, 0, 310, 364)) {
        auto pad = ControlPadView::initWithFrame(frame);
        pad->createButtons(std::move(content));
        window->addSubview(pad);
        return pad;
    }
    // Sets the recogniser's state directly, so no press delay goes by; the length of a hold comes
    // only from advance().
    void hold(const ui::UIButton& button, ui::UIGestureRecognizerState state) {
        recognizerOf<ui::UILongPressGestureRecognizer>(button)->simulateState(state);
    }
};

TEST_F(ControlPadViewTest, LiveLayoutArithmetic) {
    const struct {
        const char* name;
        std::initializer_list<int> counts;
        ui::CGSize size;
        std::string image;
        std::vector<ControlPadView::Cell> cells;  // the first and the last cell of the pad
        // Captions use 12 points with icons four to a row, 14 with icons three to a row, and 16
        // without icons.
        double font;                              // the first button's caption
    } cases[] = {
        {"four in a row: round(77.5) = 78, narrow captions; one row is rowH + 7 high",
         {4},
         {310, 364},
         "play.png",
         {{0, CGRectMake(-3, -3, 81, 371)}, {3, CGRectMake(234, -3, 81, 371)}},
         12},
        {"three in a row: 103, wide captions",
         {3},
         {310, 364},
         "play.png",
         {{0, CGRectMake(-3, -3, 106, 371)}, {2, CGRectMake(206, -3, 106, 371)}},
         14},
        {"text-only buttons use 16 points in any row",
         {4},
         {310, 364},
         "",
         {{0, CGRectMake(-3, -3, 81, 371)}, {3, CGRectMake(234, -3, 81, 371)}},
         16},
        {"rows of different lengths: each row its own columns",
         {4, 2},
         {310, 284},
         "play.png",
         {{0, CGRectMake(-3, -3, 81, 145)}, {11, CGRectMake(155, 142, 158, 146)}},
         12},
        {"records past column 9 are ignored (their tags would collide)",
         {12},
         {310, 76},
         "",
         {{0, CGRectMake(-3, -3, 34, 83)}, {9, CGRectMake(279, -3, 34, 83)}},
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = rows(c.counts, c.image);
        // Worked for 310 points and 4 columns: 77.5 rounds to 78, so the last column starts at 3 *
        // 78 = 234. The first column starts 3 points early and is 78 + 3 = 81 wide, which ends it
        // at 78. Rows reach 3 points above the pad and 4 below, so a single row is 364 + 7 = 371
        // high. With two rows in 284 the row height is 142, giving 145 for the first and 146 for
        // the last.
        const auto cells = ControlPadView::liveLayout(content, c.size);
        // front() and back() below need at least one cell.
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front(), c.cells.front());
        EXPECT_EQ(cells.back(), c.cells.back());
        auto pad = makePad(content, CGRectMake(5, 0, c.size.width, c.size.height));
        // A view of the same size must build one button per computed cell, which ties the
        // arithmetic to what is shown.
        ASSERT_EQ(pad->buttonsView()->subviews().size(), cells.size());
        auto first = buttonOf(*pad, 0);
        EXPECT_EQ(first->frame(), c.cells.front().frame);
        EXPECT_EQ(first->titleLabel()->font().pointSize, c.font);
        // This pad has no pad name, so it keeps its live buttons.
        EXPECT_FALSE(pad->showsCachedButtons());
    }
    // No rows, or rows without records: no buttons, and no division by zero.
    for (const auto& empty : {ControlPadRows{}, ControlPadRows{{}, {}}}) {
        EXPECT_TRUE(ControlPadView::liveLayout(empty, {310, 364}).empty());
        EXPECT_TRUE(ControlPadView::cachedLayout(empty, {310, 364}).empty());
        EXPECT_TRUE(makePad(empty)->buttonsView()->subviews().empty());
    }
}

TEST_F(ControlPadViewTest, CaptionsWrapToThreeLinesAndIconsSitAboveTheirCaptionsCentred) {
    // Written as a person sees it ($ZR_RENDER_DIR, else <temp>/zr-pad-captions/pad-captions.png).
    auto text = [](const std::string& caption) { return padButton(caption, "[F1]"); };
    auto icon = [](const std::string& caption, const std::string& image) { return padButton(caption, "[F2]", image); };
    // The first row holds text only and gets tags 0 to 2; the second holds icons and gets tags 10
    // to 12, the middle one without a caption.
    const auto content = ControlPadView::rowsFromValue(platform::Value::array(
        {platform::Value::array({text("Switch to next window"), text("Mute"), text("Close the tab and all its")}),
         platform::Value::array({icon("Play", "play.png"), icon("", "play.png"), icon("Full Screen", "play.png")})}));
    auto pad = makePad(content, CGRectMake(5, 0, 310, 220));
    // Runs pending main-loop work before the picture is written and the label frames are read.
    platform::RunLoop::main().drain();
    writePicture(*pad, "zr-pad-captions", "pad-captions");

    // Long captions take more than one line, never more than three; a short one stays on one.
    const double lineHeight = buttonOf(*pad, 0)->titleLabel()->font().lineHeight();
    const struct {
        int tag;
        bool wraps;
    } captions[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& c : captions) {
        SCOPED_TRACE(c.tag);
        auto label = buttonOf(*pad, c.tag)->titleLabel();
        EXPECT_EQ(label->numberOfLines(), 3);
        const double height = label->frame().size.height;
        // More than one line height plus a point counts as wrapped; the extra point leaves room
        // for rounding.
        EXPECT_EQ(height > lineHeight + 1, c.wraps) << label->text() << " " << height;
        EXPECT_LE(height, 3 * lineHeight + 1) << label->text();
    }
    for (int tag : {10, 11, 12}) {
        SCOPED_TRACE(tag);
        auto button = buttonOf(*pad, tag);
        // The outer buttons reach 3 points past the pad's edges, which the pad cuts off: the
        // icon and caption sit within a few points of the middle of the part that shows (the
        // middle button's exactly).
        const auto shown = ui::CGRectIntersection(button->frame(), pad->bounds());
        // The image view's bounds are in its own coordinates, so they are converted to the pad's
        // before being compared with the visible part.
        const auto image = button->imageView()->convertRectToView(button->imageView()->bounds(), pad.get());
        // With 3 columns of 103, the left button runs from -3 to 103 and has its middle at 50,
        // while its visible part, 0 to 103, has its middle at 51.5. That offset is why the outer
        // buttons get a wider tolerance than the middle one.
        EXPECT_NEAR(ui::CGRectGetMidX(image), ui::CGRectGetMidX(shown), tag == 11 ? 0.5 : 4);
        // The button with tag 11 was given an empty caption, so it may have no title to measure.
        if (button->currentTitle()) {
            const auto title = button->titleLabel()->convertRectToView(button->titleLabel()->bounds(), pad.get());
            EXPECT_NEAR(ui::CGRectGetMidX(title), ui::CGRectGetMidX(shown), 4);
            // The icon's lower edge must be above the caption's upper edge, so the two cannot
            // overlap.
            EXPECT_LT(ui::CGRectGetMaxY(image), title.origin.y);
        }
    }
}

TEST_F(ControlPadViewTest, CachedLayoutTilesThePadExactly) {
    // 3 rows of 364: rowH 121, the last row takes the remaining point; 4 columns of 78 overrun
    // 310 by 2, which the last column gives back.
    const auto content = rows({4, 3, 4});
    const auto cells = ControlPadView::cachedLayout(content, {310, 364});
    ASSERT_EQ(cells.size(), 11u);
    // Unlike the live layout, this one starts at 0 and does not reach past the pad's edges.
    EXPECT_EQ(cells[0].frame, CGRectMake(0, 0, 78, 121));
    EXPECT_EQ(cells[3].frame, CGRectMake(234, 0, 76, 121));
    // The second row has 3 columns and so its own width of 103; its last cell has to take 104 to
    // reach 310.
    EXPECT_EQ(cells[4].frame, CGRectMake(0, 121, 103, 121));
    EXPECT_EQ(cells.back().tag, 23);
    // Two rows of 121 put the last one at 242, and 364 - 242 leaves it 122. Its last column starts
    // at 234, and 310 - 234 leaves 76.
    EXPECT_EQ(cells.back().frame, CGRectMake(234, 242, 76, 122));
    double area = 0;
    for (const auto& c : cells) area += c.frame.size.width * c.frame.size.height;
    // The total area catches a gap or an overlap in the cells that are not compared one by one,
    // such as the end of the second row. The sizes are whole numbers, so the doubles compare
    // exactly.
    EXPECT_EQ(area, 310.0 * 364.0);
}

// A pad lays out a view for at most so many rows and columns, whatever its file holds (a file
// of thousands of rows is no pad a person made, and must not make thousands of views); what it
// does not show it keeps, for the editor to save back. Beside it the largest pad a person lays out.
TEST_F(ControlPadViewTest, APadOfThousandsOfRowsShowsAPadsWorthAndKeepsTheRest) {
    // A lambda cannot name itself, so it is passed in as self to recurse. The count goes through
    // all depths, because the buttons are not direct children of the pad.
    auto countButtons = [](const ui::UIView& view, auto& self) -> std::size_t {
        std::size_t n = dynamic_cast<const ui::UIButton*>(&view) ? 1 : 0;
        for (const auto& sub : view.subviews()) n += self(*sub, self);
        return n;
    };
    const struct {
        const char* name;
        std::size_t rows, columns, shown;
    } cases[] = {
        {"ten rows of ten, the largest an editor makes", 10, 10, 100},
        {"5000 rows of one", 5000, 1, kMaxShownRecords},
        {"one row of 5000", 1, 5000, kMaxPadColumns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the pad with copies of one row, so rows and columns can be varied separately.
        std::vector<platform::Value> value(c.rows, padRow(static_cast<int>(c.columns)));
        auto pad = makePad(ControlPadView::rowsFromValue(platform::Value::array(std::move(value))));
        world.drain();
        EXPECT_EQ(countButtons(*pad, countButtons), c.shown);
        // buttons() returns the records, not the views, so the full number is expected here even
        // when far fewer buttons are shown.
        ASSERT_EQ(pad->buttons().size(), c.rows);
        // The last row lies beyond what the 5000-row pad shows, and it must still have all its
        // columns.
        EXPECT_EQ(pad->buttons().back().size(), c.columns);
        pad->removeFromSuperview();
    }
}

TEST_F(ControlPadViewTest, TapsAndHoldsOnTheVirtualClock) {
    const auto content = ControlPadView::rowsFromValue(platform::Value::array(
        {platform::Value::array({padButton("Play", "[SPACE]"), padButton("Copy", "[CTRL+c]", "", "[CMD+c]"),
                                 padButton("Steps", "[F1];;[F2]")})}));
    const struct {
        const char* name;
        bool mac;
        int tag;
        double holdFor;  // 0: a tap
        // A line holds the seconds since the start, the call, the macro and two numbers. The first
        // number is 0 for a tap, 1 for a press or repeat in a hold, and 2 for the release.
        Lines calls;
    } cases[] = {
        {"a tap sends the macro once, pressed and released",
         false,
         0,
         0,
         {"0.00 doMacroWithOptionOnProfile [SPACE] 0 1"}},
        {"on a Mac a non-empty action_mac wins", true, 1, 0, {"0.00 doMacroWithOptionOnProfile [CMD+c] 0 1"}},
        {"off a Mac the action", false, 1, 0, {"0.00 doMacroWithOptionOnProfile [CTRL+c] 0 1"}},
        {"a hold presses at once, every 0.05 s, and releases once",
         false,
         0,
         0.12,
         {"0.00 doMacroWithOptionOnProfile [SPACE] 1 1", "0.05 doMacroWithOptionOnProfile [SPACE] 1 1",
          "0.10 doMacroWithOptionOnProfile [SPACE] 1 1", "0.12 doMacroWithOptionOnProfile [SPACE] 2 1"}},
        {"a macro of several steps is sent whole",
         false,
         2,
         0.06,
         {"0.00 doMacroWithOptionOnProfile [F1];;[F2] 1 1", "0.05 doMacroWithOptionOnProfile [F1];;[F2] 1 1",
          "0.06 doMacroWithOptionOnProfile [F1];;[F2] 2 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pad = makePad(content);
        // Decides which macro the "Copy" button sends: [CMD+c] when set, [CTRL+c] when not.
        services->connection->mac = c.mac;
        services->connection->clear();
        const double start = now();
        auto button = buttonOf(*pad, c.tag);
        if (c.holdFor == 0) {
            recognizerOf<ui::UITapGestureRecognizer>(*button)->simulateState(ui::UIGestureRecognizerState::Ended);
        } else {
            hold(*button, ui::UIGestureRecognizerState::Began);
            // The button stays selected for as long as the hold lasts.
            EXPECT_TRUE(button->isSelected());
            // A hold of 0.12 s passes the repeats at 0.05 and 0.10 and ends before the one due at
            // 0.15, so the release comes at 0.12.
            advance(c.holdFor);
            hold(*button, ui::UIGestureRecognizerState::Ended);
            EXPECT_FALSE(button->isSelected());
        }
        advance(0.5);  // nothing more comes
        EXPECT_EQ(sent(start), c.calls);
        pad->removeFromSuperview();
    }
}

TEST_F(ControlPadViewTest, EveryWayAHoldEndsReleasesTheKeyOnce) {
    const auto content = rows({2});
    const struct {
        const char* name;
        // Ends the hold in its own way; the expected calls afterwards are the same for all the
        // cases.
        std::function<void(ControlPadView&, ui::UIButton&)> end;
    } cases[] = {
        {"the recogniser is cancelled",
         [&](ControlPadView&, ui::UIButton& b) { hold(b, ui::UIGestureRecognizerState::Cancelled); }},
        {"the buttons are rebuilt", [](ControlPadView& p, ui::UIButton&) { p.refreshButtons(true); }},
        {"the pad leaves the window", [](ControlPadView& p, ui::UIButton&) { p.removeFromSuperview(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pad = makePad(content);
        services->connection->clear();
        const double start = now();
        auto button = buttonOf(*pad, 0);
        hold(*button, ui::UIGestureRecognizerState::Began);
        // Long enough for the repeat at 0.05 and short of the next at 0.10, so the release falls
        // at 0.07.
        advance(0.07);
        c.end(*pad, *button);
        // Ten more repeats would fit into this half second, so a timer left running would show up
        // in the list.
        advance(0.5);
        EXPECT_EQ(sent(start),
                  (Lines{"0.00 doMacroWithOptionOnProfile [F1] 1 1", "0.05 doMacroWithOptionOnProfile [F1] 1 1",
                         "0.07 doMacroWithOptionOnProfile [F1] 2 1"}));
        // Besides sending the release, the pad must forget that the button was held.
        EXPECT_TRUE(pad->heldTags().empty());
        pad->removeFromSuperview();
    }
    // A pad taken away and dropped while held releases once.
    auto pad = makePad(content);
    services->connection->clear();
    const double start = now();
    hold(*buttonOf(*pad, 1), ui::UIGestureRecognizerState::Began);
    // Shorter than the first repeat at 0.05, so only the press and the release are expected.
    advance(0.01);
    pad->removeFromSuperview();
    // Drops the test's own reference after the pad has left the window; neither step may send a
    // second release.
    pad.reset();
    advance(0.5);
    EXPECT_EQ(sent(start),
              (Lines{"0.00 doMacroWithOptionOnProfile [F2] 1 1", "0.01 doMacroWithOptionOnProfile [F2] 2 1"}));
}

TEST_F(ControlPadViewTest, TwoHeldButtonsWithOneMacroRepeatOnTheirOwn) {
    const auto content = ControlPadView::rowsFromValue(
        platform::Value::array({platform::Value::array({padButton("Up", "[UP]"), padButton("Up too", "[UP]")})}));
    auto pad = makePad(content);
    services->connection->clear();
    const double start = now();
    hold(*buttonOf(*pad, 0), ui::UIGestureRecognizerState::Began);
    advance(0.01);
    hold(*buttonOf(*pad, 1), ui::UIGestureRecognizerState::Began);
    // The first button is released at 0.03, before its own first repeat would have come.
    advance(0.02);
    hold(*buttonOf(*pad, 0), ui::UIGestureRecognizerState::Ended);
    // The second button was pressed at 0.01, so its repeat is due at 0.06 and its release comes at
    // 0.08. Letting go of the first must not stop that timer, although both send [UP]; holds are
    // therefore kept per button, not per macro.
    advance(0.05);
    hold(*buttonOf(*pad, 1), ui::UIGestureRecognizerState::Ended);
    EXPECT_EQ(sent(start),
              (Lines{"0.00 doMacroWithOptionOnProfile [UP] 1 1", "0.01 doMacroWithOptionOnProfile [UP] 1 1",
                     "0.03 doMacroWithOptionOnProfile [UP] 2 1", "0.06 doMacroWithOptionOnProfile [UP] 1 1",
                     "0.08 doMacroWithOptionOnProfile [UP] 2 1"}));
}

// Keeps the reported tags in the order they arrive, so a test can check both which buttons were
// reported and how often.
class TappedRecorder : public ControlPadViewDelegate {
public:
    void controlPadViewButtonWasTapped(ControlPadView&, int tag) override { tags.push_back(tag); }
    std::vector<int> tags;
};

TEST_F(ControlPadViewTest, EditModeReportsTapsAndSendsNothing) {
    auto editor = std::make_shared<TappedRecorder>();
    auto pad = ControlPadView::initWithFrame(CGRectMake(5, 0, 310, 284));
    pad->setProfile("Edited");
    pad->setDelegate(editor);
    // The pad gets a name and a file as well as a profile, so the check for a missing Cache folder
    // at the end shows that the profile alone rules out caching.
    pad->setPadName("Keys_b");
    pad->setPadFile(profileFolder("Edited") / "Keys.plist");
    pad->createButtons(rows({2, 3}));
    window->addSubview(pad);
    services->connection->clear();
    // Tag 12 is row 1, column 2, the same button that is renamed below through
    // mutableButtons()[1][2].
    recognizerOf<ui::UITapGestureRecognizer>(*buttonOf(*pad, 12))->simulateState(ui::UIGestureRecognizerState::Ended);
    hold(*buttonOf(*pad, 1), ui::UIGestureRecognizerState::Began);
    // A full second would give a live pad time for many repeats; here neither a macro nor a tapped
    // tag may come from the hold.
    advance(1.0);
    hold(*buttonOf(*pad, 1), ui::UIGestureRecognizerState::Ended);
    // Only the tap is reported; the held button 1 is missing from the list.
    EXPECT_EQ(editor->tags, (std::vector<int>{12}));
    EXPECT_TRUE(services->connection->texts().empty());
    // The editor changes the rows in place and redraws; a pad with a profile is never cached.
    pad->mutableButtons()[1][2].text = "Renamed";
    // Changing a record does not touch the button already on screen, so the new caption is read
    // after a rebuild.
    pad->refreshButtons(true);
    EXPECT_EQ(buttonOf(*pad, 12)->currentTitle(), "Renamed");
    EXPECT_FALSE(std::filesystem::exists(documents() / "Cache"));
}

TEST_F(ControlPadViewTest, TheClassImageCacheKeepsTheNewest150) {
    std::filesystem::create_directories(home.path() / "pictures");
    auto pixel = ui::UIImage::imageNamed("pad-bigbuttons.png");
    ASSERT_TRUE(pixel);
    const auto png = ui::UIImagePNGRepresentation(*pixel);
    std::vector<std::string> paths;
    // 151 files are one more than the cache keeps, so loading them all must push out exactly one
    // picture.
    for (int i = 0; i < 151; ++i) {
        paths.push_back((home.path() / "pictures" / std::to_string(i)).string());
        ASSERT_TRUE(platform::writeFileAtomically(paths.back(), png));
    }
    auto pad = ControlPadView::initWithFrame(CGRectMake(5, 0, 310, 364));
    const auto first = pad->loadCachedButtonImage(paths[0]);
    EXPECT_EQ(pad->loadCachedButtonImage(paths[0]), first) << "the second load is the cached picture";
    // Starts at 1 because the first path is already cached, and leaves that one as the oldest.
    for (int i = 1; i < 151; ++i) pad->loadCachedButtonImage(paths[static_cast<std::size_t>(i)]);
    EXPECT_EQ(ControlPadView::cachedImageCount(), 150u);
    // The files all hold the same PNG, so a difference here means a newly loaded picture and not
    // other contents.
    EXPECT_NE(pad->loadCachedButtonImage(paths[0]), first) << "the 151st picture pushed the first out";
    // A path without a file gives null.
    EXPECT_FALSE(pad->loadCachedButtonImage((home.path() / "pictures" / "missing").string()));
    // Icon names climb out of no folder.
    EXPECT_FALSE(pad->loadButtonImage("../../pictures/0"));
    // An absolute path is refused in the same way as one that climbs with "..".
    EXPECT_FALSE(pad->loadButtonImage("/etc/passwd"));
    EXPECT_TRUE(pad->loadButtonImage("play.png")) << "the bundle's pad icons";
}

}  // namespace
}  // namespace zr::testing
