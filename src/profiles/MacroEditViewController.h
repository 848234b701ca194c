// The macro editor: a one-line title and a multi-line macro (a MacroString), with a quick bar
// above the keyboard for the characters shortcuts are made of ("[", "]", "+") and a Help button
// that opens the macro help page. Made from the layout "MacroEditViewController"
// (MacroEditLayout.cpp).
//
// How a screen uses it (the macro lists, and the gesture pad, media-centre and game pad settings):
//
//     auto editor = MacroEditViewController::create(record, /*allowEmpty=*/true);
//     editor->setCompletion([...](MacroEditOutcome outcome, const MacroRecord& result) { ... });
//     navigationController()->pushViewControllerAnimated(editor, true);
//
//  - `record` (a shared MacroRecord) is edited in place; null creates a new macro.
//  - The result is applied once, when the editor leaves the navigation stack (Back, or a pop by
//    the opener), never when it is merely covered (the help page pushed over it): coming back
//    from help finds the fields as the user left them (also when a memory warning released the
//    editor's view meanwhile: what was typed is the editor's, not its view's), and nothing has
//    been committed yet.
//  - Both title and macro filled: a given record gets them ("text", and the macro under the key
//    it was shown from: "action_mac" when the Mac variant was shown, else "action"); without a
//    record "MacroCreated" is posted (object: this editor; user info {"text", "action"}).
//  - Title or macro empty (an untouched placeholder counts as empty): nothing happens, unless
//    `allowEmpty` and a record was given: then its "text" and "action" are cleared - how a pad
//    setting is emptied. "action_mac" stays, unless it was the macro shown (on a Mac): emptied
//    there, it goes too, or the emptied setting would go on running on Macs.
//  - The completion, when set, is called after that with what happened and the record as it
//    now is (for Created, the new record). It is the way to take the result without observing
//    the notification, which every open screen would receive.
//
// The help page's address is the maker's site that the bundle names (screens/MakerSite.h) with
// the path "/macros", shown by the browser made by its registered name ("WebViewController").
// Portrait only. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ProfileFiles.h"
#include "platform/Value.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UITextField.h"
#include "ui/UITextView.h"
#include "ui/UIViewController.h"

