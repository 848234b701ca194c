// The keyboard screen's life cycle: loading, appearing and leaving, rotation, and making room
// for the system keyboard. The capture field is in KeyboardViewControllerCaptureField.cpp.
#include "trackpad/KeyboardViewController.h"

#include "core/SettingsManager.h"
#include "platform/Check.h"
#include "platform/NotificationCenter.h"
#include "remote/RemoteConnection.h"
#include "screens/AppServices.h"
#include "snippets/QXDelegateController.h"
#include "trackpad/KeyboardWindow.h"
#include "ui/UIApplication.h"
#include "ui/UIKeyboard.h"
#include "ui/UIViewAnimation.h"

namespace zr {

using namespace ui;

KeyboardViewController::KeyboardViewController(std::string nibName) : UIViewController(std::move(nibName)) {}

KeyboardViewController::~KeyboardViewController() {
    // The application callbacks hold a bare `this` and were registered with an unretained target,
    // so they have to be removed before the object goes. The flag skips this when the view was
    // never loaded.
    if (observingApplication_)
        platform::NotificationCenter::defaultCenter().removeObserver(platform::Target::unretained(this));
    for (auto id : keyboardObservers_) platform::NotificationCenter::defaultCenter().removeObserverId(id);
    // No modifier stays held on the computer after the screen is gone.
    if (isModifierDown()) resetButtons();
}

std::shared_ptr<KeyboardViewController> KeyboardViewController::self() {
    return std::static_pointer_cast<KeyboardViewController>(sharedController());
}

std::shared_ptr<RemoteConnection> KeyboardViewController::conn() const {
    // While the services object exists its answer is final, even a null one; the remembered
    // connection is tried only when the services are gone. It is held weakly, so callers have to
    // test the result in both cases.
    if (auto services = AppServices::shared()) return services->conn();
    // Without a delegate (the application is ending) the screen still releases what it holds
    // on the computer through the connection it last showed.
    return lastConnection_.lock();
}

bool KeyboardViewController::boolSetting(const char* key) const {
    // Without a settings object every option reads as off, which also means "not pinned" to
    // viewWillDisappear.
    auto s = AppServices::sharedSettings();
    return s && s->getValueForSetting(key).boolValue();
}

void KeyboardViewController::setSetting(const char* key, platform::Value value) {
    if (auto s = AppServices::sharedSettings()) s->setValueForSetting(std::move(value), key);
}

bool KeyboardViewController::isPortrait() const { return interfaceOrientation() == UIInterfaceOrientation::Portrait; }

// --- KeyboardPresentation ---

void KeyboardViewController::setKeyboardType(int type) {
    ZR_DCHECK_MAIN_THREAD();
    keyboardType_ = type;
}
void KeyboardViewController::setSingleEntry(bool single) {
    ZR_DCHECK_MAIN_THREAD();
    singleEntry_ = single;
}
void KeyboardViewController::setLandscapeOnly(bool landscapeOnly) {
    ZR_DCHECK_MAIN_THREAD();
    landscapeOnly_ = landscapeOnly;
}

// --- life cycle ---

void KeyboardViewController::viewDidLoad() {
    // Runs for each view load, so it may run again after viewDidUnload and has to rebuild all its
    // controls. What can change between two visits (back button, keyboard type, delegate, pin
    // state) is set again in viewWillAppear.
    ZR_DCHECK_MAIN_THREAD();
    setTitle("Keyboard");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    auto me = self();

    backButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    backButton_->setFrame(CGRectMake(0, 0, 50, 30));
    backButton_->setBackgroundImageForState(keyboardBundleImage("header-back.png", 14), UIControlStateNormal);
    backButton_->setBackgroundImageForState(keyboardBundleImage("header-back-pressed.png", 14),
                                            UIControlStateHighlighted);
    backButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    backButton_->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    backButton_->addTargetActionForControlEvents(
        me, "dismiss", [this](UIControl&, UIEvent*) { dismiss(); }, UIControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(backButton_));
    configureBackButton();

    pinButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    pinButton_->setFrame(CGRectMake(0, 0, 40, 30));
    pinButton_->setBackgroundImageForState(keyboardBundleImage("header-button.png"), UIControlStateNormal);
    pinButton_->setBackgroundImageForState(keyboardBundleImage("header-button-pressed.png"), UIControlStateHighlighted);
    pinButton_->setBackgroundImageForState(keyboardBundleImage("header-button-blue.png"), UIControlStateSelected);
    pinButton_->setImageForState(keyboardBundleImage("header-icon-pin.png"), UIControlStateNormal);
    pinButton_->setImageForState(keyboardBundleImage("header-icon-pin-on.png"), UIControlStateHighlighted);
    pinButton_->setImageForState(keyboardBundleImage("header-icon-pin-on.png"), UIControlStateSelected);
    pinButton_->setAccessibilityLabel("Pin");
    pinButton_->addTargetActionForControlEvents(
        me, "togglePin", [this](UIControl&, UIEvent*) { togglePin(); }, UIControlEventTouchUpInside);
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(pinButton_));

