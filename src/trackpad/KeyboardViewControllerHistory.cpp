// The keyboard screen's typing history: Documents/keyboard_history.plist (an XML property list
// array of at most 100 distinct strings, newest first), the table under the capture field, the
// filter by what is typed, picking a line, and clearing.
#include <algorithm>
#include <set>

#include "platform/Check.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Utf16.h"
#include "trackpad/KeyboardText.h"
#include "trackpad/KeyboardViewController.h"
#include "ui/UIApplication.h"

namespace zr {

using namespace ui;

namespace {
constexpr double kPickReturnDelay = 0.2;
constexpr double kClearReloadDelay = 0.1;
constexpr const char* kRowIdentifier = "theIdentifier";
constexpr const char* kClearTitle = "Clear History...";
constexpr const char* kPickReturn = "textFieldShouldReturn:";
}  // namespace

std::string KeyboardViewController::historyPath() const {
    return (platform::AppHome::current().documents() / "keyboard_history.plist").string();
}

// Loading replaces what is in memory: a second load (a return to the foreground after a view
// reload) must not repeat lines. A missing or malformed file is an empty history.
void KeyboardViewController::loadHistory() {
    keyboardHistory_.clear();
    historyLoaded_ = true;
    auto plist = platform::readPropertyListFile(historyPath());
    if (!plist || !plist->isArray()) return;
    std::set<std::string> seen;
    for (const auto& v : *plist->asArray()) {
        const auto s = v.asString();
        if (!s || !seen.emplace(*s).second) continue;
        keyboardHistory_.emplace_back(*s);
        if (keyboardHistory_.size() == kHistoryLimit) break;
    }
}

void KeyboardViewController::saveHistory() {
    ZR_DCHECK_MAIN_THREAD();
    (void)writeHistory();
}

// A failed write changes nothing: the memory keeps the lines for the next save.
bool KeyboardViewController::writeHistory() {
    // A history dropped from memory is not the user's history: writing it would empty the file.
    if (!historyLoaded_) return false;
    std::vector<platform::Value> items(keyboardHistory_.begin(), keyboardHistory_.end());
    return static_cast<bool>(platform::writePropertyListFile(platform::Value::array(std::move(items)), historyPath()));
}

void KeyboardViewController::addStringToHistory(const std::string& line) {
    if (!historyLoaded_) loadHistory();
    removeStringFromHistory(line);
    keyboardHistory_.insert(keyboardHistory_.begin(), line);
    while (keyboardHistory_.size() > kHistoryLimit) keyboardHistory_.pop_back();
}

void KeyboardViewController::removeStringFromHistory(const std::string& line) {
    auto it = std::find(keyboardHistory_.begin(), keyboardHistory_.end(), line);
    if (it != keyboardHistory_.end()) keyboardHistory_.erase(it);
}

void KeyboardViewController::clearHistory() {
    keyboardHistory_.clear();
    filteredHistory_.clear();
}

void KeyboardViewController::unfilterHistory() {
    filteredHistory_ = keyboardHistory_;
    filtering_ = false;
    updateHistoryTable();
}

void KeyboardViewController::updateFilteredHistory(const std::string& fieldText) {
    const std::string typed = dropFirstCodePoints(fieldText, 1);
    if (typed.empty()) {
        unfilterHistory();
        return;
    }
    filteredHistory_.clear();
    for (const auto& entry : keyboardHistory_)
        if (hasPrefixIgnoringCase(entry, typed)) filteredHistory_.push_back(entry);
    filtering_ = true;
    updateHistoryTable();
}

void KeyboardViewController::updateHistoryTable() {
    if (!o_.tableView) return;
    o_.tableView->reloadData();
    if (o_.tableView->numberOfRowsInSection(0) > 0) {
        o_.tableView->scrollToRowAtIndexPathAtScrollPositionAnimated({0, 0}, UITableViewScrollPosition::Top, false);
    }
}

// --- the table ---

long KeyboardViewController::numberOfSectionsInTableView(UITableView& /*t*/) { return 2; }

long KeyboardViewController::tableViewNumberOfRowsInSection(UITableView& /*t*/, long section) {
    if (section == 0) return static_cast<long>(filteredHistory_.size());
    return !filtering_ && !keyboardHistory_.empty() ? 1 : 0;
}

UITableViewCellPtr KeyboardViewController::tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) {
    auto cell = t.dequeueReusableCellWithIdentifier(kRowIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kRowIdentifier);
    auto label = cell->textLabel();
    if (ip.section == 0) {
        label->setText(ip.row < static_cast<long>(filteredHistory_.size()) ? filteredHistory_[ip.row] : "");
        label->setFont(UIFont::systemFontOfSize(19));
        label->setTextColor(UIColor::colorWithWhiteAlpha(0.2, 1));
        label->setTextAlignment(UITextAlignment::Left);
    } else {
        label->setText(filteredHistory_.empty() ? "" : kClearTitle);
        label->setFont(UIFont::boldSystemFontOfSize(18));
        label->setTextColor(UIColor::blueColor());
        label->setTextAlignment(UITextAlignment::Center);
    }
    return cell;
}

