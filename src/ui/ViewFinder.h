// The view finder: what a person sees on the phone, found by its text. The one place where
// screen tests (GoogleTest, on the virtual clock) and the simulator's scenario scripts look at
// the screen and tap it, so that neither taps coordinates.
//
// What counts as a text: every view reports the texts it shows through
// `UIView::shownTexts()` (UIView.h), in its own coordinates: a label its text, a button its
// current title, a text field its text or else its placeholder (nothing while secure), a
// segmented control each segment's title over its segment, a table its section titles, an
// alert or sheet its title and message (its buttons are buttons), a bar button its title and
// the name of its system item ("Add", "Action", "Edit", "Done", "Save", "Cancel"...) whatever it
// draws, and the navigation bar's back button also "Back" whatever its title. A view's
// accessibility label counts as a text over its bounds: controls known only by their picture are
// named that way ("Settings" for the trackpad's gear, "Keyboard", "Left Click", "Right Click",
// "Scroll", the keyboard screen's "Pin" and "Trackpad"...). Views that draw text themselves
// override the hook.
//
// What is visible: the window is laid out first, as a picture of it is, so that nothing is read
// from the places views had before a change of size (a turn). Then a text of a view that is in
// the window, not hidden and not under a hidden or transparent (alpha < 0.01) ancestor, whose
// rectangle shows inside the window, inside every clipping ancestor (scroll views, tables: what
// lies outside a scroll view's visible area does not show) and above the keyboard area, and that
// is not covered by an alert or sheet shown above it. Frames are reported in window
// coordinates, cut to what shows.
//
// Matching: `findText` matches a whole text exactly, case-sensitively; there is no containment
// fallback, so a script never taps something it did not name ("Add" does not find "Add
// Connection"). `containsVisibleText` is the containment check, for conditions only.
//
// Tapping: a found text is tapped in the middle of its visible rectangle with real touches
// through the window (`UIWindow::sendTouchSteps`), so hit-testing decides who gets the tap, as it
// does for a finger. To be found for a tap, a text must be visible, in no disabled control, and
// the window's hit test at that middle must reach the view showing it (itself, an ancestor or a
// descendant): a view in front takes the finger otherwise, and the text counts as covered.
//
// Everything here runs on the main thread (checked).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "ui/UIView.h"

namespace zr::ui {

class UIAlertPanel;
class UITableView;
class UITableViewCell;
class UIViewController;
class UIWindow;
struct NSIndexPath;

/// One text on the screen: the text, where it shows (window coordinates, cut to what shows) and
/// the view that shows it (for a button's title: the button).
struct FoundText {
    std::string text;
    CGRect frame;
    std::shared_ptr<UIView> view;
    /// Where a finger taps it: the middle of what shows.
    CGPoint tapPoint() const { return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)); }
};

