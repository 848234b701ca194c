/*
 * Keeps the list of detected computers and its table section in step with two service browsers,
 * one per service type. Finds and removals collect in addedServers_ and removedServers_ and reach
 * the table in one step when a browser reports no more to come. Each flush changes
 * detectedServers_ before it tells the table, because the table's row and section counts are read
 * from that list. The section of detected computers exists only while the list holds one.
 */
#include "screens/ConnectionListViewController.h"

#include <algorithm>
#include <set>

#include "platform/Check.h"
#include "screens/ConnectionRecord.h"

namespace zr {

namespace Rec = ConnectionRecord;
using ui::NSIndexPath;
using ui::UITableViewRowAnimation;

// --- searching ---

void ConnectionListViewController::startSearching() {
    ZR_DCHECK_MAIN_THREAD();
    // The flag lets several callers start or stop the search freely: a repeated call returns
    // before it reaches the browsers.
    if (isSearching_) return;
    isSearching_ = true;
    zorvoBrowser_->searchForServicesOfTypeInDomain(Rec::kZorvoServiceType, "");
    vncBrowser_->searchForServicesOfTypeInDomain(Rec::kVncServiceType, "");
}

void ConnectionListViewController::stopSearching() {
    ZR_DCHECK_MAIN_THREAD();
    if (!isSearching_) return;
    isSearching_ = false;
    zorvoBrowser_->stop();
    vncBrowser_->stop();
}

void ConnectionListViewController::netServiceBrowserDidFindServiceMoreComing(
    platform::NetServiceBrowser&, const std::shared_ptr<platform::NetService>& service, bool moreComing) {
    ZR_DCHECK_MAIN_THREAD();
    auto same = [&](const std::shared_ptr<platform::NetService>& s) { return s->isEqual(*service); };
    const bool known = std::any_of(detectedServers_.begin(), detectedServers_.end(), same) ||
                       std::any_of(addedServers_.begin(), addedServers_.end(), same);
    if (!known) {
        // One row per computer name: a companion-server service takes the place of a VNC one
        // of the same name; a VNC service whose name is listed is dropped. Services earlier in
        // the same batch count as listed, so a computer offering both never gets two rows.
        bool isNew = true;
        for (auto* list : {&detectedServers_, &addedServers_}) {
            // With "Studio" listed as VNC, a companion service of that name takes over its entry
            // in the same row. The row shows only the name, so the table needs no reload.
            for (auto& listed : *list) {
                if (listed->name() != service->name()) continue;
                isNew = false;
                if (service->type() == Rec::kZorvoServiceType) {
                    listed = service;
                    break;
                }
            }
            if (!isNew) break;
        }
        if (isNew) addedServers_.push_back(service);
    }
    if (!moreComing) flushAddedServers();
}

void ConnectionListViewController::flushAddedServers() {
    if (addedServers_.empty()) return;
    const bool wasEmpty = detectedServers_.empty();
    std::vector<NSIndexPath> rows;
    // Row numbers are taken before the append: with two computers listed and two waiting, the new
    // rows are 2 and 3.
    for (std::size_t i = 0; i < addedServers_.size(); ++i)
        rows.push_back({kDetectedSection, static_cast<long>(detectedServers_.size() + i)});
    detectedServers_.insert(detectedServers_.end(), addedServers_.begin(), addedServers_.end());
    addedServers_.clear();
    auto table = tableView();
    // The first computers bring their section with them, so a section is inserted rather than
    // rows.
    if (wasEmpty)
        table->insertSectionsWithRowAnimation({kDetectedSection}, UITableViewRowAnimation::Fade);
    else
        table->insertRowsAtIndexPathsWithRowAnimation(
            rows, rows.front().row != 0 ? UITableViewRowAnimation::Top : UITableViewRowAnimation::Bottom);
}

void ConnectionListViewController::netServiceBrowserDidRemoveServiceMoreComing(
    platform::NetServiceBrowser&, const std::shared_ptr<platform::NetService>& service, bool moreComing) {
    ZR_DCHECK_MAIN_THREAD();
    if (std::any_of(detectedServers_.begin(), detectedServers_.end(),
                    [&](const std::shared_ptr<platform::NetService>& s) { return s->isEqual(*service); }))
        removedServers_.push_back(service);
    if (!moreComing) flushRemovedServers();
}

void ConnectionListViewController::flushRemovedServers() {
    if (removedServers_.empty()) return;
    std::set<long> indexes;
    for (const auto& gone : removedServers_)
        for (std::size_t i = 0; i < detectedServers_.size(); ++i)
            if (detectedServers_[i]->isEqual(*gone)) indexes.insert(static_cast<long>(i));
    removedServers_.clear();
    std::vector<NSIndexPath> rows;
    for (long i : indexes) rows.push_back({kDetectedSection, i});
    // Erasing from the highest index down keeps the lower ones valid: for 1 and 3, index 3 goes
    // first and 1 still names the same entry. The set also merges a service reported twice.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) detectedServers_.erase(detectedServers_.begin() + *it);
    auto table = tableView();
    if (rows.empty()) return;
    if (!detectedServers_.empty())
        table->deleteRowsAtIndexPathsWithRowAnimation(
            rows, rows.front().row != 0 ? UITableViewRowAnimation::Top : UITableViewRowAnimation::Bottom);
    else
        table->deleteSectionsWithRowAnimation({kDetectedSection}, UITableViewRowAnimation::Fade);
}

void ConnectionListViewController::clearDetected(UITableViewRowAnimation animation) {
    // Pending batches are emptied even when nothing is listed; otherwise a later flush would bring
    // back computers found before the clearing.
    addedServers_.clear();
    removedServers_.clear();
    if (detectedServers_.empty()) return;
    detectedServers_.clear();
    tableView()->deleteSectionsWithRowAnimation({kDetectedSection}, animation);
}

}  // namespace zr