    titleButtons_ = UIView::create(CGRectMake(0, 0, 140, 30));
    const char* titles[] = {"Arrows", "F-keys"};
    // The tags equal the values of Page::Arrows and Page::FKeys. Tag 1 gets x = 0, the left
    // picture and titles[0]; tag 2 gets x = 70, the right picture and titles[1], so the two halves
    // meet inside the 140-wide title view.
    for (int tag = 1; tag <= 2; ++tag) {
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setFrame(CGRectMake((tag - 1) * 70, 0, 70, 30));
        b->setTag(tag);
        const std::string side = tag == 1 ? "left" : "right";
        b->setBackgroundImageForState(keyboardBundleImage("header-button-" + side + ".png"), UIControlStateNormal);
        for (unsigned state : {UIControlStateHighlighted, UIControlStateSelected}) {
            b->setBackgroundImageForState(keyboardBundleImage("header-button-" + side + "-pressed.png"), state);
        }
        setTitleForButton(titles[tag - 1], *b);
        b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
        b->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
        b->addTargetActionForControlEvents(
            me, "toggleExtras:", [this](UIControl& c, UIEvent*) { toggleExtras(static_cast<UIButton&>(c)); },
            UIControlEventTouchUpInside);
        titleButtons_->addSubview(b);
    }
    navigationItem().setTitleView(titleButtons_);

    auto& field = *o_.textField;
    // The blank gives the delete key something to remove: in an empty field a backspace would
    // change nothing and go unnoticed. It matches the initial value of `keyboardText_`.
    field.setText(" ");
    field.setAutocapitalizationType(UITextAutocapitalizationType::None);
    field.setAutocorrectionType(UITextAutocorrectionType::No);
    field.setFont(UIFont::systemFontOfSize(20));
    field.setKeyboardType(static_cast<UIKeyboardType>(keyboardType_));
    field.setBackground(keyboardBundleImage("keyboard-searchfield.png", 7));
    // The field refers to its delegate weakly, so it does not keep this screen alive. This is the
    // starting delegate; setupSnippetProxy chooses again at every appearance.
    field.setDelegate(std::weak_ptr<UITextFieldDelegate>(me));

    o_.tableView->setSeparatorColor(UIColor::colorWithWhiteAlpha(0.85, 1));
    o_.tableView->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
    o_.tableView->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
    loadHistory();
    // Nothing has been typed yet, so the filtered list starts as a full copy. It has to be filled
    // after the history is loaded and before the table reloads.
    filteredHistory_ = keyboardHistory_;
    o_.tableView->reloadData();

    resetButtons();
    setupExtraView();
    setupFkeysView();
    setupWideExtraView();
    o_.extraView->setHidden(true);
    o_.fkeysView->setHidden(true);
    // A second view load makes new recognizers; clearing first keeps those of the former load from
    // piling up in the list.
    pans_.clear();
    for (const auto& page : {o_.extraView, o_.fkeysView}) {
        auto pan = UIGestureRecognizer::create<UIPanGestureRecognizer>();
        pan->setMinimumNumberOfTouches(1);
        pan->setMaximumNumberOfTouches(1);
        pan->addTargetAction(
            me, "handlePan:", [this](UIGestureRecognizer& r) { handlePan(static_cast<UIPanGestureRecognizer&>(r)); });
        page->addGestureRecognizer(pan);
        pans_.push_back(pan);
    }