/// A finder's answer: the value, or why there is none (a message for a person, naming what was
/// looked for and what the screen shows instead).
template <class T>
struct FindResult {
    std::optional<T> value;
    std::string error;

    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

/// A table row found by one of the texts its cell shows, after it was scrolled into view.
struct FoundRow {
    std::shared_ptr<UITableView> table;
    long section = 0;
    long row = 0;
    std::shared_ptr<UITableViewCell> cell;
    FoundText text;
    /// The row shows a checkmark (accessory type Checkmark).
    bool checked() const;
};

/// What one row of a table shows: its cell's texts in reading order, and its checkmark.
struct TableRowTexts {
    long section = 0;
    long row = 0;
    std::vector<std::string> texts;
    bool checked = false;
    /// The texts joined by " | " ("Host | 192.168.1.5"); "" for a row that shows nothing.
    std::string joined() const;
};

// --- The visible screen ---

/// The screen the user sees: from the window's root view controller, presented (modal)
/// controllers and navigation controllers unwrapped, down to the screen on top. Null when the
/// window has no root view controller.
std::shared_ptr<UIViewController> visibleViewController(const UIWindow& window);
/// The same from a controller (a navigation controller that is not a window's root).
std::shared_ptr<UIViewController> visibleViewController(std::shared_ptr<UIViewController> root);
/// A class's name without namespaces ("ConnectionListViewController", "UILabel"), for messages
/// and checks: `shortClassName(typeid(*view))`.
std::string shortClassName(const std::type_info& type);
/// The class name of a controller without namespaces, "" for null.
std::string controllerClassName(const UIViewController* controller);
/// The title the visible screen's navigation bar shows: its title label, or the texts of the
/// screen's title view joined by " "; "" when the screen shows no navigation bar.
std::string navigationTitle(const UIWindow& window);

// --- Texts ---

/// Every visible text, in reading order (top to bottom, then left to right).
std::vector<FoundText> visibleTexts(const UIWindow& window);
/// The visible texts for a message: "\"Connections\", \"Add Connection\"" (each once).
std::string describeVisibleTexts(const UIWindow& window);
/// Whether a visible text contains `text` (containment, case-sensitive).
bool containsVisibleText(const UIWindow& window, std::string_view text);

/// The frontmost visible, enabled, reachable view showing exactly `text`. An alert or sheet
/// shown above everything wins (what it covers cannot be found). When no such text shows, the
/// rows of the visible tables are searched through their data sources (each table from its
/// first row), and the first row that shows it is scrolled into view
/// (`scrollToRowAtIndexPathAtScrollPositionAnimated`, position None) and found. A row under the
/// keyboard is out of view: a table view controller's table makes room for the keyboard (its
/// bottom inset), so such a row scrolls above the keyboard. On a miss:
/// `no "Foo" on the screen; visible: "Connections", "Add Connection"`, or why a text that
/// shows cannot be tapped (`"Foo" shows but is disabled`, `... but is covered`).
FindResult<FoundText> findText(UIWindow& window, const std::string& text);

// --- Touches ---

/// One finger down and up at `point` (window coordinates) now, through the window's hit-testing.
void tapAtPoint(UIWindow& window, CGPoint point);
/// Finds `text` (findText) and taps it; "" when tapped, else why not.
std::string tapText(UIWindow& window, const std::string& text);

// --- Alerts and sheets ---

/// The alert or sheet shown last that is still showing (the one on top), or null.
std::shared_ptr<UIAlertPanel> topPanel();
/// What a panel shows: its title, its message (alerts), then its button titles, empty ones left out.
std::vector<std::string> panelTexts(const UIAlertPanel& panel);
/// Taps the top panel's button with this exact title, with touches; "" when tapped, else why not
/// ("no alert or sheet shows", `no button "Foo" in "Title"; buttons: "OK", "Cancel"`).
std::string tapPanelButton(UIWindow& window, const std::string& title);

// --- Rows and controls ---

/// The table row whose cell shows exactly `text`, scrolled into view (findText); an error when
/// the text is found outside a table cell or not at all.
FindResult<FoundRow> findRow(UIWindow& window, const std::string& text);
/// The view of a kind (`is`) that a caption names: the caption is found as findText finds it
/// (scrolling its row into view), then the view is looked for in the caption's table cell, or,
/// outside a table, among the caption's siblings (the nearest one). `kind` names the kind in
/// messages ("switch").
FindResult<std::shared_ptr<UIView>> findViewByCaption(UIWindow& window, const std::string& caption,
                                                      const std::function<bool(const UIView&)>& is,
                                                      const std::string& kind);
/// findViewByCaption for a view class: `findControlByCaption<UISwitch>(window, "Auto-connect")`.
template <class T>
FindResult<std::shared_ptr<T>> findControlByCaption(UIWindow& window, const std::string& caption,
                                                    const std::string& kind = "control") {
    auto found = findViewByCaption(
        window, caption, [](const UIView& v) { return dynamic_cast<const T*>(&v) != nullptr; }, kind);
    if (!found) return {std::nullopt, found.error};
    return {std::dynamic_pointer_cast<T>(*found), {}};
}

/// What every row of a table shows, section by section: each row's cell texts in reading order.
/// Rows without a cell on screen are scrolled into view to be read (the data source makes their
/// cells); the table is scrolled back where it was afterwards.
std::vector<std::vector<TableRowTexts>> tableRowTexts(UITableView& table);
/// One section's rows, each joined (TableRowTexts::joined).
std::vector<std::string> tableRowStrings(UITableView& table, long section);
/// The texts a view and its visible subviews show, in reading order, wherever it is (a cell
/// that is not in a window too).
std::vector<std::string> textsInView(const UIView& view);

}  // namespace zr::ui
