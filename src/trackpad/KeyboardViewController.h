// The keyboard screen: the user types with the device's own keyboard into a hidden-looking
// capture field, and every edit of that field becomes key events on the computer.
//
// The field always holds one leading blank followed by what is typed. Appending goes out at
// once as characters, deleting at the end at once as "BACKSPACE"; any other edit
// (autocorrection, a moved cursor, a paste, a snippet expansion) is settled 0.5 s later by a
// re-sync that compares the field with what the computer already has (`keyboardText`) and
// sends backspaces and the new tail. Diffing, sending and deleting work by whole code points,
// never by lone surrogate halves.
//
// Beside the field: two portrait key pages ("Arrows", "F-keys"), a landscape key row, four
// sticky modifiers, and the typing history under the field (Documents/keyboard_history.plist).
// The operations live in five files: KeyboardViewController.cpp (life cycle),
// KeyboardViewControllerCaptureField.cpp, KeyboardViewControllerKeyPages.cpp (keys and
// modifiers), KeyboardViewControllerPaging.cpp (showing and swiping the pages) and
// KeyboardViewControllerHistory.cpp.
//
// Made once by the application delegate from the layout "KeyboardWindow" and reused; main
// thread only (checked).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIAlertView.h"
#include "ui/UIButton.h"
#include "ui/UIGestureRecognizer.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class QXDelegateController;
class RemoteConnection;

class KeyboardViewController : public ui::UIViewController,
                               public KeyboardPresentation,
                               public ui::UIActionSheetDelegate,
                               public ui::UITableViewDelegate,
                               public ui::UITableViewDataSource,
                               public ui::UITextFieldDelegate {
public:
    /// Most lines the typing history keeps.
    static constexpr std::size_t kHistoryLimit = 100;
    /// The page the portrait screen shows; any page but the text page types in direct key mode.
    enum class Page { Text = 0, Arrows = 1, FKeys = 2 };

    explicit KeyboardViewController(std::string nibName = "KeyboardWindow");
    ~KeyboardViewController() override;

    // --- KeyboardPresentation (the setters only store; the field takes them when shown) ---
    void setKeyboardType(int type) override;
    void setSingleEntry(bool singleEntry) override;
    void setLandscapeOnly(bool landscapeOnly) override;
    void saveHistory() override;
    int keyboardType() const { return keyboardType_; }
    bool singleEntry() const { return singleEntry_; }
    bool landscapeOnly() const { return landscapeOnly_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    void dismiss();
    bool shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) override;
    void willRotateToInterfaceOrientationDuration(ui::UIInterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::UIInterfaceOrientation from) override;
    void motionBeganWithEvent(ui::UIEventSubtype motion, ui::UIEvent* event) override;
    void keyboardWillShow(const platform::Notification& n);
    void keyboardWillHide(const platform::Notification& n);

    // --- capture field ---
    void doKey(const std::string& name);
    void doChars(const std::string& text);
    bool isModifierDown() const { return ctrlDown_ || metaDown_ || altDown_ || shiftDown_; }
    void updateTextField();
    void updateTextFieldWithString(const std::string& s);
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& field, platform::Range range,
                                                                 const std::string& replacement) override;
    bool textFieldShouldReturn(ui::UITextField& field) override;

    // --- key pages and modifiers ---
    void resetButtons();
    void setTitleForButton(const std::string& title, ui::UIButton& button);
    void setImageForButton(const std::string& name, ui::UIButton& button);
    void configMetaButtons();
    void selectTab(int tab);
    void showExtrasAnimated(int index, bool animated);
    void toggleExtras(ui::UIButton& titleButton);
    void toggleWideExtras();
    void togglePin();
    void buttonPressed(ui::UIButton& button);
    void buttonReleased(ui::UIButton& button);
    void wideButtonPressed(ui::UIButton& button);
    void fkeyPressed(ui::UIButton& button);
    void toggleSpecialKeys();
    void handlePan(ui::UIPanGestureRecognizer& recognizer);

    // --- history ---
    void loadHistory();
    void addStringToHistory(const std::string& line);
    void removeStringFromHistory(const std::string& line);
    void clearHistory();
    void unfilterHistory();
    void updateFilteredHistory(const std::string& fieldText);
    void updateHistoryTable();
    void handleBackgroundNotification();
    void handleForegroundNotification();
    long numberOfSectionsInTableView(ui::UITableView& t) override;
    long tableViewNumberOfRowsInSection(ui::UITableView& t, long section) override;
    ui::UITableViewCellPtr tableViewCellForRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewDidSelectRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    bool tableViewCanEditRowAtIndexPath(ui::UITableView& t, ui::NSIndexPath ip) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::UITableView& t, ui::UITableViewCellEditingStyle style,
                                                      ui::NSIndexPath ip) override;
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, long index) override;
    void actionSheetDidDismissWithButtonIndex(ui::UIActionSheet& sheet, long index) override;

    // --- state, for the layout builder and tests ---
    const std::string& keyboardText() const { return keyboardText_; }
    const std::vector<std::string>& keyboardHistory() const { return keyboardHistory_; }
    const std::vector<std::string>& filteredHistory() const { return filteredHistory_; }
    bool filtering() const { return filtering_; }
    bool keyboardShown() const { return keyboardShown_; }
    bool isSpecial() const { return isSpecial_; }
    bool shiftDown() const { return shiftDown_; }
    bool ctrlDown() const { return ctrlDown_; }
    bool metaDown() const { return metaDown_; }
    bool altDown() const { return altDown_; }
    Page shownPage() const { return page_; }
    const std::shared_ptr<QXDelegateController>& quillexDelegate() const { return quillexDelegate_; }
    const std::shared_ptr<ui::UIActionSheet>& clearHistorySheet() const { return clearHistorySheet_; }
    /// The picture name a button was given with `setImageForButton` ("" for none).
    std::string imageNameOfButton(const ui::UIButton& button) const;

    /// The outlets the layout "KeyboardWindow" connects.
    struct Outlets {
        std::shared_ptr<ui::UITextField> textField;
        std::shared_ptr<ui::UITableView> tableView;
        std::shared_ptr<ui::UIView> extraView, fkeysView, wideExtraView;
        std::shared_ptr<ui::UIButton> wideToggleButton;
        std::shared_ptr<ui::UIButton> shiftButton, controlButton, metaButton, altButton;
        std::shared_ptr<ui::UIButton> wideShiftButton, wideControlButton, wideMetaButton, wideAltButton;
    };
    void setOutlets(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }
    /// The navigation bar's buttons: back, pin, and the two title buttons (tags 1 and 2).
    const std::shared_ptr<ui::UIButton>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::UIButton>& pinButton() const { return pinButton_; }
    std::shared_ptr<ui::UIButton> titleButton(int tag) const;

