// What the sign-in and the account-creation screens share: the idiom test, the form table over
// the cloud background picture, the plain cells that hold a caption and a field, the iPad's
// footer with a picture button and a spinner, and the plain alerts they show; and the REST client
// of the shared session that they and the Skyfold settings make on first use. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "cloud/CloudRestClient.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIButton.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr {

class CloudLoadingView;

/// Both screens' numbers: the form's width, the header picture's section height, the iPad's
/// footer height, and the field of a form cell (y, height).
inline constexpr ui::CGFloat kCloudFormWidth = 320;
inline constexpr ui::CGFloat kCloudFormHeaderHeight = 53;
inline constexpr ui::CGFloat kCloudFormPadFooterHeight = 80;
inline constexpr ui::CGFloat kCloudFieldY = 11;
inline constexpr ui::CGFloat kCloudFieldHeight = 24;

/// The device is an iPad (user-interface idiom).
bool isPadIdiom();

/// Puts the cloud background picture over the whole of `view` and a grouped, clear,
/// unscrollable form table of kCloudFormWidth centred in it (full height) on top, answered by
/// `owner`; returns the table.
std::shared_ptr<ui::UITableView> addCloudForm(ui::UIView& view, const std::shared_ptr<ui::UIResponder>& owner);

/// A new plain cell (no reuse) with `caption` as its label and `field` beside it at `x` with
/// `width`, without a border, its delegate `owner`.
ui::UITableViewCellPtr newCloudFormCell(const std::string& caption, const std::shared_ptr<ui::UITextField>& field,
                                        ui::CGFloat x, ui::CGFloat width,
                                        const std::weak_ptr<ui::UITextFieldDelegate>& owner);

/// The iPad's footer: a clear view with a picture button (`normal`, `down`) right-aligned 8
/// points in, named `label` for a person's eyes that cannot read pictures, and a grey spinner
/// beside it. The button's action is left to the caller.
struct CloudPadFooter {
    std::shared_ptr<ui::UIView> view;
    std::shared_ptr<ui::UIButton> button;
    std::shared_ptr<ui::UIActivityIndicatorView> spinner;
};
CloudPadFooter makeCloudPadFooter(const std::string& normal, const std::string& down, const std::string& label);

/// Shows `screen`'s form as busy or not: touches are off while busy; on the iPad the footer's
/// spinner turns, on a phone the loading view `loading` titled `title` shows (made when busy,
/// dismissed and dropped when not).
void setCloudFormWorking(ui::UIViewController& screen, bool working, const CloudPadFooter& footer,
                         std::shared_ptr<CloudLoadingView>& loading, const std::string& title);

/// An alert with `title`, `message` and the single button "OK", no delegate.
void showCloudAlert(const std::string& title, const std::string& message);

/// `client`, made first for the shared session with `delegate` as its delegate; null (and
/// `client` left unset) while there is no session.
std::shared_ptr<CloudRestClient> sessionRestClient(std::shared_ptr<CloudRestClient>& client,
                                                   const std::shared_ptr<CloudRestClientDelegate>& delegate);

}  // namespace zr
