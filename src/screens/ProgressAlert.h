// The progress alert of a connect attempt: a title, no message, no buttons, and a large white
// activity indicator (spinning) placed near the alert's bottom. Shown in the key window.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/UIAlertView.h"

namespace zr {

/// Shows a progress alert titled `title`, with `delegate`.
std::shared_ptr<ui::UIAlertView> showProgressAlert(const std::string& title,
                                                   std::weak_ptr<ui::UIAlertViewDelegate> delegate = {});

/// Dismisses `alert` (button index -1, animated) when it is set, and drops it.
void dismissProgressAlert(std::shared_ptr<ui::UIAlertView>& alert);

}  // namespace zr
