/*
 * Shows a two-row form that creates a bookmark or changes one in a shared list. The texts start
 * from the edited bookmark, fill the cells as the table asks for them, and follow each keystroke
 * back into texts_. Saving, from the bar button or the URL field's return key, checks the texts,
 * writes to the list and pops the screen. The list and index have to be set before the view loads,
 * because the title and the starting texts are taken from them there.
 */
#include "screens/EditBookmarkViewController.h"

#include "platform/Check.h"
#include "screens/TextFieldCell.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UINavigationBar.h"

namespace zr {

namespace {

constexpr float kBookmarkLabelRatio = 0.3f;
// Field tags are this base plus the row: 100 for the name, 101 for the URL. The text field
// callbacks tell the two fields apart by tag.
constexpr long kFieldTagBase = 100;

struct EditorRow {
    const char* label;
    const char* placeholder;
    ui::UIKeyboardType keyboard;
    ui::UITextAutocapitalizationType capitalisation;
    ui::UIReturnKeyType returnKey;
};

// The order is fixed: row 0 is the name and row 1 the URL, as in texts_, the field tags and
// save().
const EditorRow kEditBookmarkRows[] = {
    {"Name", "Website Name", ui::UIKeyboardType::Default, ui::UITextAutocapitalizationType::Words,
     ui::UIReturnKeyType::Next},
    {"URL", "Website Address", ui::UIKeyboardType::URL, ui::UITextAutocapitalizationType::None,
     ui::UIReturnKeyType::Done},
};

}  // namespace

EditBookmarkViewController::EditBookmarkViewController(ui::UITableViewStyle style) : UITableViewController(style) {}

std::shared_ptr<EditBookmarkViewController> EditBookmarkViewController::self() {
    return std::static_pointer_cast<EditBookmarkViewController>(sharedController());
}

// Null when there is no list or the index is outside it, which covers -1 for a new bookmark. The
// pointer goes into the vector, so it must not be kept across a push_back.
const Bookmark* EditBookmarkViewController::edited() const {
    if (!bookmarks_ || editIndex_ < 0 || editIndex_ >= long(bookmarks_->size())) return nullptr;
    return &(*bookmarks_)[std::size_t(editIndex_)];
}

void EditBookmarkViewController::viewDidLoad() {
    ZR_DCHECK_MAIN_THREAD();
    UITableViewController::viewDidLoad();
    setTitle(editIndex_ == -1 ? "Create" : "Edit");
    if (auto nav = navigationController()) nav->navigationBar()->setBarStyle(ui::UIBarStyle::Black);
    if (const Bookmark* b = edited()) {
        texts_[0] = b->name;
        texts_[1] = b->url;
    }
    // The button belongs to this screen's navigation item, so a strong capture in its action would
    // keep the screen alive through a cycle.
    std::weak_ptr<EditBookmarkViewController> weak = self();
    auto saveItem = ui::UIBarButtonItem::withBarButtonSystemItem(ui::UIBarButtonSystemItem::Save);
    saveItem->setTargetAction(platform::Target(weak), "save", [weak](ui::UIBarButtonItem&) {
        if (auto s = weak.lock()) s->save();
    });
    navigationItem().setRightBarButtonItem(saveItem);
}

void EditBookmarkViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    // A field takes the focus only once its cell is in the window.
    auto name = field(0), url = field(1);
    // The name gets the focus only if neither field has it, so a user already typing in the URL
    // field is not pulled away.
    if (name && !name->isFirstResponder() && !(url && url->isFirstResponder())) name->becomeFirstResponder();
}

bool EditBookmarkViewController::shouldAutorotateToInterfaceOrientation(ui::UIInterfaceOrientation o) {
    return o != ui::UIInterfaceOrientation::PortraitUpsideDown;
}

long EditBookmarkViewController::tableViewNumberOfRowsInSection(ui::UITableView&, long) { return 2; }

