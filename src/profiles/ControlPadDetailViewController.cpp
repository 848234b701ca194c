/*
 * Edits the caption and icon of an existing pad tab, renaming the pad's file along with it, or
 * creates a pad file of blank buttons and posts a tab record for it; whether button_ is set
 * decides which. What is typed and chosen gathers in fields_, which outlives the view, and reaches
 * the record or the disk only on a commit. The back button goes through leave, mayLeave and then
 * commitEdit or commitCreate; any other closing, or a quit, goes through commitOnce.
 * viewBeingDismissed_ and awaitingIcon_ tell a real departure from a detour to the icon picker and
 * keep a saved screen from being committed again.
 */
#include "profiles/ControlPadDetailViewController.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/LocalChangeReporter.h"
#include "core/ProfileFolder.h"
#include "platform/Check.h"
#include "platform/NotificationNames.h"
#include "platform/Utf8.h"
#include "screens/AppServices.h"
#include "screens/IconRow.h"
#include "screens/TextFieldCell.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UINavigationBar.h"

namespace zr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPadName = "name";
constexpr const char* kPadIcon = "icon";
constexpr const char* kPadRows = "bbNumRows";
constexpr const char* kPadColumns = "bbNumCols";
constexpr const char* kPadBottomColumns = "sbNumCols";

/// The text rows in return order, and where each shows.
constexpr const char* kPadTextKeys[] = {kPadName, kPadRows, kPadColumns, kPadBottomColumns};
// These positions in kPadTextKeys also serve as the text fields' tags, so the delegate methods can
// get from a field back to its key.
constexpr long kPadNameIndex = 0;
constexpr long kPadLastIndex = 3;
// Section and row of each key in kPadTextKeys, in the same order. It must be kept in step with
// kPadSections: the key at index 2, "bbNumCols", is the second row of the second section, hence
// {1, 1}.
constexpr ui::NSIndexPath kPadTextPaths[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};

const ControlPadDetailRow kPadFirstRows[] = {
    {"Title", kPadName, "Button caption", false, false, false},
    {"Icon", kPadIcon, nullptr, true, false, false},
};
const ControlPadDetailRow kPadTopRows[] = {
    {"Rows", kPadRows, "# of rows", false, true, true},
    {"Columns", kPadColumns, "# of columns", false, true, true},
};
const ControlPadDetailRow kPadBottomRows[] = {
    {"Columns", kPadBottomColumns, "# of columns", false, true, true},
};
const ui::StaticSection<ControlPadDetailRow> kPadSections[] = {
    {nullptr, nullptr, kPadFirstRows},
    {"Top Pad", nullptr, kPadTopRows},
    {"Bottom Pad", nullptr, kPadBottomRows},
};

// The icon's key gives -1, but cellForRow has returned the icon row before it asks.
long padIndexOfKey(const std::string& key) {
    for (long i = 0; i <= kPadLastIndex; ++i)
        if (key == kPadTextKeys[i]) return i;
    return -1;
}

// True for an empty text as well; padCountOf relies on that for a blank field, and the typing
// filter for a deletion, whose replacement is "".
bool padIsDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// A number field's value: "" is 0; nullopt past kMaxPadColumns (or not digits).
std::optional<std::size_t> padCountOf(const std::string& text) {
    // The length is tested before the conversion, so std::stoul gets three digits at most and
    // cannot overflow. "007" is read as 7, while "0007" is refused for its length. The empty text
    // is kept from std::stoul too, which would throw on it.
    if (!padIsDigits(text) || text.size() > 3) return std::nullopt;
    const std::size_t value = text.empty() ? 0 : std::stoul(text);
    if (value > kMaxPadColumns) return std::nullopt;
    return value;
}

std::vector<ButtonRecord> padEmptyRow(std::size_t columns) {
    // Records made in code are written with "text", "action" and "image" all "".
    return std::vector<ButtonRecord>(columns);
}

// The action that ties a tab to its file by name: a pad named "Main" gets "[CONTROLPAD:Main]". A
// rename therefore has to change the action together with the file.
std::string padPadAction(const std::string& name) { return "[CONTROLPAD:" + name + "]"; }

void padRefuse(const std::string& title, const std::string& message) { showDelegateAlert(title, message); }

// Without a reporter nothing is queued, and the change on disk stands all the same.
void padQueueForSync(const fs::path& path) {
    if (auto reporter = localChangeReporter()) reporter->localFileModifiedPush(path.string(), false);
}

}  // namespace