namespace zr {

/// What leaving the editor did.
enum class MacroEditOutcome {
    Unchanged,  ///< nothing was applied (a field was empty, without allowEmpty)
    Updated,    ///< the given record took the title and the macro
    Cleared,    ///< allowEmpty: the given record's "text" and "action" were cleared
    Created,    ///< no record was given: "MacroCreated" was posted
};

class MacroEditViewController : public ui::UIViewController,
                                public ui::UITextFieldDelegate,
                                public ui::UITextViewDelegate {
public:
    static constexpr const char* kLayoutName = "MacroEditViewController";
    /// Shown in grey in an empty macro text view; a state of the view, never part of the macro.
    static constexpr const char* kPlaceholder =
        "Enter your macro here. For complex macros, use one line per command.\n\nFor more information, tap the Help "
        "button.";
    static constexpr const char* kHelpPath = "/macros";
    static constexpr const char* kHelpTitle = "Macros Help";
    /// Space between the view's top and the macro text view (the title field's row).
    static constexpr ui::CGFloat kTextTop = 44;

    using Completion = std::function<void(MacroEditOutcome outcome, const MacroRecord& result)>;

    /// The help page: kHelpPath on the maker's site (screens/MakerSite.h), as the other help links.
    static std::string helpAddress();

    explicit MacroEditViewController(std::string nibName = kLayoutName);
    /// An editor from the layout, on `macro` (null: create one).
    static std::shared_ptr<MacroEditViewController> create(std::shared_ptr<MacroRecord> macro = nullptr,
                                                           bool allowEmpty = false);

    // --- what the opener sets before pushing ---
    const std::shared_ptr<MacroRecord>& macro() const { return macro_; }
    void setMacro(std::shared_ptr<MacroRecord> macro) { macro_ = std::move(macro); }
    bool allowEmpty() const { return allowEmpty_; }
    void setAllowEmpty(bool allow) { allowEmpty_ = allow; }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    // --- the layout's views ---
    struct Outlets {
        std::shared_ptr<ui::UITextField> titleText;
        std::shared_ptr<ui::UITextView> macroText;
        std::shared_ptr<ui::UIToolbar> quickBar;
        std::shared_ptr<ui::UIBarButtonItem> leftBracket, rightBracket, plusSign, help;
    };
    /// Called by the layout builder.
    void setOutlets(Outlets outlets) { outlets_ = std::move(outlets); }
    const Outlets& outlets() const { return outlets_; }
    const std::shared_ptr<ui::UITextField>& titleText() const { return outlets_.titleText; }
    const std::shared_ptr<ui::UITextView>& macroText() const { return outlets_.macroText; }
    const std::shared_ptr<ui::UIToolbar>& quickBar() const { return outlets_.quickBar; }

    /// 1 while the macro text view is being edited, else 0.
    unsigned activeField() const { return activeField_; }
    bool isShowingPlaceholder() const { return placeholderShown_; }
    /// The macro as typed ("" while the placeholder shows).
    std::string macroString() const;

    // --- operations ---
    void addLeftBracket() { insertQuickCharacter("["); }
    void addRightBracket() { insertQuickCharacter("]"); }
    void addPlusSign() { insertQuickCharacter("+"); }
    void getHelp();
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();
    void keyboardWillShow(const platform::Value& userInfo);
    void keyboardWillHide(const platform::Value& userInfo);

    // --- text delegates ---
    bool textFieldShouldReturn(ui::UITextField& field) override;
    bool textViewShouldChangeTextInRangeReplacementText(ui::UITextView& view, platform::Range range,
                                                        const std::string& text) override;
    void textViewDidBeginEditing(ui::UITextView& view) override;
    void textViewDidEndEditing(ui::UITextView& view) override;

    // --- life cycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    /// The view goes (a memory warning while the help page covers the editor): what was typed
    /// stays with the editor, and the view loaded again shows it.
    void viewDidUnload() override;
    /// A quit keeps what its way back would keep.
    void applicationWillQuit() override;

private:
    std::shared_ptr<MacroEditViewController> self();
    void fillFields();
    /// `action` in the macro text view, or the placeholder for "".
    void showMacro(const std::string& action);
    void showPlaceholder();
    void insertQuickCharacter(const std::string& character);
    /// placeQuickBar, animated as the keyboard notification says.
    void trackKeyboard(const platform::Value& userInfo, ui::CGFloat keyboardHeight, bool fromCurrentState);
    /// The quick bar on top of a keyboard `keyboardHeight` high (0: none), the text view down to it.
    void placeQuickBar(ui::CGFloat keyboardHeight);
    void commit();

    platform::Target me_;
    std::shared_ptr<MacroRecord> macro_;
    bool allowEmpty_ = false;
    Completion completion_;
    Outlets outlets_;
    unsigned activeField_ = 0;
    bool placeholderShown_ = false;
    /// The fields of the view now loaded have been filled (from the record, or from `typed_`).
    bool filled_ = false;
    /// What the fields held when their view was released; shown again instead of the record.
    struct Typed {
        std::string title;
        std::string macro;  ///< "" for the placeholder
    };
    std::optional<Typed> typed_;
    bool focused_ = false;
    bool committed_ = false;
    /// The Mac variant was shown: the edit goes back under "action_mac".
    bool editsMacVariant_ = false;
};

/// Builds the layout "MacroEditViewController" for `owner` (a MacroEditViewController).
std::shared_ptr<ui::UIView> buildMacroEditLayout(ui::UIViewController& owner);

/// Registers the macro screens: the layout "MacroEditViewController", and the controllers
/// "MacrosViewController" (grouped) and "MacroEditViewController" by name.
void registerMacroScreens();

}  // namespace zr
