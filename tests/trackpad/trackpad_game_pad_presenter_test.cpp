// The trackpad screen's game pad presenter, which the "[GAMEPAD" footer tabs call: a new pad
// made by its registered name each time, with the tab's pad name, presented modally in a
// navigation controller whose bar is hidden, with the flip.
#include "TrackpadScreenTestSupport.h"
#include "screens/ScreenPresentation.h"

namespace zr::testing {
namespace {

class StandInGamePad : public ui::UIViewController, public GamePadPresentation {
public:
    void setFileName(const std::string& name) override { names().push_back(name); }
    static std::vector<std::string>& names() {
        static std::vector<std::string> n;
        return n;
    }
};

TEST_F(TrackpadScreenTest, GamePadTabsPresentANewPadModallyWithItsName) {
    show();
    screen->raiseGamePad(std::string("Racing"));
    EXPECT_FALSE(nav->modalViewController()) << "nothing registered: nothing shown";

    int made = 0;
    world.registrations.controller("GameViewController", [&made] {
        ++made;
        return std::make_shared<StandInGamePad>();
    });
    StandInGamePad::names().clear();
    screen->raiseGamePad(std::string("Racing"));
    EXPECT_FALSE(nav->modalViewController()) << "presenters wait for the second appearance";
    EXPECT_EQ(made, 0);
    appearAgain();
    const struct Row {
        const char* name;
        std::optional<std::string> padName;
        std::vector<std::string> given;
    } rows[] = {
        {"[GAMEPAD:Racing]", std::string("Racing"), {"Racing"}},
        {"[GAMEPAD]: no name given", std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StandInGamePad::names().clear();
        const int before = made;
        screen->raiseGamePad(row.padName);
        EXPECT_EQ(made, before + 1) << "a new pad each time";
        auto modal = std::dynamic_pointer_cast<ui::UINavigationController>(nav->modalViewController());
        ASSERT_TRUE(modal);
        EXPECT_TRUE(modal->isNavigationBarHidden());
        EXPECT_EQ(modal->modalTransitionStyle(), ui::UIModalTransitionStyle::FlipHorizontal);
        EXPECT_TRUE(std::dynamic_pointer_cast<StandInGamePad>(modal->topViewController()));
        EXPECT_EQ(StandInGamePad::names(), row.given);
        nav->dismissModalViewControllerAnimated(false);
    }
}

}  // namespace
}  // namespace zr::testing