ControlPadDetailViewController::ControlPadDetailViewController(ui::UITableViewStyle style)
    : StaticTableViewController(style, kPadSections) {
    // Each row starts out as ""; when editing, viewDidLoad then fills in the name and the icon
    // from the record.
    for (const char* key : {kPadName, kPadIcon, kPadRows, kPadColumns, kPadBottomColumns}) fields_[key] = "";
}

ControlPadDetailViewController::~ControlPadDetailViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(platform::Target(observerToken_));
}

std::shared_ptr<ControlPadDetailViewController> ControlPadDetailViewController::self() {
    return std::static_pointer_cast<ControlPadDetailViewController>(sharedController());
}

// --- life cycle ---

void ControlPadDetailViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    // The fields and the observation are the screen's, not its view's: a view loaded again
    // after a memory warning (the icon picker over it) shows what was typed and chosen since.
    const bool firstLoad = isFirstViewLoad();
    // Only on the first load: copying again later would overwrite a newly typed name or chosen
    // icon with the record's old values.
    if (button_ && firstLoad) {
        fields_[kPadName] = button_->text;
        fields_[kPadIcon] = button_->image;
    }
    reloadStaticTable();  // one section when editing, three when creating
    StaticTableViewController::viewDidLoad();
    setTitle(button_ ? "Edit" : "Create");
    if (!firstLoad) return;
    // A weak reference, so that the observation does not keep the screen alive; the destructor
    // removes it.
    std::weak_ptr<ControlPadDetailViewController> weak = self();
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Target(observerToken_), kIconSelectedNotification, {}, [weak](const platform::Notification& n) {
            if (auto s = weak.lock()) s->handleIconSelected(n);
        });
}

void ControlPadDetailViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewWillAppear(animated);
    installBackButton();
    setTitle(button_ ? "Edit" : "Create");
    // From here on a disappearance counts as closing the screen, unless leave, commitOnce or the
    // opening of the icon picker clears the flag first. Coming back from the picker sets it again.
    viewBeingDismissed_ = true;
    awaitingIcon_ = false;
}

void ControlPadDetailViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    StaticTableViewController::viewDidAppear(animated);
    if (auto field = fieldOfRow(kPadNameIndex); field && !field->isEditing()) field->becomeFirstResponder();
}

// Checks what was typed without changing the record or a file, and shows the alert itself when it
// returns false. An empty name passes in both modes: editing then keeps the old name, and creating
// makes nothing.
bool ControlPadDetailViewController::mayLeave() {
    ZR_DCHECK_MAIN_THREAD();
    takeFields();
    const std::string& name = fields_[kPadName];
    std::string title = kRefusedNameTitle, why;
    if (button_) {
        // A name equal to the caption or to the name in the action is not checked, because
        // refusalOf would find the pad's own file and report the name as taken.
        if (!name.empty() && name != button_->text && name != tabActionName(button_->action)) why = refusalOf(name);
    } else {
        const auto rows = padCountOf(fields_[kPadRows]);
        const auto columns = padCountOf(fields_[kPadColumns]);
        const auto bottomColumns = padCountOf(fields_[kPadBottomColumns]);
        if (!rows || !columns || !bottomColumns) {
            title = kRefusedNumbersTitle;
            why = "Rows and columns go from 1 to " + std::to_string(kMaxPadColumns) + ".";
        } else if (!name.empty() && ((*rows >= 1 && *columns >= 1) || *bottomColumns >= 1)) {
            // The name matters only if a pad would come of it. Rows "3" with columns and bottom
            // columns left blank describe no pad, so even an unusable name lets the screen close.
            why = refusalOf(name);
        }
    }
    if (why.empty()) return true;
    padRefuse(title, why);
    return false;
}

void ControlPadDetailViewController::leave() {
    ZR_DCHECK_MAIN_THREAD();
    auto nav = navigationController();
    // The flag also stops a second tap on the button while the screen is already being popped.
    if (!nav || !viewBeingDismissed_ || !mayLeave()) return;
    // Saved before the screen closes: a pad that cannot be written or moved is said while
    // everything typed is still here, and the screen stays.
    if (!(button_ ? commitEdit(true) : commitCreate())) return;
    // Cleared before the pop, whose viewWillDisappear would otherwise commit a second time. When
    // creating, that second commit would find the file just written and refuse its name.
    viewBeingDismissed_ = false;
    nav->popViewControllerAnimated(true);
}

