// The icon row of the editors that give a button, tab or pad a picture: a row naming the chosen
// picture (or "Optional" in grey while there is none) with a disclosure arrow, and the icon
// picker it opens. The picker answers with kIconSelectedNotification. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "ui/UITableView.h"
#include "ui/UIViewController.h"

namespace zr {

/// A cell of `table`'s pool for the icon row, or a new one: `caption`, and `icon` in the fields'
/// blue or "Optional" in grey when empty.
ui::UITableViewCellPtr iconRowCell(ui::UITableView& table, const std::string& caption, const std::string& icon);

/// Pushes the registered icon picker ("IconPickerViewController") on `editor`'s navigation
/// controller, given `profile` and the built-in `folder`, with "Back" as the editor's title (the
/// picker's back button). `willPush` runs just before the push, so that the editor's
/// disappearance already knows it only gives way to the picker. Returns false, and changes
/// nothing, without a registered picker or a navigation controller.
bool pushIconPicker(ui::UIViewController& editor, const std::string& profile, const std::string& folder,
                    const std::function<void()>& willPush);

}  // namespace zr
