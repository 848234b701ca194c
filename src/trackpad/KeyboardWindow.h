// The layout "KeyboardWindow" of the keyboard screen: the capture field, the history table, the
// two portrait key pages, the landscape key row and its toggle, with their tags and outlets.
#pragma once

#include <memory>
#include <string>

#include "ui/UIImage.h"
#include "ui/UIView.h"
#include "ui/UIViewController.h"

namespace zr {

class KeyboardViewController;

/// Builds the screen's view and connects the outlets of `owner` (a KeyboardViewController).
ui::UIViewPtr buildKeyboardWindow(ui::UIViewController& owner);

/// Sizes the views for the screen's orientation (the x positions belong to the page
/// mechanics); the table leaves room for the keyboard when it shows.
void layoutKeyboardWindow(KeyboardViewController& screen, bool keyboardShown);

/// A picture of the bundle by file name, stretchable with `leftCap` when given; null when
/// the bundle has none.
ui::UIImagePtr keyboardBundleImage(const std::string& name, int leftCap = 0);

}  // namespace zr
