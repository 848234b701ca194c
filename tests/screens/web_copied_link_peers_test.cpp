// A link copied in the browser while connected for real: to the scripted ZorvoVNC server the
// sheet offers it (for a PC or a Mac, as the handshake said) and "Open" sends the URL message
// the server logs; to Xvnc, or with no connection, no sheet shows.
#include <gtest/gtest.h>

#include "WebTestSupport.h"
#include "common/RealServers.h"
#include "remote/VncConnection.h"
#include "ui/ViewFinder.h"
#include "common/RunawayBound.h"

namespace zr::testing {
namespace {

class CopiedLinkTest : public WebTest {
protected:
    void TearDown() override {
        if (connection) connection->disconnect();
    }
    /// A real connection to 127.0.0.1:port, as the delegate's.
    void connect(const std::string& port, const std::string& password) {
        connection = VncConnection::create();
        app->connectionOverride = connection;
        connection->setPassword(password);
        connection->connectToHostOnPort("127.0.0.1", port);
        ASSERT_TRUE(waitFor([&] { return connection->isConnected(); }, kRunawaySeconds)) << "no connection";
    }
    void showBrowser() {
        browser = std::dynamic_pointer_cast<WebViewController>(screenNamed("WebViewController"));
        browser->setShowToolbar(true);
        browser->setNewUrl(site_->url("/page2"));
        rootNav->presentModalViewControllerAnimated(browser, false);
        ASSERT_TRUE(waitFor([&] { return !browser->outlets().webView->isLoading(); }));
    }

    std::shared_ptr<VncConnection> connection;
    std::shared_ptr<WebViewController> browser;
};

/// The hexadecimal of an ASCII text as the string message carries it: UTF-16, big-endian.
std::string utf16Hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {'0', '0', digits[c >> 4], digits[c & 15]};
    return out;
}

TEST_F(CopiedLinkTest, TheZorvoVncServerIsAskedToOpenIt) {
    for (const char* type : {"80", "81"}) {
        SCOPED_TRACE(type);
        const bool mac = std::string(type) == "81";
        PythonPeer peer("zorvo_vnc_server.py", {"--types", type, "--password", "pw"});
        connect(peer.port(), "pw");
        ASSERT_TRUE(connection->isZorvoVNC());
        showBrowser();
        const std::string link = site_->url(mac ? "/for-the-mac" : "/for-the-pc");
        ui::UIPasteboard::generalPasteboard()->setURL(link);
        auto sheet = browser->linkLaunchSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(ui::panelTexts(*sheet),
                  (std::vector<std::string>{link, mac ? "Open on Mac?" : "Open on PC?", "Cancel"}));
        ASSERT_EQ(ui::tapPanelButton(*window, mac ? "Open on Mac?" : "Open on PC?"), "");
        bool sent = false;
        while (!sent) {
            const platform::Value e = peer.readJson(kRunawaySeconds);
            if (e.isNull()) break;
            sent = e["message"].stringValue().find(utf16Hex(link)) != std::string::npos;
        }
        EXPECT_TRUE(sent) << "the server logged no message with the URL";
        rootNav->dismissModalViewControllerAnimated(false);
        connection->disconnect();
        ui::UIPasteboard::generalPasteboard()->setItems({});
    }
}

TEST_F(CopiedLinkTest, XvncOrNoConnectionGetsNoSheet) {
    XvncServer desktop("s3cret");
    ASSERT_TRUE(desktop.ready()) << "Xvnc did not start";
    connect(desktop.port(), "s3cret");
    EXPECT_FALSE(connection->isZorvoVNC());
    showBrowser();
    ui::UIPasteboard::generalPasteboard()->setURL(site_->url("/copied"));
    EXPECT_FALSE(browser->linkLaunchSheet());
    connection->disconnect();
    ASSERT_TRUE(waitFor([&] { return !connection->isConnected(); }));
    ui::UIPasteboard::generalPasteboard()->setURL(site_->url("/copied-again"));
    EXPECT_FALSE(browser->linkLaunchSheet());
    EXPECT_FALSE(ui::topPanel());
}

}  // namespace
}  // namespace zr::testing
