// The layout "MacroEditViewController": the title field on top, the macro text view below it
// down to the quick bar, and the quick bar ("[", "]", "+" and "Help") at the bottom, where the
// editor moves it on top of the keyboard.
#include "platform/Check.h"
#include "profiles/MacroEditViewController.h"
#include "profiles/ProfilesLayouts.h"
#include "ui/Metrics.h"

namespace zr {

using namespace ui;

namespace {

// Portrait, below the status bar and the navigation bar.
constexpr CGFloat kMacroEditLayoutWidth = metrics::kPhoneScreen.width;
// The frames below are worked out for this height; once the view is on screen, placeQuickBar
// recomputes the vertical ones from the view's real bounds.
constexpr CGFloat kMacroEditLayoutHeight = metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
constexpr CGFloat kBarHeight = metrics::kToolbarHeight;
// Ends at y = 7 + 31 = 38, which leaves 6 points above the macro text view at kTextTop (44).
// Changing the height means checking kTextTop too.
constexpr CGRect kTitleFrame{{10, 7}, {300, 31}};
constexpr CGFloat kQuickKeyWidth = 44;
constexpr CGFloat kMacroFontSize = 16;
constexpr CGFloat kTitleFontSize = 17;
constexpr UIColor kMacroEditLayoutBackground = UIColor::colorWithRedGreenBlueAlpha(0.84, 0.85, 0.87, 1);

}  // namespace

// Builds the views, then hands them to the editor in one struct. The editor's viewDidLoad checks
// for the title, the text view and the bar, so they have to be set by then.
UIViewPtr buildMacroEditLayout(UIViewController& owner) {
    auto* editor = dynamic_cast<MacroEditViewController*>(&owner);
    ZR_CHECK(editor != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kMacroEditLayoutWidth, kMacroEditLayoutHeight));
    root->setBackgroundColor(kMacroEditLayoutBackground);
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    MacroEditViewController::Outlets o;
    o.titleText = UIView::create<UITextField>(kTitleFrame);
    o.titleText->setBorderStyle(UITextBorderStyle::RoundedRect);
    o.titleText->setPlaceholder("Title");
    o.titleText->setFont(UIFont::boldSystemFontOfSize(kTitleFontSize));
    o.titleText->setAutocapitalizationType(UITextAutocapitalizationType::Words);
    // Pairs with textFieldShouldReturn, which moves the focus to the macro text view.
    o.titleText->setReturnKeyType(UIReturnKeyType::Next);
    o.titleText->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(o.titleText);

    // The height is what remains between kTextTop and the bar, so the text view's lower edge falls
    // exactly on the bar's upper edge.
    o.macroText = UIView::create<UITextView>(CGRectMake(0, MacroEditViewController::kTextTop, kMacroEditLayoutWidth,
                                                        kMacroEditLayoutHeight - kBarHeight - MacroEditViewController::kTextTop));
    o.macroText->setFont(UIFont::systemFontOfSize(kMacroFontSize));
    o.macroText->setBackgroundColor(UIColor::whiteColor());
    // A macro has to stay as typed: a corrected word or an added capital would change its text.
    o.macroText->setAutocorrectionType(UITextAutocorrectionType::No);
    o.macroText->setAutocapitalizationType(UITextAutocapitalizationType::None);
    // Only the width follows the root view. The height is left to placeQuickBar, which sets it
    // from the keyboard's height.
    o.macroText->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(o.macroText);

    o.quickBar = std::make_shared<UIToolbar>(CGRectMake(0, kMacroEditLayoutHeight - kBarHeight, kMacroEditLayoutWidth, kBarHeight));
    o.quickBar->setBarStyle(UIBarStyle::Black);
    o.quickBar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto key = [](const char* title) {
        auto item = UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered);
        item->setWidth(kQuickKeyWidth);
        return item;
    };
    o.leftBracket = key("[");
    o.rightBracket = key("]");
    o.plusSign = key("+");
    o.help = UIBarButtonItem::withTitle("Help", UIBarButtonItemStyle::Bordered);
    // The flexible space takes up the spare width, keeping the three character keys at the left
    // and Help at the right.
    o.quickBar->setItems({o.leftBracket, o.rightBracket, o.plusSign,
                          UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace), o.help});
    root->addSubview(o.quickBar);

    // Moved last, since `o` gives up its pointers here; the subviews were added to the root above.
    editor->setOutlets(std::move(o));
    return root;
}

}  // namespace zr
