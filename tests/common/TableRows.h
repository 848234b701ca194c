// What a table's rows show, read as a person reads them: through the view finder
// (ui/ViewFinder.h), the same reader the scenario runner uses, so a screen test and a scenario
// see a row alike.
#pragma once

#include <string>
#include <vector>

#include "ui/UITableView.h"
#include "ui/ViewFinder.h"

namespace zr::testing {

/// What each row of `section` shows: its cell's visible texts in reading order joined by " | "
/// ("Host | 10.0.0.5"; an empty field shows its placeholder, a secure field nothing). Rows out
/// of sight are scrolled in to be read, and the table is scrolled back.
inline std::vector<std::string> rowTexts(ui::UITableView& table, long section) {
    return ui::tableRowStrings(table, section);
}

}  // namespace zr::testing
