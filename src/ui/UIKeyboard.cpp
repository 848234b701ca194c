/*
 * Announces the keyboard's showing or hiding as a will/did pair with the same frames and duration.
 * Both are posted back to back, without waiting for `duration`.
 */
#include "ui/UIKeyboard.h"

#include "platform/NotificationCenter.h"

namespace zr::ui {

void postKeyboardNotifications(bool show, CGRect frame, double duration) {
    // A frame at y 264 with height 216 is off screen at y 480; hiding swaps start and end.
    CGRect offscreen = CGRectOffset(frame, 0, frame.size.height);
    CGRect begin = show ? offscreen : frame;
    CGRect end = show ? frame : offscreen;
    auto info = platform::Value::dictionary({
        {UIKeyboardFrameBeginUserInfoKey, NSStringFromCGRect(begin)},
        {UIKeyboardFrameEndUserInfoKey, NSStringFromCGRect(end)},
        {UIKeyboardAnimationDurationUserInfoKey, duration},
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    center.postNotificationName(show ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification, {}, info);
    center.postNotificationName(show ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification, {}, info);
}

}  // namespace zr::ui
