/*
 * Runs the editing of one macro, from filling the fields to applying the result once. The fields
 * are filled from the record, or from the text saved when an earlier view was released, and are
 * read back by a single commit that runs on leaving the navigation stack or on quitting. The
 * placeholder is real text inside the macro view, so a flag kept beside it decides whether that
 * text counts as a macro. Keyboard notifications are observed only between appearing and
 * disappearing, and both they and viewDidAppear place the quick bar through the same calculation.
 */
#include "profiles/MacroEditViewController.h"

#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/Utf16.h"
#include "screens/AppServices.h"
#include "screens/MakerSite.h"
#include "screens/ScreenPresentation.h"
#include "ui/UIApplication.h"
#include "ui/UIKeyboard.h"
#include "ui/UIViewAnimation.h"
#include "ui/UIWindow.h"

namespace zr {

namespace {

// Colour is only how the placeholder looks; placeholderShown_ is what the code tests.
constexpr ui::UIColor kPlaceholderGrey = ui::UIColor::lightGrayColor();

}  // namespace

// --- the help site ---

std::string MacroEditViewController::helpAddress() { return makerPageAddress(kHelpPath); }

// --- making ---

MacroEditViewController::MacroEditViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

// The editor has to be owned by a shared_ptr, because self() and the weak references taken in
// viewDidLoad depend on it.
std::shared_ptr<MacroEditViewController> MacroEditViewController::create(std::shared_ptr<MacroRecord> macro,
                                                                         bool allowEmpty) {
    auto editor = std::make_shared<MacroEditViewController>();
    editor->setMacro(std::move(macro));
    editor->setAllowEmpty(allowEmpty);
    return editor;
}

std::shared_ptr<MacroEditViewController> MacroEditViewController::self() {
    return std::static_pointer_cast<MacroEditViewController>(sharedController());
}

// Without the flag test, the placeholder's words would be read as a macro and commit would store
// them.
std::string MacroEditViewController::macroString() const {
    if (placeholderShown_ || !outlets_.macroText) return {};
    return outlets_.macroText->text();
}

// --- life cycle ---

void MacroEditViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidLoad();
    // Set here and not in the constructor, where weak_from_this() is still empty. Until then me_
    // is null, which unregisterForKeyboardNotifications checks.
    me_ = platform::Target(weak_from_this());
    setTitle(macro_ ? "Edit" : "Create");
    ZR_CHECK(outlets_.titleText && outlets_.macroText && outlets_.quickBar);
    // The actions hold the editor weakly: it owns the buttons through outlets_, so a strong
    // capture would form a cycle and keep it alive.
    std::weak_ptr<MacroEditViewController> weak = self();
    outlets_.titleText->setDelegate(weak);
    outlets_.macroText->setDelegate(weak);
    auto wire = [&](const std::shared_ptr<ui::UIBarButtonItem>& item, const char* selector,
                    void (MacroEditViewController::*op)()) {
        if (!item) return;
        item->setTargetAction(me_, selector, [weak, op](ui::UIBarButtonItem&) {
            if (auto s = weak.lock()) ((*s).*op)();
        });
    };
    wire(outlets_.leftBracket, "addLeftBracket", &MacroEditViewController::addLeftBracket);
    wire(outlets_.rightBracket, "addRightBracket", &MacroEditViewController::addRightBracket);
    wire(outlets_.plusSign, "addPlusSign", &MacroEditViewController::addPlusSign);
    wire(outlets_.help, "getHelp", &MacroEditViewController::getHelp);
}

void MacroEditViewController::viewWillAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillAppear(animated);
    ui::UIApplication::sharedApplication().setApplicationSupportsShakeToEdit(true);
    // Runs on each appearance, including the return from the help page, since viewWillDisappear
    // removed the observers.
    registerForKeyboardNotifications();
    // Filled once a view: back from the help page the fields are as the user left them.
    if (filled_) return;
    filled_ = true;
    fillFields();
}

void MacroEditViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    // The released view's fields are still held here until the layout gives new ones.
    if (filled_ && outlets_.titleText) typed_ = Typed{outlets_.titleText->text(), macroString()};
    // Cleared so that the next view is filled and takes the focus again; its fields start out
    // blank.
    filled_ = false;
    focused_ = false;
    activeField_ = 0;
}

void MacroEditViewController::fillFields() {
    if (typed_) {
        // A view loaded again: what was typed, under the key it was first shown from.
        outlets_.titleText->setText(typed_->title);
        showMacro(typed_->macro);
        return;
    }
    auto conn = AppServices::sharedConn();
    const bool isMac = conn && conn->isMac();
    // Decides which key commit writes to. With an `action` of "x" and an empty `actionMac`, the
    // flag stays false even on a Mac connection, and the edit goes to `action`. It is not
    // recomputed when typed text is restored, so a connection that changes meanwhile cannot
    // redirect the edit.
    editsMacVariant_ = macro_ && isMac && !macro_->actionMac.empty();
    outlets_.titleText->setText(macro_ ? macro_->text : std::string());
    showMacro(macro_ ? macro_->actionFor(isMac) : std::string());
}