// Puts a custom button in the place of the bar's own back button, so that a tap runs leave, which
// can refuse, instead of popping at once. Called on each appearance, it does nothing once the item
// is there.
void ControlPadDetailViewController::installBackButton() {
    auto nav = navigationController();
    if (!nav || navigationItem().leftBarButtonItem()) return;
    auto bar = nav->navigationBar();
    std::string title = "Back";
    if (auto below = nav->viewControllerBelow(sharedController()); below && !below->title().empty())
        title = below->title();
    auto button = std::make_shared<ui::UIBarItemButton>(ui::UIBarItemButton::Kind::Back,
                                                        ui::barItemColor(bar->barStyle(), bar->tintColor()));
    button->showItem(*ui::UIBarButtonItem::withTitle(title, ui::UIBarButtonItemStyle::Bordered));
    const ui::CGSize size = button->sizeThatFits(bar->bounds().size);
    button->setFrame(ui::CGRectMake(0, 0, size.width, size.height));
    // Weak again: the screen's own navigation item holds the button, and a strong reference in its
    // action would keep the screen from ever being freed.
    std::weak_ptr<ControlPadDetailViewController> weak = self();
    button->addTargetActionForControlEvents(
        platform::Target(observerToken_), "back",
        [weak](ui::UIControl&, ui::UIEvent*) {
            if (auto s = weak.lock()) s->leave();
        },
        ui::UIControlEventTouchUpInside);
    // In a view of its own: the bar restyles a bar button it is given as an item's view.
    auto holder = ui::UIView::create(button->frame());
    holder->addSubview(button);
    navigationItem().setLeftBarButtonItem(ui::UIBarButtonItem::withCustomView(holder));
}

void ControlPadDetailViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    takeFields();
    // Closed otherwise than by its own way back (which has saved already): committed now.
    if (viewBeingDismissed_) commitOnce();
    StaticTableViewController::viewWillDisappear(animated);
}

// A quit is the way back, also with the icon picker over the screen; a refusal then keeps the
// files as they were.
void ControlPadDetailViewController::applicationWillQuit() {
    takeFields();
    if (viewBeingDismissed_ || awaitingIcon_) commitOnce();
}

void ControlPadDetailViewController::takeFields() {
    // A field that is empty or not built leaves the stored text alone; a cleared text gets into
    // fields_ through textFieldDidEndEditing.
    for (long i = 0; i <= kPadLastIndex; ++i)
        if (auto field = fieldOfRow(i); field && !field->text().empty()) fields_[kPadTextKeys[i]] = field->text();
}

// The commit for when the screen can no longer be kept open. It does without mayLeave, so the
// commit methods make their own checks, and their results are dropped. When editing, a refused
// name is lost but the icon is still stored.
void ControlPadDetailViewController::commitOnce() {
    // Once: neither a later disappearance nor a quit commits again.
    viewBeingDismissed_ = false;
    awaitingIcon_ = false;
    if (button_)
        (void)commitEdit(false);
    else
        (void)commitCreate();
}

// --- committing ---

std::string ControlPadDetailViewController::refusalOf(const std::string& name) const {
    // Comes first, so that a name with a separator in it is never made into a path. The message
    // quotes an excerpt, since the name can be long.
    if (!isSafePadName(name))
        return "\"" + platform::quotedExcerpt(name) +
               "\" cannot name a pad: choose a name without \"/\", \"\\\", \":\", \"[\" or \"]\", not "
               "beginning with \".\", and other than the profile's own files.";
    auto path = ProfileFolder::current().padFilePath(currentProfile_, name);
    if (!path.ok()) return "This profile cannot hold a pad.";
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone also counts as a
    // taken name.
    if (fs::exists(fs::symlink_status(*path, ec)))
        return "This profile already has a pad or overlay named \"" + platform::quotedExcerpt(name) + "\".";
    return {};
}

