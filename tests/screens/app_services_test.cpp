/*
 * Checks that the service accessors follow the shared application's delegate: with a fake
 * installed, macros and alerts land in its records, and once the delegate is cleared the accessors
 * give null.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/FakeAppServices.h"

namespace zr {
namespace {

TEST(AppServicesTest, TheSharedApplicationsDelegateAnswersAsTheServices) {
    // The process id keeps test processes running at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("zr-app-services-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto fake = testing::FakeAppServices::install(dir.string());
    ASSERT_EQ(AppServices::shared(), fake);
    AppServices::shared()->conn()->doMacro("[CMD+c]");
    // The one-argument call arrives in its longer form, with 0 and 1 filled in.
    EXPECT_EQ(fake->connection->texts(), std::vector<std::string>{"doMacroWithOptionOnProfile [CMD+c] 0 1"});
    EXPECT_EQ(AppServices::sharedConn(), fake->conn());
    EXPECT_EQ(AppServices::sharedSettings(), fake->settingsStore);
    showDelegateAlert("Title", "Message");
    EXPECT_EQ(fake->log, std::vector<std::string>{"showAlertWithMessage Title|Message"});

    // Without a delegate (a test that installed none, the application ending) there is nothing
    // to reach, and asking is harmless.
    ui::UIApplication::sharedApplication().setDelegate({});
    EXPECT_EQ(AppServices::shared(), nullptr);
    EXPECT_EQ(AppServices::sharedConn(), nullptr);
    EXPECT_EQ(AppServices::sharedSettings(), nullptr);
    showDelegateAlert("Title", "Message");
    // Still the one entry from the first alert, so the second never reached the detached fake.
    EXPECT_EQ(fake->log.size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zr
