// The macro lists: the global macros ("Documents/global.plist", shared by every profile) and the
// current profile's ("macros.plist" of its folder), one at a time, switched with "App" /
// "Global" in the navigation bar. A tap runs a macro on the computer, a long press runs it and
// closes the list; in edit mode a tap opens the macro editor on the record, rows are deleted and
// moved, and the last row adds a macro.
//
// The list is written back to its file after every change (delete, move, add, an edit made in
// the editor, as the editor leaves or the application quits), when the application goes to the background,
// when the list switches and when the screen goes away, so that an application killed meanwhile
// loses nothing; and only when it differs from the file, so that merely looking rewrites nothing
// and tells the sync engine nothing.
//
// The application delegate pushes it for `raiseActions` (both lists); the settings screen pushes
// it, made by name, with `setShowGlobalMacrosOnly` (the global list only). Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ProfileFiles.h"
#include "platform/Object.h"
#include "platform/Value.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UISegmentedControl.h"
#include "ui/UITableView.h"

namespace zr {

class MacroEditViewController;

class MacrosViewController : public ui::UITableViewController, public MacroListPresentation {
public:
    /// A macro row's detail shows at most this many characters; a longer one is cut.
    static constexpr std::size_t kDetailCharacters = 30;
    static constexpr ui::CGFloat kRowHeight = 55;

    explicit MacrosViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Grouped);
    ~MacrosViewController() override;

    // --- properties ---
    bool showGlobalMacros() const { return showGlobalMacros_; }
    void setShowGlobalMacros(bool show) { showGlobalMacros_ = show; }
    bool showGlobalMacrosOnly() const { return showGlobalMacrosOnly_; }
    /// Set before the view loads: only the global list, no switch.
    void setShowGlobalMacrosOnly(bool only) override { showGlobalMacrosOnly_ = only; }
    /// The file of the list showing; nullopt until the first load.
    const std::optional<std::filesystem::path>& macrosConfigPath() const { return macrosConfigPath_; }
    /// The records showing. The editor changes them in place, so they are shared.
    const std::vector<std::shared_ptr<MacroRecord>>& macros() const { return macros_; }
    /// A macro was created since the list last showed; the next appearance scrolls to it.
    bool macroAdded() const { return macroAdded_; }
    /// The App / Global switch (null in global-only mode or before the view loads).
    const std::shared_ptr<ui::UISegmentedControl>& modeControl() const { return modeControl_; }

    // --- operations ---
    /// Saves the list showing, then reads the one `showGlobalMacros` names.
    void loadMacros();
    /// Writes the list showing to its file when it differs from it, and tells the sync engine.
    void saveMacros();
    /// The switch's action: the other list, with a flip.
    void toggleMode();
    void startEditing();
    void stopEditing();
    /// A long press on a macro row: runs it and closes the list (not while editing).
    void handleLongPress(ui::UIGestureRecognizer& recognizer);
    /// "MacroCreated" from the editor this list opened to create a macro: the macro is added.
    void handleMacroCreatedNotification(const platform::Object& sender, const platform::Value& userInfo);
    void handleBackgroundNotification();

    /// What a macro row shows under its title: the macro run on this computer, cut to
    /// kDetailCharacters - 1 characters and "..." when longer than kDetailCharacters. Characters
    /// are what a person sees as one (an accented letter, an emoji, a flag): none is ever split.
    static std::string detailText(const MacroRecord& macro, bool isMac);

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    /// The list is written at the quit, while the application is whole (an editor over it has
    /// committed into it first); the save its destructor makes then finds nothing changed.
    void applicationWillQuit() override;

    // --- table ---
    long tableViewNumberOfRowsInSection(ui::UITableView& table, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::UITableView& table, ui::UITableViewCell& cell,
                                                   ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    bool tableViewCanMoveRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    ui::UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::UITableView& table,
                                                                           ui::NSIndexPath ip) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& table, ui::UITableViewCellEditingStyle style,
                                                      ui::NSIndexPath ip) override;
    void tableViewMoveRowAtIndexPathToIndexPath(ui::UITableView& table, ui::NSIndexPath from,
                                                ui::NSIndexPath to) override;
    ui::NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        ui::UITableView& table, ui::NSIndexPath from, ui::NSIndexPath proposed) override;

private:
    std::shared_ptr<MacrosViewController> self();
    bool isMacRow(long row) const { return row >= 0 && row < static_cast<long>(macros_.size()); }
    bool connectionIsMac() const;
    /// The current profile ("" without one).
    std::string currentProfile() const;
    void runMacroAtRow(long row);
    /// Pushes the editor on `macro` (null: a new macro).
    void pushEditor(std::shared_ptr<MacroRecord> macro);
    void setEditButton(bool editing);
    void styleCreateCell(ui::UITableViewCell& cell) const;
    void observeNotifications();

    platform::Target me_;
    bool observing_ = false;
    bool showGlobalMacros_ = false;
    bool showGlobalMacrosOnly_ = false;
    bool macroAdded_ = false;
    std::optional<std::filesystem::path> macrosConfigPath_;
    /// Which list `macros_` came from: the global one, or this profile's.
    bool loadedGlobal_ = false;
    std::string loadedProfile_;
    /// The list's file is there but cannot be read (it was said, and it is kept when saved over).
    bool loadedUnreadable_ = false;
    std::vector<std::shared_ptr<MacroRecord>> macros_;
    /// The editor this list opened to create a macro: only its "MacroCreated" is taken.
    std::weak_ptr<MacroEditViewController> creator_;
    std::shared_ptr<ui::UISegmentedControl> modeControl_;
};

}  // namespace zr
