// The pull-to-sync header on its own: the date lines in a fixed time zone, the arrow's flips,
// the spinner and the status line.
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>

#include "common/ScreenWorld.h"
#include "profiles/PullToSyncHeaderView.h"
#include "ui/UIViewAnimation.h"

namespace zr::testing {
namespace {

// Holds a header without any table around it. The world is declared first, so it is there before
// the header is built and outlives it.
class PullToSyncHeaderTest : public ::testing::Test {
protected:
    ScreenWorld world;
    // The frame ends at y = 0 (-416 + 416), so the whole header lies above the origin, where
    // pulling would reveal it.
    std::shared_ptr<PullToSyncHeaderView> header =
        PullToSyncHeaderView::initWithFrame(ui::CGRectMake(0, -416, 320, 416));
    std::string detail() const { return header->detailLabel()->text(); }
    std::string status() const { return header->statusLabel()->text(); }
};

// Seconds since 2001-01-01 UTC of the wall times named in the rows.
constexpr double kParis5Mar2012At1407 = 352645620;
// Paris is one hour ahead of UTC on this day, so 9:05 there is 8:05 UTC.
constexpr double kParis5Mar2012At0905 = 352627500;
// New York is five hours behind UTC in December: this is 5:30 UTC, and half past midnight is the
// case where the hour must read 12 and not 0.
constexpr double kNewYork13Dec2026At0030 = 818832600;

// A given date is shown as month and day without a year, the current one as day, month and
// two-digit year. Both use a twelve-hour clock with minutes of two digits and "a" or "p".
TEST_F(PullToSyncHeaderTest, DateLinesInTheZoneGiven) {
    struct Row {
        const char* name;
        const char* zone;
        bool current;  // setCurrentDate at `when`, else setDate(`when`)
        std::optional<double> when;
        const char* expected;
    } rows[] = {
        {"no date yet", "Europe/Paris", false, std::nullopt, "Last Sync: <Unknown>"},
        {"afternoon", "Europe/Paris", false, kParis5Mar2012At1407, "Last Sync: Mar-5 @ 2:07p"},
        {"the same instant elsewhere", "UTC", false, kParis5Mar2012At1407, "Last Sync: Mar-5 @ 1:07p"},
        {"morning", "Europe/Paris", false, kParis5Mar2012At0905, "Last Sync: Mar-5 @ 9:05a"},
        {"now, afternoon", "Europe/Paris", true, kParis5Mar2012At1407, "Synced: 5-Mar-12 @ 2:07p"},
        {"now, just past midnight", "America/New_York", true, kNewYork13Dec2026At0030, "Synced: 13-Dec-26 @ 12:30a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The zone comes before the date, so that the line is written in the row's own zone and
        // not in the previous one's.
        header->setTimeZone(row.zone);
        if (row.current) {
            // setCurrentDate() takes no argument and reads the clock, so the virtual wall time has
            // to be set first.
            world.clock->clock().setWallNow(platform::Date{*row.when});
            header->setCurrentDate();
        } else {
            header->setDate(row.when ? std::optional(platform::Date{*row.when}) : std::nullopt);
        }
        EXPECT_EQ(detail(), row.expected);
        EXPECT_EQ(status(), "Pull down to sync...");
    }
}

TEST_F(PullToSyncHeaderTest, TwoFlipsTurnTheArrowBack) {
    // A copy, not a reference, since the flips change the layer's transform.
    const auto start = header->arrowImage()->layer().transform;
    EXPECT_FALSE(header->isFlipped());
    ui::UIViewAnimation::clearRecordedAnimations();
    header->flipImageAnimated(true);
    EXPECT_TRUE(header->isFlipped());
    EXPECT_NE(header->arrowImage()->layer().transform, start);
    header->flipImageAnimated(false);
    EXPECT_FALSE(header->isFlipped());
    const auto& back = header->arrowImage()->layer().transform;
    const auto half = ui::CATransform3DMakeRotation(std::numbers::pi, 0, 0, 1);
    // After the second flip the arrow stands at a half turn about the z axis, with m11 at -1 and
    // m12 at 0. The tolerance is there because the sine of a floating-point pi is not exactly
    // zero.
    EXPECT_NEAR(back.m11, half.m11, 1e-9);
    EXPECT_NEAR(back.m12, half.m12, 1e-9);
    const auto& animations = ui::UIViewAnimation::recordedAnimations();
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_DOUBLE_EQ(animations[0].duration, PullToSyncHeaderView::kFlipDuration);
    // A flip without animation is still recorded, with a duration of zero, hence two recordings.
    EXPECT_DOUBLE_EQ(animations[1].duration, 0.0);
}

// The steps run on one header, each starting from the state the last one left. Status 0 asks for
// release and 1 for the pull; 7 and -1 leave the text as it was.
TEST_F(PullToSyncHeaderTest, SpinnerAndStatusLine) {
    struct Step {
        const char* name;
        void (*act)(PullToSyncHeaderView&);
        const char* status;
        bool spinning;
    } steps[] = {
        {"released past the trigger", [](PullToSyncHeaderView& h) { h.setStatus(0); }, "Release to sync...", false},
        {"an unknown status is ignored", [](PullToSyncHeaderView& h) { h.setStatus(7); }, "Release to sync...", false},
        {"a negative one too", [](PullToSyncHeaderView& h) { h.setStatus(-1); }, "Release to sync...", false},
        {"the sync starts", [](PullToSyncHeaderView& h) { h.toggleActivityView(); }, "Syncing...", true},
        {"and ends", [](PullToSyncHeaderView& h) { h.toggleActivityView(); }, "Syncing...", false},
        {"back to the pull", [](PullToSyncHeaderView& h) { h.setStatus(1); }, "Pull down to sync...", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The first toggle starts the spinner and writes "Syncing...", the second stops it but
        // leaves that text, so it takes setStatus(1) to bring the pull text back.
        step.act(*header);
        EXPECT_EQ(status(), step.status);
        EXPECT_EQ(header->activityView()->isAnimating(), step.spinning);
        EXPECT_EQ(header->activityView()->isHidden(), !step.spinning);
        // The arrow and the spinner take turns: exactly one of them is visible after each step.
        EXPECT_EQ(header->arrowImage()->isHidden(), step.spinning);
    }
    // A message goes to the detail line, the one that otherwise carries the date.
    header->setMessage("Updating: 3 files to go.");
    EXPECT_EQ(detail(), "Updating: 3 files to go.");
}

}  // namespace
}  // namespace zr::testing
