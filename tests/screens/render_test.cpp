// Pictures of the connect screen (saved and discovered computers, edit mode) and of the
// editor (a new form, an edited record), written as PNG files for a person to look at:
// into $ZR_RENDER_DIR, else <temp>/zr-screens-renders.

#include "ScreensFixture.h"
#include "common/RenderPicture.h"

namespace zr::testing {
namespace {

class ScreenRenders : public ScreensTest {
protected:
    void render(const std::string& name) {
        drain();
        writePicture(*window, "zr-screens-renders", name);
    }
};

TEST_F(ScreenRenders, ConnectionListAndEditor) {
    saveRecord(
        "Office iMac",
        {{"hostname", "Office iMac"}, {"domain", "local."}, {"service", "_rfb._tcp."}, {"mac", "aa:bb:cc:dd:ee:ff"}});
    saveRecord("192.168.1.20", {{"hostname", "192.168.1.20"}, {"port", "5900"}, {"password", "pw"}});
    setSetting("AutoConnect", "192.168.1.20");
    auto a = publisher->publish({"local.", "_ZorvoRemote._tcp.", "Studio Mac", 41660, {}}, nullptr);
    auto b = publisher->publish({"local.", "_rfb._tcp.", "Render Box", 5900, {}}, nullptr);
    auto list = presentList(true);
    platform::RunLoop::main().runUntil([&] { return list->detectedServers().size() == 2; });
    render("connection-list");

    list->startEditing();
    render("connection-list-editing");
    list->stopEditing();
    advance(1);

    list->tableView()->tapRowAtIndexPath({0, 2});  // Add Connection
    render("connection-list-add-sheet");
    ui::UIAlertPanel::topActionSheet()->tapButtonAtIndex(1);  // Screen Sharing
    topEditor()->tableView()->layoutIfNeeded();
    render("connection-editor-new");
    listNav->popViewControllerAnimated(false);

    list->startEditing();
    list->tableView()->tapRowAtIndexPath({0, 0});  // 192.168.1.20
    render("connection-editor-edit");
    listNav->popViewControllerAnimated(false);
    list->stopEditing();
    advance(1);

    list->tableView()->tapRowAtIndexPath({0, 0});
    render("connection-list-connecting");
}

}  // namespace
}  // namespace zr::testing