    // Unlike the controls, this registration outlives a view unload. Without the flag a second
    // load would add another pair of observers and each background or foreground change would be
    // handled twice.
    if (!observingApplication_) {
        observingApplication_ = observeBackgroundAndForeground(
            platform::Target::unretained(this), [this] { handleBackgroundNotification(); },
            [this] { handleForegroundNotification(); });
    }
}

void KeyboardViewController::configureBackButton() {
    std::shared_ptr<UIViewController> below;
    if (auto nav = navigationController()) below = nav->viewControllerBelow(sharedController());
    // The trackpad screen is written beside this one and knows nothing of it; its class name
    // is all this screen needs of it.
    bool trackpadBelow = false;
    if (below) {
        const ui::UIViewController& screen = *below;
        // The text from typeid may be mangled or carry a namespace, so the class name is looked
        // for inside it rather than compared as a whole. Renaming that class would make this test
        // fail silently, and the button would show "Back".
        trackpadBelow = std::string(typeid(screen).name()).find("TrackpadViewController") != std::string::npos;
    }
    if (trackpadBelow) {
        setTitleForButton("", *backButton_);
        backButton_->setImageForState(keyboardBundleImage("header-icon-trackpad.png"), UIControlStateNormal);
        for (unsigned state : {UIControlStateHighlighted, UIControlStateSelected}) {
            backButton_->setImageForState(keyboardBundleImage("header-icon-trackpad-click.png"), state);
        }
        backButton_->setAccessibilityLabel("Trackpad");
    } else {
        // The same button serves every visit, so the pictures of an earlier trackpad case have to
        // be cleared in each state that was given one; otherwise they would stay beside the "Back"
        // title.
        for (unsigned state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected}) {
            backButton_->setImageForState(nullptr, state);
        }
        setTitleForButton("Back", *backButton_);
    }
}

void KeyboardViewController::viewWillAppear(bool /*animated*/) {
    ZR_DCHECK_MAIN_THREAD();
    // A shake closes this screen through motionBeganWithEvent, so the system's shake-to-undo is
    // switched off for the visit. viewDidDisappear switches it on again.
    UIApplication::sharedApplication().setApplicationSupportsShakeToEdit(false);
    registerForKeyboardNotifications();
    configureBackButton();
    auto& field = *o_.textField;
    // The field gives up the keyboard before its type changes, because a keyboard already on the
    // screen does not take a new type by itself. The observers are registered above so that the
    // show notification caused by becomeFirstResponder is heard.
    field.resignFirstResponder();
    field.setEnabled(true);
    field.setText(" ");
    field.setKeyboardType(static_cast<UIKeyboardType>(keyboardType_));
    // This has to equal the text just put in the field. If " abc" were left here from an earlier
    // visit, a re-sync against " " would send three backspaces for text that does not belong to
    // this visit.
    keyboardText_.assign(1, ' ');  // not `= " "`: GCC 12 reports a false overlapping copy there
    // The proxy goes in front before editing begins, which is when it loads its snippets.
    setupSnippetProxy();
    field.becomeFirstResponder();
    applyAutoCorrection();
    // With no connection the three flags keep the values of the last one, and the remembered
    // connection is left as it was.
    if (auto c = conn()) {
        lastConnection_ = c;
        isMac_ = c->isMac();
        isZorvoVNC_ = c->isZorvoVNC();
        isZorvoServer_ = c->isZorvoServer();
    }
    // Page 2's labels follow the computer as it is now.
    toggleSpecialKeys();
    auto s = AppServices::sharedSettings();
    // Without settings the index is 0, the text page.
    const int index = s ? static_cast<int>(s->getValueForSetting("KeyboardPortraitIndex").intValue()) : 0;
    showExtrasAnimated(index, false);
    configMetaButtons();
    // A single-entry visit shows the pin unlit even when the setting is on; the setting itself is
    // not touched.
    pinButton_->setSelected(boolSetting("PinKeyboard") && !singleEntry_);
    // Row 0 exists only when the list has lines, so an empty list is not scrolled.
    if (!filteredHistory_.empty()) {
        o_.tableView->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 0}, UITableViewScrollPosition::Top, false);
    }
    const auto now = interfaceOrientation();
    // A rotation to the current orientation is played through so that one path lays out both
    // appearing and turning. The first call hides six views, so the second has to follow it. The
    // second wants the orientation being left: portrait now is reported as coming from
    // LandscapeLeft, anything else as coming from Portrait.
    willRotateToInterfaceOrientationDuration(now, 0);
    didRotateFromInterfaceOrientation(now == UIInterfaceOrientation::Portrait ? UIInterfaceOrientation::LandscapeLeft
                                                                              : UIInterfaceOrientation::Portrait);
}