void MacroEditViewController::showMacro(const std::string& action) {
    if (action.empty()) {
        showPlaceholder();
        return;
    }
    // The flag and the colour are reset together, as an earlier placeholder leaves both set.
    placeholderShown_ = false;
    outlets_.macroText->setTextColor(ui::UIColor::blackColor());
    outlets_.macroText->setText(action);
}

void MacroEditViewController::viewDidAppear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewDidAppear(animated);
    // The keyboard opens on the title, once the fields are in the window (only the first time).
    if (!focused_) {
        focused_ = true;
        outlets_.titleText->becomeFirstResponder();
    }
    // While covered (the help page) the keyboard came and went unobserved: the bar goes where
    // the keyboard is now.
    auto window = view()->window();
    const bool keyboardUp = window && (window->isKeyboardShown() || window->keyboardView());
    // Height 0 puts the bar at the bottom of the view. This call also fits the layout's
    // precomputed frames to the real bounds.
    placeQuickBar(keyboardUp ? window->keyboardFrame().size.height : 0);
}

void MacroEditViewController::showPlaceholder() {
    placeholderShown_ = true;
    outlets_.macroText->setTextColor(kPlaceholderGrey);
    outlets_.macroText->setText(kPlaceholder);
}

void MacroEditViewController::viewWillDisappear(bool animated) {
    ZR_DCHECK_MAIN_THREAD();
    UIViewController::viewWillDisappear(animated);
    ui::UIApplication::sharedApplication().setApplicationSupportsShakeToEdit(false);
    unregisterForKeyboardNotifications();
    // Covered (the help page) is not gone: only leaving the stack applies the edit.
    if (isBeingRemoved()) commit();
}

void MacroEditViewController::applicationWillQuit() {
    // Also when covered by the help page: the quit takes the edit as leaving the stack would.
    commit();
}

void MacroEditViewController::commit() {
    if (committed_) return;
    // Set before the notification and the completion go out, so that neither can lead to a second
    // commit. It also makes the disappearance after a quit harmless.
    committed_ = true;
    const std::string title = outlets_.titleText ? outlets_.titleText->text() : std::string();
    const std::string action = macroString();
    MacroEditOutcome outcome = MacroEditOutcome::Unchanged;
    // A copy, so the completion receives the record even when nothing was applied, or a blank one
    // if none was given.
    MacroRecord result = macro_ ? *macro_ : MacroRecord{};
    if (!title.empty() && !action.empty()) {
        if (macro_) {
            // Written through the shared pointer, so whoever else holds this record sees the
            // change at once.
            macro_->text = title;
            (editsMacVariant_ ? macro_->actionMac : macro_->action) = action;
            outcome = MacroEditOutcome::Updated;
            result = *macro_;
        } else {
            result.text = title;
            result.action = action;
            outcome = MacroEditOutcome::Created;
            platform::NotificationCenter::defaultCenter().postNotificationName(
                kMacroCreatedNotification, platform::Object(self()),
                platform::Value::dictionary({{"text", title}, {"action", action}}));
        }
    } else if (allowEmpty_ && macro_) {
        // One empty field is enough to get here, and both are cleared: a title "Copy" with no
        // macro loses its title as well.
        macro_->text.clear();
        macro_->action.clear();
        // The Mac variant the user emptied goes too: left in place it would keep running on Macs.
        if (editsMacVariant_) macro_->actionMac.clear();
        outcome = MacroEditOutcome::Cleared;
        result = *macro_;
    }
    if (completion_) completion_(outcome, result);
}

// --- text ---

bool MacroEditViewController::textFieldShouldReturn(ui::UITextField&) {
    outlets_.macroText->becomeFirstResponder();
    // False because Return has done its work by moving the focus.
    return false;
}

bool MacroEditViewController::textViewShouldChangeTextInRangeReplacementText(ui::UITextView&, platform::Range,
                                                                             const std::string&) {
    return true;
}

void MacroEditViewController::textViewDidBeginEditing(ui::UITextView& view) {
    // The placeholder has to go before typing starts, or the new characters would mix with its
    // words.
    if (placeholderShown_) {
        placeholderShown_ = false;
        view.setText("");
    }
    // Opens the way for the quick keys; insertQuickCharacter ignores them while this is 0.
    activeField_ = 1;
    view.setTextColor(ui::UIColor::blackColor());
}

void MacroEditViewController::textViewDidEndEditing(ui::UITextView& view) {
    activeField_ = 0;
    if (view.text().empty()) showPlaceholder();
}

