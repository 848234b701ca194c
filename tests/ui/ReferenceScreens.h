// The reference screens: every control, a grouped and a plain table with
// section titles and accessories, a navigation bar with items, an alert and
// an action sheet, built the way screens build them. The render tests draw
// them and sample pixels; a person looks at the PNGs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/UIActivityIndicatorView.h"
#include "ui/UIButton.h"
#include "ui/UIProgressView.h"
#include "ui/UISearchDisplayController.h"
#include "ui/UISegmentedControl.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"
#include "ui/UITableView.h"
#include "ui/TextDrawing.h"
#include "ui/UITextField.h"
#include "ui/UIViewController.h"

namespace zr::ui::testing {

// Every control on one screen.
class ControlsScreen : public UIViewController {
public:
    // The frames below are fixed for a view 320 wide. Pixel samples depend on them, so moving a
    // control here can move it away from the point a test looks at.
    void viewDidLoad() override {
        setTitle("Controls");
        navigationItem().setLeftBarButtonItem(UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Cancel));
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Save));
        auto v = view();
        v->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.93, 1));
        search = UIView::create<UISearchBar>(CGRectMake(0, 0, 320, 44));
        search->setPlaceholder("Search profiles");
        v->addSubview(search);
        // Makes one field, adds it to the view and hands it back for the member to keep. It
        // captures locals by reference, so it must not outlive viewDidLoad.
        auto field = [&](CGFloat y, const std::string& text, const std::string& placeholder, bool secure) {
            auto f = UIView::create<UITextField>(CGRectMake(10, y, 300, 31));
            f->setBorderStyle(UITextBorderStyle::RoundedRect);
            f->setFont(UIFont::systemFontOfSize(17));
            f->setText(text);
            f->setPlaceholder(placeholder);
            f->setSecureTextEntry(secure);
            v->addSubview(f);
            return f;
        };
        // The fields are 31 high and start 38 apart, which leaves a gap of 7: the first ends at 54
        // + 31 = 85 and the next begins at 92.
        textField = field(54, "living-room.local", "Host", false);
        // The text is empty so that the placeholder is what gets drawn; the secure field below has
        // text so that its masking is drawn.
        placeholderField = field(92, "", "Password (optional)", false);
        secureField = field(130, "secret", "", true);
        // Shares a centre line with the switch to its right: 172 + 23 / 2 and 170 + 27 / 2 both
        // give 183.5. Change one and the other has to follow.
        slider = UIView::create<UISlider>(CGRectMake(10, 172, 190, 23));
        slider->setValue(0.35f);
        v->addSubview(slider);
        switchOn = UIView::create<UISwitch>(CGRectMake(216, 170, 94, 27));
        switchOn->setOn(true);
        v->addSubview(switchOn);
        segmented = std::make_shared<UISegmentedControl>(std::vector<std::string>{"Mac", "PC", "Linux"});
        segmented->setFrame(CGRectMake(10, 206, 300, 44));
        // Indexes count from 0, so 1 selects "PC", the middle segment, which has a neighbour on
        // both sides.
        segmented->setSelectedSegmentIndex(1);
        v->addSubview(segmented);
        // Never given a value, so it shows the state a new switch starts in, next to switchOn for
        // comparison.
        switchOff = UIView::create<UISwitch>(CGRectMake(10, 262, 94, 27));
        v->addSubview(switchOff);
        spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
        spinner->setFrame(CGRectMake(120, 265, 20, 20));
        spinner->startAnimating();
        v->addSubview(spinner);
        progress = std::make_shared<UIProgressView>();
        // 271 + 9 / 2 = 275.5, level with the switch at the start of this row and within half a
        // point of the spinner.
        progress->setFrame(CGRectMake(156, 271, 154, 9));
        progress->setProgress(0.6f);
        v->addSubview(progress);
        button = UIButton::buttonWithType(UIButtonType::RoundedRect);
        button->setFrame(CGRectMake(10, 300, 250, 37));
        button->setTitleForState("Connect", UIControlStateNormal);
        v->addSubview(button);
        detail = UIButton::buttonWithType(UIButtonType::DetailDisclosure);
        detail->setFrame(CGRectMake(278, 307, 22, 22));
        v->addSubview(detail);
        // Placed from the height the view has while loading: a view 480 high puts the bar at 436.
        // The flexible top margin set next keeps it at the bottom if the view is resized
        // afterwards.
        toolbar = UIView::create<UIToolbar>(CGRectMake(0, v->bounds().size.height - 44, 320, 44));
        toolbar->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth);
        // The two flexible spaces share the spare width, which pushes "Keys" to the left edge and
        // Done to the right and leaves "Pads" between them.
        toolbar->setItems({UIBarButtonItem::withTitle("Keys", UIBarButtonItemStyle::Bordered),
                           UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                           UIBarButtonItem::withTitle("Pads", UIBarButtonItemStyle::Plain),
                           UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                           UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Done)});
        v->addSubview(toolbar);
    }
    // The members are filled in viewDidLoad and are null before it, so a test must have the view
    // loaded before it reads them.
    std::shared_ptr<UISearchBar> search;
    std::shared_ptr<UITextField> textField, placeholderField, secureField;
    std::shared_ptr<UISlider> slider;
    std::shared_ptr<UISwitch> switchOn, switchOff;
    std::shared_ptr<UISegmentedControl> segmented;
    std::shared_ptr<UIActivityIndicatorView> spinner;
    std::shared_ptr<UIProgressView> progress;
    std::shared_ptr<UIButton> button, detail;
    std::shared_ptr<UIToolbar> toolbar;
};

