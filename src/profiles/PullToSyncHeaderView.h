// The view above the first row of the profile list that the user uncovers by pulling the table
// down: an arrow that turns once the pull passes the trigger, a status line ("Pull down to
// sync...", "Release to sync...", "Syncing..."), a detail line (the last sync's date or the
// sync's progress) and a spinner while the sync runs. It keeps no state machine of its own: the
// list decides when to flip the arrow, which status to show and when the sync starts and ends.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIImageView.h"
#include "ui/UILabel.h"
#include "ui/UIView.h"

namespace zr {

class PullToSyncHeaderView : public ui::UIView {
public:
    /// The values of setStatus.
    enum Status : int { kStatusRelease = 0, kStatusPull = 1, kStatusSyncing = 2 };
    /// How long the arrow takes to turn when animated.
    static constexpr double kFlipDuration = 0.18;

    /// A header of `frame` with its four parts laid out along its bottom edge, status
    /// kStatusPull, arrow pointing down.
    static std::shared_ptr<PullToSyncHeaderView> initWithFrame(ui::CGRect frame);
    /// Use initWithFrame (the parts are added once the view is shared).
    explicit PullToSyncHeaderView(ui::CGRect frame);

    /// Draws nothing of its own: the parts are subviews.
    void drawRect(ui::CGRect rect) override;

    /// Turns the arrow (half a turn) and inverts isFlipped().
    void flipImageAnimated(bool animated);
    /// "Synced: <now>", the date written "d-MMM-yy @ h:mma" with "a"/"p" for AM/PM.
    void setCurrentDate();
    /// "Last Sync: <date>" ("MMM-d @ h:mma"), or "Last Sync: <Unknown>" without a date.
    void setDate(const std::optional<platform::Date>& date);
    /// Replaces the detail line (the sync's progress).
    void setMessage(const std::string& message);
    /// One of Status; any other value changes nothing.
    void setStatus(int status);
    /// Starts the spinner (arrow hidden, status kStatusSyncing), or stops it (arrow shown).
    void toggleActivityView();
    bool isFlipped() const { return isFlipped_; }

    /// The IANA zone dates are written in; empty (the default) is the device's own.
    void setTimeZone(std::string zone) { timeZone_ = std::move(zone); }

    const std::shared_ptr<ui::UILabel>& detailLabel() const { return detailLabel_; }
    const std::shared_ptr<ui::UILabel>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<ui::UIImageView>& arrowImage() const { return arrowImage_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& activityView() const { return activityView_; }

private:
    void build();
    std::string formatted(platform::Date date, const char* pattern) const;

    std::shared_ptr<ui::UILabel> detailLabel_;
    std::shared_ptr<ui::UILabel> statusLabel_;
    std::shared_ptr<ui::UIImageView> arrowImage_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityView_;
    bool isFlipped_ = false;
    std::string timeZone_;
};

}  // namespace zr