// The view joins the window only after the will-appear call here, so the field may not have
// taken the first responder yet.
void KeyboardViewController::viewDidAppear(bool /*animated*/) {
    if (!o_.textField->isEditing()) o_.textField->becomeFirstResponder();
}

// The snippet proxy sits in front of the field exactly while "Quillex" is on.
void KeyboardViewController::setupSnippetProxy() {
    // With the setting on, edits go from the field to the proxy and from there to this screen. The
    // field holds its delegate weakly, so `quillexDelegate_` is what keeps the proxy alive. An
    // existing proxy is used again; with the setting off it is dropped and the field talks to the
    // screen directly.
    if (boolSetting("Quillex")) {
        if (!quillexDelegate_) quillexDelegate_ = std::make_shared<QXDelegateController>();
        o_.textField->setDelegate(std::weak_ptr<UITextFieldDelegate>(quillexDelegate_));
        quillexDelegate_->setNextDelegate(self());
    } else {
        quillexDelegate_.reset();
        o_.textField->setDelegate(std::weak_ptr<UITextFieldDelegate>(self()));
    }
}

// URL and e-mail keyboards never auto-correct; the others follow "AutoCorrection".
void KeyboardViewController::applyAutoCorrection() {
    const auto type = static_cast<UIKeyboardType>(keyboardType_);
    const bool on =
        type != UIKeyboardType::URL && type != UIKeyboardType::EmailAddress && boolSetting("AutoCorrection");
    o_.textField->setAutocorrectionType(on ? UITextAutocorrectionType::Yes : UITextAutocorrectionType::No);
}

void KeyboardViewController::viewWillDisappear(bool /*animated*/) {
    ZR_DCHECK_MAIN_THREAD();
    // Delayed work is cancelled before the modifiers are reset, so that none of it comes due after
    // the screen has left.
    cancelUpdateTextField();
    cancelUpdateTextFieldWithString();
    cancelPickReturn();
    unregisterForKeyboardNotifications();
    resetButtons();
    // These two values apply to one visit. They are prepared here for the next one, and
    // viewWillAppear does not reset them, so a caller's setters have to run after this and before
    // the screen appears. With the pin on, the next visit starts with single entry false; with it
    // off, true.
    singleEntry_ = !boolSetting("PinKeyboard");
    landscapeOnly_ = false;
}

void KeyboardViewController::viewDidDisappear(bool /*animated*/) {
    ZR_DCHECK_MAIN_THREAD();
    UIApplication::sharedApplication().setApplicationSupportsShakeToEdit(true);
    CGRect f = o_.tableView->frame();
    // The keyboard observers are already gone by now, so keyboardWillHide cannot be relied on to
    // give the table its height back. The full height below the field is restored here instead.
    f.size.height = view()->bounds().size.height - o_.textField->frame().size.height;
    o_.tableView->setFrame(f);
}

void KeyboardViewController::viewDidUnload() {
    // The file keeps the lines; the next view load reads them again. Until then nothing may
    // write the emptied memory over the file.
    keyboardHistory_.clear();
    filteredHistory_.clear();
    historyLoaded_ = false;
    // The next load makes new buttons: names of the old ones must not stick to them.
    imageNames_.clear();
}

void KeyboardViewController::dismiss() {
    ZR_DCHECK_MAIN_THREAD();
    // The history is saved before the pop, while its lines are still in memory; viewDidUnload
    // clears them. Without a navigation controller the save still happens but nothing closes.
    saveHistory();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void KeyboardViewController::motionBeganWithEvent(UIEventSubtype /*motion*/, UIEvent* /*event*/) { dismiss(); }

bool KeyboardViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    // The restriction admits both landscape directions. Otherwise everything but upside-down
    // portrait is allowed, which lets isPortrait test for a single value.
    if (landscapeOnly_) return UIInterfaceOrientationIsLandscape(o);
    return o != UIInterfaceOrientation::PortraitUpsideDown;
}

void KeyboardViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation o, double /*duration*/) {
    // The explicit casts give the list one element type, since the outlets are of different view
    // classes.
    for (const std::shared_ptr<UIView>& v :
         {std::shared_ptr<UIView>(o_.tableView), std::shared_ptr<UIView>(o_.textField), o_.extraView, o_.fkeysView,
          o_.wideExtraView, std::shared_ptr<UIView>(o_.wideToggleButton)}) {
        v->setHidden(true);
    }
    // The navigation bar shows in portrait alone, which leaves its height to the key row in
    // landscape.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(o != UIInterfaceOrientation::Portrait);
}

// --- keyboard show and hide ---

void KeyboardViewController::registerForKeyboardNotifications() {
    // Dropping earlier registrations first keeps two appearances in a row from handling each
    // keyboard notification twice.
    unregisterForKeyboardNotifications();
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto target = platform::Target(self());
    keyboardObservers_.push_back(center.addObserver(target, UIKeyboardWillShowNotification, {},
                                                    [this](const platform::Notification& n) { keyboardWillShow(n); }));
    keyboardObservers_.push_back(center.addObserver(target, UIKeyboardWillHideNotification, {},
                                                    [this](const platform::Notification& n) { keyboardWillHide(n); }));
}

void KeyboardViewController::unregisterForKeyboardNotifications() {
    for (auto id : keyboardObservers_) platform::NotificationCenter::defaultCenter().removeObserverId(id);
    // The emptied list makes a second call harmless, including the destructor's own pass over it.
    keyboardObservers_.clear();
}

namespace {
struct KeyboardInfo {
    CGRect frame;
    double duration;
};
KeyboardInfo keyboardInfo(const platform::Notification& n) {
    // A missing or unreadable frame stays zero, which counts as a keyboard of height 0, and a
    // missing duration becomes 0.25 s.
    KeyboardInfo info{CGRectZero, 0.25};
    if (auto r = CGRectFromString(n.userInfo[UIKeyboardFrameEndUserInfoKey].stringValue())) info.frame = *r;
    info.duration = n.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue(0.25);
    return info;
}
}  // namespace

void KeyboardViewController::keyboardWillShow(const platform::Notification& n) {
    // In landscape a keyboard 480 long and 162 deep arrives with width 162 and height 480, so its
    // depth is read from the width.
    const auto info = keyboardInfo(n);
    // The frame is on the screen, whose coordinates do not turn with the interface.
    const CGFloat height = isPortrait() ? info.frame.size.height : info.frame.size.width;
    // Frame changes up to the commit are animated together, over the keyboard's own duration, so
    // the views move along with it.
    UIViewAnimation::beginAnimationsContext("extra");
    UIViewAnimation::setAnimationDuration(info.duration);
    CGRect t = o_.tableView->frame();
    // The height is worked out from the bounds, not from the present height, so repeated show
    // notifications do not shrink the table again. With bounds 416, field 40 and keyboard 216 it
    // is 160; a keyboard taller than the space gives 0, not a negative height.
    t.size.height = std::max<CGFloat>(0, view()->bounds().size.height - o_.textField->frame().size.height - height);
    o_.tableView->setFrame(t);
    for (const auto& page : {o_.extraView, o_.fkeysView}) {
        // Just y is changed, so the x that paging gave a page survives.
        CGRect f = page->frame();
        f.origin.y = 0;
        page->setFrame(f);
    }
    CGRect w = o_.wideExtraView->frame();
    w.origin.y = 40;
    o_.wideExtraView->setFrame(w);
    UIViewAnimation::commitAnimations();
    keyboardShown_ = true;
}

void KeyboardViewController::keyboardWillHide(const platform::Notification& n) {
    // The height is added to the present one, so a hide is accepted once for each shown state: 160
    // + 216 gives 376 again, while a second hide would make the table 592 high.
    if (!keyboardShown_) return;
    const auto info = keyboardInfo(n);
    const CGFloat height = isPortrait() ? info.frame.size.height : info.frame.size.width;
    UIViewAnimation::beginAnimationsContext("extra");
    UIViewAnimation::setAnimationDuration(info.duration);
    CGRect t = o_.tableView->frame();
    t.size.height += height;
    o_.tableView->setFrame(t);
    UIViewAnimation::commitAnimations();
    // Cleared so that the next hide is ignored until the keyboard has been shown again.
    keyboardShown_ = false;
}

}  // namespace zr
