// The view finder over the real connection screens, walked as a person walks them: the list,
// the sheet of connection types, the editor and its progress alert. Each row is a screen, a
// text on it and the kind of view the text must find; every step is a tap on a text.
#include <gtest/gtest.h>

#include <functional>

#include "ScreensFixture.h"
#include "common/RenderFolder.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::testing {
namespace {

using ui::findText;
using ui::tapText;

class ScreensFinderTest : public ScreensTest {
protected:
    std::string visibleScreen() const { return ui::controllerClassName(ui::visibleViewController(*window).get()); }
    /// The class of the view that shows `text` ("UILabel"), or why none does.
    std::string viewClassOf(const std::string& text) const {
        auto found = findText(*window, text);
        return found ? ui::shortClassName(typeid(*found->view)) : found.error;
    }
};

struct FinderRow {
    const char* screen;  // the visible screen's class, "" when an alert or sheet is on top
    const char* text;
    const char* view;  // the class of the view the text finds, or the finder's message
};

TEST_F(ScreensFinderTest, EveryStepOfAddingAComputerIsFoundByItsText) {
    // Each stage: how to get there from the one before (a tap on a text), then what it shows.
    struct Stage {
        const char* name;
        std::function<void()> reach;
        std::vector<FinderRow> rows;
    };
    const Stage stages[] = {
        {"list",
         [this] {
             presentList();
             drain();
         },
         {
             {"ConnectionListViewController", "Connect", "UILabel"},
             {"ConnectionListViewController", "Cancel", "UIBarItemButton"},
             {"ConnectionListViewController", "Add Connection", "UILabel"},
             {"ConnectionListViewController", "Setup Instructions", "UILabel"},
             {"ConnectionListViewController", "Edit", "no \"Edit\" on the screen; visible: \"Cancel\", \"Connect\", "},
         }},
        {"sheet of connection types",
         [this] { EXPECT_EQ(tapText(*window, "Add Connection"), ""); },
         {
             {"", "Choose a connection type", "UIActionSheet"},
             {"", "VNC", "PanelButton"},
             {"", "Screen Sharing", "PanelButton"},
             {"", "Add Connection", "\"Add Connection\" shows but is covered by an alert or sheet"},
         }},
        {"editor",
         [this] {
             EXPECT_EQ(ui::tapPanelButton(*window, "VNC"), "");
             advance(1);
         },
         {
             {"ConnectionDetailViewController", "New Connection", "UILabel"},
             {"ConnectionDetailViewController", "Back", "UIBarItemButton"},
             {"ConnectionDetailViewController", "Connect", "UIBarItemButton"},
             {"ConnectionDetailViewController", "Host", "UILabel"},
             {"ConnectionDetailViewController", "IP Address", "UITextField"},
             {"ConnectionDetailViewController", "Port", "UILabel"},
         }},
        {"progress alert",
         [this] {
             window->deliverText("127.0.0.1");
             auto port = ui::findControlByCaption<ui::UITextField>(*window, "Port", "field");
             ASSERT_TRUE(port) << port.error;
             (*port)->becomeFirstResponder();
             (*port)->pressReturn();
             advance(0.1);
         },
         {
             {"", "Connecting to 127.0.0.1...", "UIAlertView"},
             {"", "Host", "\"Host\" shows but is covered by an alert or sheet"},
         }},
    };
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        stage.reach();
        for (const auto& row : stage.rows) {
            SCOPED_TRACE(row.text);
            if (*row.screen) {
                EXPECT_EQ(visibleScreen(), row.screen);
            }
            const std::string found = viewClassOf(row.text);
            if (std::string(row.view).find(' ') == std::string::npos) {
                EXPECT_EQ(found, row.view);
            } else {
                EXPECT_EQ(found.rfind(row.view, 0), 0u) << found;
            }
        }
    }
}

TEST_F(ScreensFinderTest, TheListsRowsReadSectionBySectionAndTheFoundFrameOutlinesTheRow) {
    saveRecord("office", {{"hostname", "10.0.0.2"}, {"port", "5900"}});
    saveRecord("attic", {{"hostname", "10.0.0.3"}, {"port", "5900"}});
    auto list = presentList();
    drain();
    auto rows = ui::tableRowTexts(*list->tableView());
    ASSERT_GE(rows.size(), 2u);
    std::vector<std::string> saved;
    for (const auto& r : rows[0]) saved.push_back(r.joined());
    EXPECT_EQ(saved, (std::vector<std::string>{"attic", "office", "Add Connection"}));
    EXPECT_EQ(ui::navigationTitle(*window), "Connect");

    // A picture of the screen with the found rectangle outlined, to check frames by eye.
    auto found = findText(*window, "office");
    ASSERT_TRUE(found) << found.error;
    auto outline = ui::UIView::create(found->frame);
    outline->setBackgroundColor(std::nullopt);
    outline->setUserInteractionEnabled(false);
    outline->layer().borderWidth = 2;
    outline->layer().borderColor = ui::UIColor::redColor();
    window->addSubview(outline);
    EXPECT_TRUE(
        ui::saveViewToPNGFile(*window, (renderFolder("zr-finder") / "connection-list-office.png").string(), 2.0).ok());
    outline->removeFromSuperview();
    const auto cellFrame = found->view->superview()->convertRectToView(found->view->superview()->bounds(), nullptr);
    EXPECT_TRUE(ui::CGRectContainsRect(cellFrame, found->frame));
}

}  // namespace
}  // namespace zr::testing