// Returns false when the new name was refused or the file could not be moved. With mayStay the
// record is then untouched and nothing is posted; without it the old name stays, but the icon is
// stored and the notification goes out.
bool ControlPadDetailViewController::commitEdit(bool mayStay) {
    auto& center = platform::NotificationCenter::defaultCenter();
    bool done = true;
    const std::string newName = fields_[kPadName];
    // An emptied name keeps the old one.
    if (!newName.empty() && newName != button_->text) {
        const std::string oldName = tabActionName(button_->action);
        const ProfileFolder folder = ProfileFolder::current();
        // The caption can differ from the pad's name. With the caption "Main" and the action
        // "[CONTROLPAD:Pad1]", typing "Pad1" changes just the caption, as the file already has
        // that name.
        if (oldName == newName) {
            button_->text = newName;
        } else if (std::string why = refusalOf(newName); !why.empty()) {
            padRefuse(kRefusedNameTitle, why);
            done = false;
        } else {
            // refusalOf has just obtained a path for this very name, which is why newPath is used
            // below without a test of its own.
            auto newPath = folder.padFilePath(currentProfile_, newName);
            // An old name that cannot name a pad gives an empty path, which still counts as ok;
            // hence the separate test for empty below. In that case no file is looked for and only
            // the record is renamed.
            auto oldPath = isSafePadName(oldName) ? folder.padFilePath(currentProfile_, oldName)
                                                  : platform::Result<fs::path>(fs::path());
            std::error_code ec;
            const bool hasFile = oldPath.ok() && !oldPath->empty() && fs::exists(*oldPath, ec);
            bool moved = true;
            if (hasFile) {
                fs::rename(*oldPath, *newPath, ec);
                moved = !ec;
                if (moved) {
                    // Both ends of the move are reported, the file that appeared and the one that
                    // is gone.
                    padQueueForSync(*newPath);
                    padQueueForSync(*oldPath);
                } else {
                    padRefuse(kRefusedNameTitle, "The pad could not be renamed: " + ec.message() + ".");
                    done = false;
                }
            }
            // Also reached when there was no file to move. Caption and action change together and
            // only after a successful move, so the tab does not point to a name its file did not
            // get.
            if (moved) {
                button_->text = newName;
                button_->action = padPadAction(newName);
            }
        }
    }
    // A screen that stays open keeps the record as it was, the icon too, until it leaves.
    if (!done && mayStay) return false;
    if (button_->image != fields_[kPadIcon]) button_->image = fields_[kPadIcon];
    // Also when nothing changed: the profile editor redraws and saves on it.
    center.postNotificationName(kTrackpadButtonUpdatedNotification);
    return done;
}

// Returns true when the screen may close, which includes the case where nothing was asked for.
// False means that an alert was shown and no tab was posted.
bool ControlPadDetailViewController::commitCreate() {
    const auto rows = padCountOf(fields_[kPadRows]);
    const auto columns = padCountOf(fields_[kPadColumns]);
    const auto bottomColumns = padCountOf(fields_[kPadBottomColumns]);
    // Checked here as well, since commitOnce comes without mayLeave.
    if (!rows || !columns || !bottomColumns) {
        padRefuse(kRefusedNumbersTitle, "Rows and columns go from 1 to " + std::to_string(kMaxPadColumns) + ".");
        return false;
    }
    ControlPadFile pad;
    // A pad with a count of 0 is left out of the file. Rows "2", columns "3" and bottom columns ""
    // give a big box of two rows with three blank buttons each and no small box.
    if (*rows >= 1 && *columns >= 1) pad.bigBox.emplace(*rows, padEmptyRow(*columns));
    if (*bottomColumns >= 1) pad.smallBox = padEmptyRow(*bottomColumns);
    const std::string name = fields_[kPadName];
    if ((!pad.bigBox && !pad.smallBox) || name.empty()) return true;
    if (std::string why = refusalOf(name); !why.empty()) {
        padRefuse(kRefusedNameTitle, why);
        return false;
    }
    // The file first: the tab is posted only for a pad that exists, so that it never opens nothing.
    auto written = ProfileFolder::current().saveControlPad(currentProfile_, name, pad, SyncReport::Queue);
    if (!written.ok()) {
        // The reason without the path: the path repeats the whole name the message has cut.
        const platform::Error& error = written.error();
        // For a POSIX error the code is an errno value, which strerror puts into words.
        const std::string why = error.domain == platform::kPOSIXErrorDomain
                                    ? std::string(std::strerror(static_cast<int>(error.code)))
                                    : error.localizedDescription();
        padRefuse(kWriteFailedTitle,
                  "The pad \"" + platform::quotedExcerpt(name) + "\" could not be written: " + why + ".");
        return false;
    }
    auto record =
        platform::Value::dictionary({{"text", name}, {"action", padPadAction(name)}, {"image", fields_[kPadIcon]}});
    // The new tab travels as the notification's user info; this screen does not add it to the
    // profile itself.
    platform::NotificationCenter::defaultCenter().postNotificationName(kTrackpadButtonAddedNotification, {}, record);
    return true;
}

// --- table ---

bool ControlPadDetailViewController::showsRow(const ControlPadDetailRow& row) const {
    return !row.creatingOnly || !button_;
}