bool KeyboardViewController::tableViewCanEditRowAtIndexPath(UITableView& /*t*/, NSIndexPath ip) {
    return ip.section != 1;
}

void KeyboardViewController::tableViewDidSelectRowAtIndexPath(UITableView& t, NSIndexPath ip) {
    ZR_DCHECK_MAIN_THREAD();
    t.deselectRowAtIndexPathAnimated(ip, true);
    if (ip.section == 0) {
        if (ip.row < static_cast<long>(filteredHistory_.size())) pickHistoryEntry(filteredHistory_[ip.row]);
        return;
    }
    clearHistorySheet_ =
        std::make_shared<UIActionSheet>("Clear the keyboard history?", std::weak_ptr<UIActionSheetDelegate>(self()),
                                        "No", "Yes", std::vector<std::string>{});
    if (!clearHistorySheet_->showInView(view())) clearHistorySheet_.reset();
}

// Types the rest of the picked line after what the user typed (which keeps its own case), then
// ends the line.
void KeyboardViewController::pickHistoryEntry(const std::string& entry) {
    auto& field = *o_.textField;
    // The computer first gets any edit still waiting, so the rest is typed onto the right text.
    sendWaitingEdits();
    const std::size_t typed = platform::utf16Length(field.text()) - 1;
    for (const auto& character : codePointsOf(suffixFromUtf16Index(entry, typed))) {
        doChars(character);
        field.setText(field.text() + character);
        keyboardText_ += character;
    }
    auto field_ = o_.textField;
    cancelPickReturn();
    platform::RunLoop::main().performAfterDelay(platform::Target(self()), kPickReturn, {}, kPickReturnDelay,
                                                [this, field_] { textFieldShouldReturn(*field_); });
}

// The line a pick typed ends with its Return only while the screen shows: once it has gone the
// key would reach whatever the user does next on the computer.
void KeyboardViewController::cancelPickReturn() {
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(self()), kPickReturn);
}

void KeyboardViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView& t,
                                                                          UITableViewCellEditingStyle style,
                                                                          NSIndexPath ip) {
    if (style != UITableViewCellEditingStyle::Delete || ip.section != 0 ||
        ip.row >= static_cast<long>(filteredHistory_.size())) {
        return;
    }
    removeStringFromHistory(filteredHistory_[ip.row]);
    filteredHistory_.erase(filteredHistory_.begin() + ip.row);
    t.beginUpdates();
    t.deleteRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Fade);
    if (!filtering_ && filteredHistory_.empty()) {
        t.deleteRowsAtIndexPathsWithRowAnimation({{1, 0}}, UITableViewRowAnimation::Fade);
    }
    t.endUpdates();
}

void KeyboardViewController::actionSheetClickedButtonAtIndex(UIActionSheet& /*sheet*/, long index) {
    if (index != 0) return;
    clearHistory();
    platform::RunLoop::main().performAfterDelay(platform::Target(self()), "reloadData", {}, kClearReloadDelay, [this] {
        if (o_.tableView) o_.tableView->reloadData();
    });
}

void KeyboardViewController::actionSheetDidDismissWithButtonIndex(UIActionSheet& /*sheet*/, long /*index*/) {
    clearHistorySheet_.reset();
}

// --- background and foreground ---

void KeyboardViewController::handleBackgroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // The lines leave memory while in the background (only once they are safely in the file);
    // until the next load no save may write.
    if (clearHistorySheet_) {
        auto sheet = clearHistorySheet_;
        sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);
    }
    if (!writeHistory()) return;
    keyboardHistory_.clear();
    filteredHistory_.clear();
    historyLoaded_ = false;
}

void KeyboardViewController::handleForegroundNotification() {
    ZR_DCHECK_MAIN_THREAD();
    // Only a history dropped at the background comes back from the file: when that save
    // failed, memory holds lines the file lacks, and reading the file would lose them.
    if (!historyLoaded_) loadHistory();
    updateFilteredHistory(keyboardText_);
}

}  // namespace zr