// Replaces the selection in the macro with the character, or inserts it at the caret when nothing
// is selected.
void MacroEditViewController::insertQuickCharacter(const std::string& character) {
    ZR_DCHECK_MAIN_THREAD();
    // A tap while the title has the focus does nothing. This also keeps characters out of the
    // placeholder, which is removed when editing begins.
    if (activeField_ != 1 || !outlets_.macroText) return;
    auto& view = *outlets_.macroText;
    // Ranges count UTF-16 units, as the text view does; the view never splits a pair.
    const platform::Range range = view.selectedRange();
    auto replaced = platform::replaceCharactersInRangeWithString(view.text(), range, character);
    // A range that cannot be replaced leaves the text and the caret alone.
    if (!replaced) return;
    view.setText(std::move(*replaced));
    // Puts the caret just after the new character: "ab" with the caret at 2 becomes "ab[" with the
    // caret at 3. That position exists only in the new text, so setText has to come first.
    view.setSelectedRange({range.location + platform::utf16Length(character), 0});
}

void MacroEditViewController::getHelp() {
    ZR_DCHECK_MAIN_THREAD();
    auto web = screenNamed("WebViewController");
    if (!web) return;
    auto page = presentationOf<WebPresentation>(web);
    // The page is set up before the push, so it has its address by the time it is shown.
    page->setShowToolbar(false);
    page->setNewUrl(helpAddress());
    web->setTitle(kHelpTitle);
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(web, true);
}

// --- the keyboard ---

void MacroEditViewController::registerForKeyboardNotifications() {
    // Removing first makes repeated calls harmless: each notification keeps one observer and the
    // bar is animated once.
    unregisterForKeyboardNotifications();
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<MacroEditViewController> weak = self();
    center.addObserver(me_, ui::UIKeyboardWillShowNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillShow(n.userInfo);
    });
    center.addObserver(me_, ui::UIKeyboardWillHideNotification, {}, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillHide(n.userInfo);
    });
}

void MacroEditViewController::unregisterForKeyboardNotifications() {
    if (me_.isNull()) return;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Only these two names are removed, so other observations made under me_ would stay.
    center.removeObserver(me_, ui::UIKeyboardWillShowNotification);
    center.removeObserver(me_, ui::UIKeyboardWillHideNotification);
}

void MacroEditViewController::keyboardWillShow(const platform::Value& userInfo) {
    // The end frame is used because the bar should go where the keyboard will come to rest. A
    // frame that does not parse counts as height 0.
    auto frame = ui::CGRectFromString(userInfo[ui::UIKeyboardFrameEndUserInfoKey].stringValue());
    trackKeyboard(userInfo, frame ? frame->size.height : 0, false);
}

// Starts from the current state, so a hide that interrupts a show moves the bar on from where it
// is.
void MacroEditViewController::keyboardWillHide(const platform::Value& userInfo) { trackKeyboard(userInfo, 0, true); }

void MacroEditViewController::trackKeyboard(const platform::Value& userInfo, ui::CGFloat keyboardHeight,
                                            bool fromCurrentState) {
    ZR_DCHECK_MAIN_THREAD();
    if (!isViewLoaded() || !outlets_.quickBar || !outlets_.macroText) return;
    // Taking the keyboard's own duration lets the bar travel along with it.
    const double duration = userInfo[ui::UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    std::weak_ptr<MacroEditViewController> weak = self();
    unsigned options = ui::UIViewAnimationOptionCurveEaseInOut;
    if (fromCurrentState) options |= ui::UIViewAnimationOptionBeginFromCurrentState;
    ui::UIViewAnimation::animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, options,
                                                                             [weak, keyboardHeight] {
                                                                                 if (auto s = weak.lock())
                                                                                     s->placeQuickBar(keyboardHeight);
                                                                             },
                                                                             {});
}

// Works from the bottom up. With a view 416 high, a keyboard of 216 and a bar of 44, the bar goes
// to y = 156 and the text view gets 416 - 216 - 44 - 44 = 112, ending at 44 + 112 = 156, where the
// bar begins.
void MacroEditViewController::placeQuickBar(ui::CGFloat keyboardHeight) {
    // Tested here as well as in trackKeyboard, since viewDidAppear calls this directly.
    if (!isViewLoaded() || !outlets_.quickBar || !outlets_.macroText) return;
    const ui::CGFloat height = view()->bounds().size.height;
    auto& bar = *outlets_.quickBar;
    auto& text = *outlets_.macroText;
    const ui::CGFloat barHeight = bar.frame().size.height;
    ui::CGRect barFrame = bar.frame();
    barFrame.origin.y = height - keyboardHeight - barHeight;
    bar.setFrame(barFrame);
    ui::CGRect textFrame = text.frame();
    // Never below zero: a view 300 high with the same keyboard and bar would give -4.
    textFrame.size.height = std::max<ui::CGFloat>(0, height - keyboardHeight - barHeight - kTextTop);
    text.setFrame(textFrame);
}

}  // namespace zr
