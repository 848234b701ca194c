#include <gtest/gtest.h>

#include <filesystem>

#include "common/FakeAppServices.h"

namespace zr {
namespace {

TEST(AppServicesTest, TheSharedApplicationsDelegateAnswersAsTheServices) {
    auto dir = std::filesystem::temp_directory_path() / ("zr-app-services-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto fake = testing::FakeAppServices::install(dir.string());
    ASSERT_EQ(AppServices::shared(), fake);
    AppServices::shared()->conn()->doMacro("[CMD+c]");
    EXPECT_EQ(fake->connection->texts(), std::vector<std::string>{"doMacroWithOptionOnProfile [CMD+c] 0 1"});
    ui::UIApplication::sharedApplication().setDelegate({});
    EXPECT_EQ(AppServices::shared(), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zr
