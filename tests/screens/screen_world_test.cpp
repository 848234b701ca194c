// The screen world that every screen test runs in: what one test registers or changes
// process-wide does not reach the next test run in the same process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/ScreenWorld.h"
#include "screens/ScreensRegistration.h"

namespace zr::testing {
namespace {

using ui::UIViewController;

class StandInA : public UIViewController {};
class StandInB : public UIViewController {};

/// What the name gives now: "A", "B", "other" or "none".
std::string madeFrom(const std::string& name) {
    auto screen = UIViewController::controllerNamed(name);
    if (!screen) return "none";
    if (std::dynamic_pointer_cast<StandInA>(screen)) return "A";
    if (std::dynamic_pointer_cast<StandInB>(screen)) return "B";
    return "other";
}

TEST(ScreenWorldTest, TwoTestsRegisteringOneNameEachMakeTheirOwnScreen) {
    const std::string name = "StandInViewController";
    ASSERT_EQ(madeFrom(name), "none");
    {  // the first test: its stand-in, a layout, and the screens' own names
        ScreenWorld world;
        world.registrations.controller<StandInA>(name);
        world.registrations.nib("StandInLayout", [](UIViewController&) { return ui::UIView::create(); });
        registerScreensLayouts();
        EXPECT_EQ(madeFrom(name), "A");
        EXPECT_EQ(madeFrom("ConnectionListViewController"), "other");
    }
    {  // the second test sees none of them until it registers its own
        ScreenWorld world;
        EXPECT_EQ(madeFrom(name), "none");
        EXPECT_FALSE(UIViewController::isNibRegistered("StandInLayout"));
        EXPECT_EQ(madeFrom("ConnectionListViewController"), "none");
        world.registrations.controller<StandInB>(name);
        EXPECT_EQ(madeFrom(name), "B");
    }
    EXPECT_EQ(madeFrom(name), "none");
}

TEST(ScreenWorldTest, ANameReplacedOrWithdrawnInATestComesBackAfterIt) {
    // What the program registered before the tests ran.
    ScopedRegistrations program;
    program.controller<StandInA>("Kept");
    program.controller<StandInA>("Withdrawn");
    {
        ScreenWorld world;
        world.registrations.controller<StandInB>("Kept");
        world.registrations.withdrawController("Withdrawn");
        EXPECT_EQ(madeFrom("Kept"), "B");
        EXPECT_EQ(madeFrom("Withdrawn"), "none");
    }
    EXPECT_EQ(madeFrom("Kept"), "A");
    EXPECT_EQ(madeFrom("Withdrawn"), "A");
}

TEST(ScreenWorldTest, WhatTheWorldSetUpProcessWideIsPutBack) {
    const auto homeBefore = platform::AppHome::current().root();
    std::filesystem::path home;
    {
        ScreenWorld world;
        home = world.home.root();
        EXPECT_EQ(platform::AppHome::current().root(), home);
        EXPECT_TRUE(std::filesystem::is_directory(world.documents()));
        EXPECT_EQ(AppServices::shared(), world.services);
        auto root = UIViewController::create();
        world.showRoot(root);
        EXPECT_EQ(world.window->rootViewController(), world.nav);
        EXPECT_EQ(world.services->navigationController(), world.nav);
        EXPECT_TRUE(root->isViewLoaded());
        const double start = platform::Clock::current().nowSeconds();
        world.advance(5);
        EXPECT_DOUBLE_EQ(platform::Clock::current().nowSeconds() - start, 5) << "virtual time";
    }
    EXPECT_EQ(platform::AppHome::current().root(), homeBefore);
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_EQ(AppServices::shared(), nullptr);
}

}  // namespace
}  // namespace zr::testing