// The pointers are not owned and must outlive the screen; string literals do. A null detail means
// no detail text, while text must not be null.
struct RefRow {
    UITableViewCellStyle style;
    const char* text;
    const char* detail;
    UITableViewCellAccessoryType accessory;
};
// A null header or footer means the section has none, which is different from an empty title.
struct RefSection {
    const char* header;
    const char* footer;
    std::vector<RefRow> rows;
};

// A table screen answering from fixed data, with the system Edit item.
class TableScreen : public UITableViewController {
public:
    // Takes the sections by value and moves them in, so the screen owns its rows and does not
    // depend on the caller's vector.
    TableScreen(UITableViewStyle style, std::string title, std::vector<RefSection> sections)
        : UITableViewController(style), sections_(std::move(sections)) {
        setTitle(std::move(title));
    }
    void viewDidLoad() override { navigationItem().setRightBarButtonItem(editButtonItem()); }
    long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sections_.size()); }
    // The section is not checked against the size. This relies on the table asking only for
    // sections below the count given above.
    long tableViewNumberOfRowsInSection(UITableView&, long s) override {
        return static_cast<long>(sections_[s].rows.size());
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(UITableView&, long s) override {
        // Building a std::string from a null pointer is undefined, so the null case has to return
        // before the conversion.
        if (!sections_[s].header) return std::nullopt;
        return std::string(sections_[s].header);
    }
    std::optional<std::string> tableViewTitleForFooterInSection(UITableView&, long s) override {
        if (!sections_[s].footer) return std::nullopt;
        return std::string(sections_[s].footer);
    }
    // Rows of the first section can be moved and those of later ones cannot, so one table in
    // editing mode has both kinds.
    bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath ip) override { return ip.section == 0; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        const RefRow& row = sections_[ip.section].rows[ip.row];
        // A cell's style is fixed when it is created, so the style number serves as the reuse
        // identifier: a Subtitle row can only get back a cell that was made as Subtitle.
        std::string id = std::to_string(static_cast<int>(row.style));
        auto cell = t.dequeueReusableCellWithIdentifier(id);
        if (!cell) cell = UIView::create<UITableViewCell>(row.style, id);
        cell->textLabel()->setText(row.text);
        // Not every style has a detail label, hence the check. A null detail is written as an
        // empty text, since a reused cell would otherwise keep the detail of its former row. The
        // accessory is set each time for the same reason.
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText(row.detail ? row.detail : "");
        cell->setAccessoryType(row.accessory);
        return cell;
    }

private:
    std::vector<RefSection> sections_;
};

// Two sections of three rows that together use the Default, Value1, Value2 and Subtitle styles and
// four accessory kinds. The first has only a header, the second a header and a footer, so both
// title cases are drawn.
inline std::vector<RefSection> groupedReferenceData() {
    using S = UITableViewCellStyle;
    using A = UITableViewCellAccessoryType;
    return {
        {"Computer", nullptr,
         {{S::Value1, "Host", "192.168.1.20", A::None},
          {S::Value1, "Port", "5900", A::None},
          {S::Default, "Advanced", nullptr, A::DisclosureIndicator}}},
        {"Options", "Changes apply on the next connection.",
         {{S::Default, "Mac", nullptr, A::Checkmark},
          {S::Value2, "login", "remote-user", A::None},
          {S::Subtitle, "Living room", "Last used yesterday", A::DetailDisclosureButton}}},
    };
}

// Neither section has a footer. Four of the six rows share the Default style but differ in
// accessory (disclosure, checkmark, none, none), so a cell reused among them must have its
// accessory set again.
inline std::vector<RefSection> plainReferenceData() {
    using S = UITableViewCellStyle;
    using A = UITableViewCellAccessoryType;
    return {
        {"Favourites", nullptr,
         {{S::Default, "Media Centre", nullptr, A::DisclosureIndicator},
          {S::Subtitle, "Presentation", "Keynote and PowerPoint", A::DetailDisclosureButton},
          {S::Default, "Game Pad", nullptr, A::Checkmark}}},
        {"Installed", nullptr,
         {{S::Value1, "Browser", "3 pads", A::DisclosureIndicator},
          {S::Default, "Terminal", nullptr, A::None},
          {S::Default, "Music", nullptr, A::None}}},
    };
}

}  // namespace zr::ui::testing