ui::UITableViewCellPtr EditBookmarkViewController::tableViewCellForRowAtIndexPath(ui::UITableView& t,
                                                                                  ui::NSIndexPath ip) {
    const EditorRow& row = kEditBookmarkRows[ip.row == 0 ? 0 : 1];
    auto cell = TextFieldCell::dequeueOrCreate(t);
    cell->setLabelRatio(kBookmarkLabelRatio);
    cell->setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    cell->textLabel()->setText(row.label);
    auto f = cell->textField();
    f->setDelegate(std::weak_ptr<ui::UITextFieldDelegate>(self()));
    f->setTag(kFieldTagBase + ip.row);
    f->setPlaceholder(row.placeholder);
    f->setKeyboardType(row.keyboard);
    f->setAutocapitalizationType(row.capitalisation);
    f->setReturnKeyType(row.returnKey);
    // A dequeued cell can still carry the handler from its earlier use; without this removal
    // handlers would pile up, and an old one could write into the wrong slot of texts_.
    f->removeTargetActionForControlEvents({}, "", ui::UIControlEventEditingChanged);
    std::weak_ptr<EditBookmarkViewController> weak = self();
    const long index = ip.row == 0 ? 0 : 1;
    f->addTargetActionForControlEvents(
        platform::Target(weak), "textChanged",
        [weak, index](ui::UIControl& control, ui::UIEvent*) {
            if (auto s = weak.lock()) s->texts_[index] = static_cast<ui::UITextField&>(control).text();
        },
        ui::UIControlEventEditingChanged);
    // Filled from texts_ and not from the bookmark, so a cell built again shows what the user has
    // typed so far.
    f->setText(texts_[index]);
    if (ip.row == 0) f->becomeFirstResponder();
    return cell;
}

void EditBookmarkViewController::tableViewDidSelectRowAtIndexPath(ui::UITableView&, ui::NSIndexPath ip) {
    if (auto f = field(ip.row)) f->becomeFirstResponder();
}

// Null when the table has no cell for the row at the moment, for instance when it is scrolled out
// of view, so callers test the result.
std::shared_ptr<ui::UITextField> EditBookmarkViewController::field(long row) {
    auto cell = std::dynamic_pointer_cast<TextFieldCell>(tableView()->cellForRowAtIndexPath({0, row}));
    return cell ? cell->textField() : nullptr;
}

void EditBookmarkViewController::textFieldDidBeginEditing(ui::UITextField& f) {
    if (f.tag() == kFieldTagBase + 1 && f.text().empty()) {
        f.setText("http://");
        // Setting the text in code does not send the editing-changed event, so the prefix is
        // copied to texts_ by hand.
        texts_[1] = f.text();
    }
}

bool EditBookmarkViewController::textFieldShouldReturn(ui::UITextField& f) {
    if (f.tag() == kFieldTagBase) {
        // Return on the name moves on to the URL; return on the URL saves.
        if (auto url = field(1)) url->becomeFirstResponder();
    } else {
        save();
    }
    return false;
}

void EditBookmarkViewController::save() {
    ZR_DCHECK_MAIN_THREAD();
    for (long row = 0; row < 2; ++row) {
        // Takes the latest text of the fields on screen; a row without a cell keeps what its
        // keystrokes left in texts_.
        if (auto f = field(row)) texts_[row] = f->text();
    }
    const std::string& name = texts_[0];
    const std::string& url = texts_[1];
    // A problem text stops the save before the list is touched, and the screen stays open with the
    // typed texts.
    if (const auto problem = bookmarkSaveProblem(name, url)) {
        auto alert =
            std::make_shared<ui::UIAlertView>("Missing Info", *problem, std::weak_ptr<ui::UIAlertViewDelegate>(self()),
                                              std::optional<std::string>("Dismiss"), std::vector<std::string>{});
        alert->show();
        return;
    }
    if (!bookmarks_) return;
    if (editIndex_ < 0) {
        bookmarks_->push_back({name, storedBookmarkUrl(url), {}, 0});
    } else if (editIndex_ < long(bookmarks_->size())) {
        // Changed in place through a reference, so the bookmark keeps its position in the list.
        Bookmark& b = (*bookmarks_)[std::size_t(editIndex_)];
        b.name = name;
        b.url = storedBookmarkUrl(url);  // the icon stays
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace zr
