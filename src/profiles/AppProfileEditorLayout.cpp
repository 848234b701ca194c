// The layout "AppProfileEditorView": the picture at the back, the trackpad preview (the editor
// sets its height), and the tab table of the "Advanced Editor" face over it, hidden while the
// "Basic Editor" face shows. The editor puts the footer just above the picture.
#include "platform/Check.h"
#include "profiles/AppProfileEditorViewController.h"
#include "profiles/OverlayButtonDetailViewController.h"
#include "profiles/ProfilesLayouts.h"
#include "ui/Metrics.h"
#include "ui/UIColor.h"

namespace zr {

using namespace ui;

namespace {
constexpr CGFloat kWidth = metrics::kPhoneScreen.width;
constexpr CGFloat kHeight = metrics::kPhoneScreen.height - metrics::kStatusBarHeight - metrics::kNavigationBarHeight;
constexpr CGRect kPreview{{5, 0}, {310, AppProfileEditorViewController::kTrackpadHeight}};
}  // namespace

UIViewPtr buildAppProfileEditorLayout(UIViewController& owner) {
    auto* editor = dynamic_cast<AppProfileEditorViewController*>(&owner);
    ZR_CHECK(editor != nullptr);
    auto root = UIView::create(CGRectMake(0, 0, kWidth, kHeight));
    root->setBackgroundColor(UIColor::blackColor());

    AppProfileEditorViewController::Outlets o;
    o.imageView = std::make_shared<UIImageView>(CGRectMake(0, 0, kWidth, kHeight));
    root->addSubview(o.imageView);
    o.trackpadView = TrackpadView::create(kPreview);
    root->addSubview(o.trackpadView);
    o.tableView = std::make_shared<UITableView>(CGRectMake(0, 0, kWidth, kHeight), UITableViewStyle::Grouped);
    o.tableView->setHidden(true);
    root->addSubview(o.tableView);
    editor->setOutlets(std::move(o));
    return root;
}

void registerProfileEditorScreens() {
    UIViewController::registerNibNamed(AppProfileEditorViewController::kLayoutName, buildAppProfileEditorLayout);
    UIViewController::registerControllerNamed("AppProfileEditorViewController",
                                              [] { return std::make_shared<AppProfileEditorViewController>(); });
    UIViewController::registerControllerNamed("OverlayButtonDetailViewController", [] {
        return std::make_shared<OverlayButtonDetailViewController>(UITableViewStyle::Grouped);
    });
}

}  // namespace zr