// Null when the view is not loaded, when the index is out of range, when the row is hidden because
// a tab is being edited, or when the table has no cell for it. Callers then go on with what
// fields_ holds.
std::shared_ptr<ui::UITextField> ControlPadDetailViewController::fieldOfRow(long index) {
    if (!isViewLoaded() || index < 0 || index > kPadLastIndex || (index > kPadNameIndex && button_)) return nullptr;
    auto table = tableView();
    // The cells have to be laid out before one can be looked up, for instance right after a reload
    // or a scroll.
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(table->cellForRowAtIndexPath(kPadTextPaths[index]));
    return cell ? cell->textField() : nullptr;
}

void ControlPadDetailViewController::focusRow(long index) {
    if (index < 0 || index > kPadLastIndex) return;
    auto table = tableView();
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(kPadTextPaths[index], ui::UITableViewScrollPosition::None,
                                                          true);
    if (auto field = fieldOfRow(index)) field->becomeFirstResponder();
}

ui::UITableViewCellPtr ControlPadDetailViewController::cellForRow(ui::UITableView& table,
                                                                  const ControlPadDetailRow& row, ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    const std::string& value = fields_[row.key];
    if (row.isIcon) return iconRowCell(table, row.caption, value);
    const long index = padIndexOfKey(row.key);
    // The cell may have served another row before, so every property that differs between rows is
    // set anew, the text and the tag included.
    auto cell = TextFieldCell::dequeueOrCreate(table);
    cell->textLabel()->setText(row.caption);
    auto field = cell->textField();
    field->setDelegate(std::weak_ptr<ui::UITextFieldDelegate>(self()));
    field->setTag(index);
    field->setPlaceholder(row.placeholder);
    field->setKeyboardType(row.isNumber ? ui::UIKeyboardType::NumbersAndPunctuation : ui::UIKeyboardType::Default);
    field->setKeyboardAppearance(ui::UIKeyboardAppearance::Alert);
    field->setAutocorrectionType(ui::UITextAutocorrectionType::No);
    // Return closes the screen from the last field shown: the bottom columns when creating, the
    // title when editing, where the number rows are hidden.
    const bool leaves = index == kPadLastIndex || (index == kPadNameIndex && button_);
    field->setReturnKeyType(leaves ? ui::UIReturnKeyType::Done : ui::UIReturnKeyType::Next);
    field->setText(value);
    return cell;
}

void ControlPadDetailViewController::didSelectRow(ui::UITableView&, const ControlPadDetailRow& row, ui::NSIndexPath) {
    ZR_DCHECK_MAIN_THREAD();
    if (!row.isIcon) return;
    pushIconPicker(*this, currentProfile_, kIconFolder, [this] {
        // The disappearance that follows is then no closing, so viewWillDisappear only gathers the
        // fields, and handleIconSelected will accept a choice.
        viewBeingDismissed_ = false;
        awaitingIcon_ = true;
    });
}

// --- fields ---

bool ControlPadDetailViewController::textFieldShouldChangeCharactersInRangeReplacementString(
    ui::UITextField& field, platform::Range range, const std::string& replacement) {
    // The name may be typed freely; mayLeave and the commit judge it later.
    if (field.tag() == kPadNameIndex) return true;
    if (!padIsDigits(replacement)) return false;
    // The number fields hold ASCII digits only, so their length in characters is their size.
    const std::size_t removed = std::min(range.length, field.text().size());
    return field.text().size() - removed + replacement.size() <= kMaxDigits;
}

bool ControlPadDetailViewController::textFieldShouldReturn(ui::UITextField& field) {
    ZR_DCHECK_MAIN_THREAD();
    const long index = field.tag();
    const bool leaves = index == kPadLastIndex || (index == kPadNameIndex && button_);
    if (leaves) {
        leave();
    } else {
        // Reached only when creating; the order is title, rows, columns, bottom columns.
        focusRow(index + 1);
    }
    return false;
}

void ControlPadDetailViewController::textFieldDidEndEditing(ui::UITextField& field) {
    const long index = field.tag();
    // Stores an empty text too, unlike takeFields, so a number that was cleared counts as 0 once
    // its field has been left.
    if (index >= 0 && index <= kPadLastIndex) fields_[kPadTextKeys[index]] = field.text();
}

void ControlPadDetailViewController::handleIconSelected(const platform::Notification& notification) {
    ZR_DCHECK_MAIN_THREAD();
    const std::optional<std::string_view> path = notification.userInfo["iconPath"].asString();
    // Other screens' pickers post the same notification, so a choice counts only while this screen
    // waits for one.
    if (!awaitingIcon_ || !path) return;
    fields_[kPadIcon] = *path;
    // The reload fills the text rows from fields_ again, which takeFields brought up to date when
    // the picker covered the screen. Without a view, the next load shows the icon.
    if (isViewLoaded()) tableView()->reloadData();
}

}  // namespace zr
