// The upload server on a disk whose free space the test knows: a 48 MiB tmpfs it mounts for
// the home. What the device may still take is what the disk has beyond its reserve, and an
// upload past it is refused with the page saying why, with the sizes; what fits is stored.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "common/Loopback.h"
#include "common/RenderFolder.h"
#include "platform/Files.h"
#include "webserver/MyDAVConnection.h"
#include "webserver_test_util.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

std::string formPost(const std::string& fileName, const std::string& content) {
    const std::string body = "--B0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                             "\"\r\nContent-Type: application/zip\r\n\r\n" + content +
                             "\r\n--B0und\r\nContent-Disposition: form-data; name=\"button\"\r\n\r\nSubmit\r\n"
                             "--B0und--\r\n";
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B0und\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class UploadRoom : public ::testing::Test {
protected:
    static constexpr std::uint64_t kDisk = 48ull << 20;
    static constexpr std::uint64_t kReserve = 16ull << 20;

    void SetUp() override {
        disk_ = dir_.path() / "disk";
        fs::create_directories(disk_);
        const std::string options = "size=" + std::to_string(kDisk);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs for the home: " << std::strerror(errno);
        mounted_ = true;
        previousHome_ = platform::AppHome::current();
        platform::AppHome home(disk_ / "home");
        ASSERT_TRUE(home.create().ok());
        platform::AppHome::setCurrent(home);
        apps_ = home.documents() / "Apps";
        fs::create_directories(apps_);
        server_ = HTTPServer::create(platform::ServicePublisher::inProcess());
        server_->setConnectionClass<MyDAVConnection>();
        server_->setDocumentRoot(apps_.string());
        HTTPLimits limits;
        limits.freeSpaceReserve = kReserve;
        server_->setLimits(limits);
        ASSERT_TRUE(server_->start());
    }
    void TearDown() override {
        if (server_) server_->stop();
        server_.reset();
        if (!mounted_) return;
        platform::AppHome::setCurrent(previousHome_);
        ::umount2(disk_.c_str(), MNT_DETACH);
    }
    std::string request(const std::string& bytes) {
        test::RawClient client(server_->listeningPort());
        client.send(bytes);
        return client.readReply();
    }
    std::uint64_t freeOnDisk() const { return platform::availableSpace(disk_).value_or(0); }

    test::TempDir dir_;
    fs::path disk_;
    bool mounted_ = false;
    platform::AppHome previousHome_{""};
    fs::path apps_;
    std::shared_ptr<HTTPServer> server_;
};

TEST_F(UploadRoom, AnUploadPastTheDisksReserveIsRefusedWithWhy) {
    ASSERT_EQ(freeOnDisk(), kDisk);
    // The largest upload the disk takes beside its reserve (the form's own lines come on top).
    const std::string largest = test::patternBytes(kDisk - kReserve - (64 << 10));
    std::string page;
    testing::secondsTaken("the largest form upload answered", [&] { page = request(formPost("Largest.zip", largest)); });
    EXPECT_EQ(test::statusOf(page), 200);
    EXPECT_NE(page.find("\tUpload Completed.\n"), std::string::npos) << test::bodyOf(page);
    EXPECT_EQ(fs::file_size(MyDAVConnection::uploadsFolder() / "Largest.zip"), largest.size());

    // The next one finds the disk at its reserve: the form, and a PUT, are answered from their
    // announced length, and nothing of them is stored.
    const std::uint64_t freeNow = freeOnDisk();
    const std::string next = test::patternBytes(40 << 20);
    // As a browser's first packets: the rest it would send after the answer is not read.
    const std::string nextPost = formPost("Next.zip", next);
    page = request(nextPost.substr(0, nextPost.find("\r\n\r\n") + 4 + 1000));
    EXPECT_EQ(test::statusOf(page), 507);
    const std::string body = test::bodyOf(page);
    EXPECT_NE(body.find("\tUpload Error.\n"), std::string::npos) << body;
    const std::regex why(
        "\tNot enough room on the device: the upload takes 40\\.0 MB, but only ([0-9.]+) KB can be stored now "
        "\\(the device has ([0-9.]+) MB free and keeps 16\\.0 MB of it free\\)\\.<br />\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(body, said, why)) << body;
    EXPECT_NEAR(std::stod(said[2]), static_cast<double>(freeNow) / (1 << 20), 0.1);
    EXPECT_NEAR(std::stod(said[1]), static_cast<double>(freeNow - kReserve) / 1024, 0.1);
    test::RawClient put(server_->listeningPort());
    put.send("PUT /next.bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(next.size()) + "\r\n\r\n");
    EXPECT_EQ(test::statusOf(put.readReply()), 507);
    EXPECT_FALSE(fs::exists(MyDAVConnection::uploadsFolder() / "Next.zip"));
    EXPECT_FALSE(fs::exists(apps_ / "next.bin"));

    // A person choosing the file in a real browser sees the same page, not a broken connection.
    dir_.write("Next.zip", next);
    const auto shots = testing::renderFolder("zr-uploads") / "chromium-no-room";
    const std::string browser = testing::commandOutput(
        "timeout 90 /usr/bin/python3 " + std::string(ZR_SOURCE_DIR) + "/tests/peers/chromium_upload.py http://127.0.0.1:" +
        std::to_string(server_->listeningPort()) + "/ '" + (dir_.path() / "Next.zip").string() + "' '" +
        shots.string() + "' 2>&1");
    ASSERT_EQ(browser.find("\"error\""), std::string::npos) << browser;
    EXPECT_NE(browser.find("Upload Error. Not enough room on the device: the upload takes 40.0 MB"), std::string::npos)
        << browser;
    EXPECT_FALSE(fs::exists(MyDAVConnection::uploadsFolder() / "Next.zip"));

    // What is left beyond the reserve still takes a small file.
    page = request("PUT /small.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nfits");
    EXPECT_EQ(test::statusOf(page), 201);
}

// A client that waits for the go-ahead before its body ("Expect: 100-continue", as curl sends
// for a large file) is told at once when the disk has no room for it: no "100 Continue", the
// 507, nothing stored, and no body sent for nothing. One that fits is told to go on.
TEST_F(UploadRoom, AnUploadWaitingForTheGoAheadIsToldAtOnceThatThereIsNoRoom) {
    ASSERT_EQ(freeOnDisk(), kDisk);
    const std::uint64_t tooLarge = kDisk - kReserve + (1 << 20);
    {
        SCOPED_TRACE("PUT");
        test::RawClient put(server_->listeningPort());
        put.send("PUT /big.bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(tooLarge) +
                 "\r\nExpect: 100-continue\r\n\r\n");
        EXPECT_EQ(test::statusOf(put.readReply(false, 60)), 507);
        EXPECT_TRUE(put.closedWithin(60));
    }
    {
        SCOPED_TRACE("the page's form");
        test::RawClient post(server_->listeningPort());
        post.send(
            "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B0und\r\n"
            "Content-Length: " +
            std::to_string(tooLarge) + "\r\nExpect: 100-continue\r\n\r\n");
        const std::string page = post.readReply(false, 60);
        EXPECT_EQ(test::statusOf(page), 507);
        EXPECT_NE(test::bodyOf(page).find("Not enough room on the device: the upload takes 33.0 MB"), std::string::npos)
            << test::bodyOf(page);
    }
    EXPECT_FALSE(fs::exists(apps_ / "big.bin"));
    EXPECT_EQ(freeOnDisk(), kDisk) << "nothing of either was written";

    test::RawClient fits(server_->listeningPort());
    const std::string body = test::patternBytes(1 << 20);
    fits.send("PUT /fits.bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(test::statusOf(fits.readReply(true, 60)), 100);
    fits.send(body);
    EXPECT_EQ(test::statusOf(fits.readReply(false, 60)), 201);
    EXPECT_EQ(fs::file_size(apps_ / "fits.bin"), body.size());
}

}  // namespace
}  // namespace zr
