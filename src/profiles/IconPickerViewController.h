// The icon picker: the PNG pictures of one folder, in 27 alphabetical sections ("A" to "Z", then
// "?" for the rest) with an index down the side; a tap reports the choice with
// kIconSelectedNotification (user info {"iconPath": the picture's path relative to the folder
// listed}) and goes back. The title view switches between the bundle's pictures ("Built-in":
// "Images/<icon folder>") and the profile's own ("Custom": its folder under Documents/Apps).
//
// The tab, pad, button and game pad editors push it made by name ("IconPickerViewController")
// and set it up through IconPickerPresentation; each listens for the notification while it is
// alive. The picker knows nothing of its caller.
//
// What is listed: every file below the folder, subfolders included, whose extension is "png"
// (any case) and that is not a high-resolution twin ("@2x"), sorted within its section by name
// without regard to case, since the file system hands them out in no useful order. The folder
// comes from an upload or the cloud, so a link that leads out of it is not listed and a linked
// folder is not entered: the picker never shows (nor reports) a picture from elsewhere. A
// missing folder lists nothing. Rows show the file name and the picture by the twin rule
// (`loadImage`, core/ProfileFolder.h). Main thread only.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "screens/ScreenPresentation.h"
#include "ui/UISegmentedControl.h"
#include "ui/UITableView.h"

namespace zr {

class IconPickerViewController : public ui::UITableViewController, public IconPickerPresentation {
public:
    static constexpr long kSectionCount = 27;
    static constexpr ui::CGFloat kRowHeight = 60;
    /// The segments of the title view.
    static constexpr long kBuiltInSegment = 0;
    static constexpr long kCustomSegment = 1;
    /// Most pictures one folder lists (a folder from an upload may hold anything).
    static constexpr std::size_t kMaxListed = 4000;

    explicit IconPickerViewController(ui::UITableViewStyle style = ui::UITableViewStyle::Plain);
    ~IconPickerViewController() override;

    // --- what the opener sets before pushing ---
    void setCurrentProfile(const std::string& profile) override { currentProfile_ = profile; }
    void setIconFolder(const std::string& folder) override { iconFolder_ = folder; }
    const std::string& currentProfile() const { return currentProfile_; }
    const std::string& iconFolder() const { return iconFolder_; }

    // --- state ---
    bool showProfileIcons() const { return showProfileIcons_; }
    /// The folder listed now ("" when it cannot be named: an unsafe profile or folder name).
    const std::filesystem::path& iconPath() const { return iconPath_; }
    /// The listed sub-paths ("sub/pic.png"), by section.
    const std::array<std::vector<std::string>, kSectionCount>& iconList() const { return iconList_; }
    double scale() const { return scale_; }
    const std::shared_ptr<ui::UISegmentedControl>& modeControl() const { return modeControl_; }

    /// The bundle's "Images/<iconFolder>"; "" for a folder name that is not one plain name.
    std::filesystem::path builtInFolder() const;
    /// The profile's folder; "" without a valid profile name.
    std::filesystem::path customFolder() const;

    // --- operations ---
    /// The title view's action: the other folder, with a flip.
    void toggleMode();
    /// Lists iconPath() anew.
    void loadIconList();
    /// The section of a sub-path: its first character, lower-cased, "a" to "z" = 0 to 25, else 26.
    static long sectionOf(const std::string& subPath);
    /// The listing rule on one folder (sorted sections); what loadIconList uses.
    static std::array<std::vector<std::string>, kSectionCount> listPictures(const std::filesystem::path& folder,
                                                                            std::size_t limit = kMaxListed);

    // --- life cycle ---
    void viewDidLoad() override;

    // --- table ---
    long numberOfSectionsInTableView(ui::UITableView& table) override;
    long tableViewNumberOfRowsInSection(ui::UITableView& table, long section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::UITableView& table) override;
    std::optional<ui::CGFloat> tableViewHeightForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& table, ui::NSIndexPath ip) override;

private:
    std::shared_ptr<IconPickerViewController> self();
    const std::string* subPathAt(ui::NSIndexPath ip) const;

    platform::Target me_;
    std::string iconFolder_;
    std::string currentProfile_;
    double scale_ = 1.0;
    bool showProfileIcons_ = false;
    std::filesystem::path iconPath_;
    std::array<std::vector<std::string>, kSectionCount> iconList_;
    std::shared_ptr<ui::UISegmentedControl> modeControl_;
};

}  // namespace zr
