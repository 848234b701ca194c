// The on-screen keyboard's notifications. The window posts them on the
// default notification centre when text input starts (will/did show) and
// stops (will/did hide); the frames travel as NSStringFromCGRect strings
// (read them back with CGRectFromString), the duration as a real number.
#pragma once

#include "ui/Geometry.h"

namespace zr::ui {

inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// Posts will-show and did-show (or will-hide and did-hide) for a keyboard
// whose on-screen frame is `frame`; it slides in from (out to) just below it.
void postKeyboardNotifications(bool show, CGRect frame, double duration);

}  // namespace zr::ui