private:
    std::shared_ptr<KeyboardViewController> self();
    std::shared_ptr<RemoteConnection> conn() const;
    bool boolSetting(const char* key) const;
    void setSetting(const char* key, platform::Value value);
    bool isPortrait() const;
    std::string historyPath() const;
    bool writeHistory();

    // capture field helpers
    void scheduleUpdateTextField(double delay);
    void cancelUpdateTextField();
    void cancelUpdateTextFieldWithString();
    void sendWaitingEdits();
    void cancelPickReturn();
    void setupSnippetProxy();
    void applyAutoCorrection();
    void configureBackButton();
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();
    void pickHistoryEntry(const std::string& entry);

    // key page helpers
    void setupExtraView();
    void setupFkeysView();
    void setupWideExtraView();
    void toggleModifier(int role, ui::UIButton& tapped);
    void setPageX(const std::shared_ptr<ui::UIView>& v, double x);
    void setFieldAndTableX(double x, double alpha);

    Outlets o_;
    std::shared_ptr<QXDelegateController> quillexDelegate_;
    std::vector<std::string> keyboardHistory_;
    std::vector<std::string> filteredHistory_;
    std::string keyboardText_ = " ";
    int keyboardType_ = 0;
    bool singleEntry_ = false;
    bool landscapeOnly_ = false;
    bool keyboardShown_ = false;
    bool filtering_ = false;
    bool isMac_ = false, isZorvoVNC_ = false, isZorvoServer_ = false;
    bool shiftDown_ = false, ctrlDown_ = false, metaDown_ = false, altDown_ = false;
    bool isSpecial_ = false;
    /// Whether the in-memory history holds the file's lines: a save never writes over the file
    /// from a history that was dropped (background) and not loaded again.
    bool historyLoaded_ = false;
    /// The text of the re-sync waiting with a computed text (a paste with a line break or
    /// tab), with every later edit applied to it; sent when it is due, or at once before a
    /// Return, a history pick, a key of a page or a modifier.
    std::optional<std::string> pendingSyncText_;
    Page page_ = Page::Text;
    std::shared_ptr<ui::UIActionSheet> clearHistorySheet_;
    double panStartTime_ = 0;
    std::shared_ptr<ui::UIButton> backButton_, pinButton_;
    std::shared_ptr<ui::UIView> titleButtons_;
    std::vector<std::pair<const ui::UIButton*, std::string>> imageNames_;
    std::vector<std::shared_ptr<ui::UIPanGestureRecognizer>> pans_;
    std::vector<platform::NotificationCenter::ObserverId> keyboardObservers_;
    bool observingApplication_ = false;
    /// Copies kept for the destructor, which must release held modifiers once the shared
    /// services may already be gone.
    std::weak_ptr<RemoteConnection> lastConnection_;
};

}  // namespace zr
