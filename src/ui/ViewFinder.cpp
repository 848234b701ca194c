#include "ui/ViewFinder.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "platform/Check.h"
#include "ui/UIAlertView.h"
#include "ui/UIControl.h"
#include "ui/UINavigationBar.h"
#include "ui/UITableView.h"
#include "ui/UIViewController.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

/// The finger the finder taps with: far from the ones scripts and tests use for gestures.
constexpr int kTapFinger = 97;
/// Texts whose middles are this close vertically read as one line.
constexpr CGFloat kSameLine = 6;
/// Everywhere, for reading a view that is not on screen.
constexpr CGRect kEverywhere{{-1e9, -1e9}, {2e9, 2e9}};

// --- Walking the tree ---

struct Entry {
    FoundText found;
    long order = 0;  // paint order, back to front
    bool enabled = true;
    bool covered = false;  // under an alert or sheet shown above it
};

struct Walk {
    const UIView* panel = nullptr;  // the top alert or sheet in this tree, if any
    long panelOrder = -1;
    long order = 0;
    std::vector<Entry> entries;
    std::vector<std::pair<long, std::shared_ptr<UITableView>>> tables;
};

void collect(const std::shared_ptr<UIView>& view, CGRect clip, bool enabled, Walk& walk) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    if (auto control = dynamic_cast<const UIControl*>(view.get()); control && !control->isEnabled()) enabled = false;
    const long order = walk.order++;
    if (view.get() == walk.panel) walk.panelOrder = order;
    for (auto& shown : view->shownTexts()) {
        // Blanks name nothing a person could read (a field holding " " to catch a Backspace).
        if (shown.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        CGRect r = CGRectIntersection(view->convertRectToView(shown.frame, nullptr), clip);
        if (CGRectIsEmpty(r)) continue;
        walk.entries.push_back({{std::move(shown.text), r, view}, order, enabled, false});
    }
    const CGRect own = view->convertRectToView(view->bounds(), nullptr);
    if (auto table = std::dynamic_pointer_cast<UITableView>(view); table && CGRectIntersectsRect(own, clip))
        walk.tables.emplace_back(order, table);
    if (view->clipsToBounds()) clip = CGRectIntersection(clip, own);
    if (CGRectIsEmpty(clip)) return;
    const auto subviews = view->subviews();  // a shownTexts override must not change the tree, but be safe
    for (const auto& sub : subviews) {
        if (!view->reportsTextsOfSubview(*sub)) collect(sub, clip, enabled, walk);
    }
}

/// What shows of the window: its screen above the keyboard area.
CGRect screenClip(const UIWindow& window) {
    CGRect clip = window.screenRectInWindow();
    if (!window.isKeyboardShown()) return clip;
    const CGRect keyboard = window.keyboardFrame();
    if (!CGRectIsEmpty(keyboard) && keyboard.origin.y > clip.origin.y)
        clip.size.height = std::min(clip.size.height, keyboard.origin.y - clip.origin.y);
    return clip;
}

Walk walkWindow(const UIWindow& window) {
    ZR_DCHECK_MAIN_THREAD();
    Walk walk;
    if (auto panel = topPanel(); panel && panel->window().get() == &window) walk.panel = panel.get();
    auto root = std::const_pointer_cast<UIWindow>(std::static_pointer_cast<const UIWindow>(window.shared_from_this()));
    // What shows is the window as the next picture draws it: laid out for its size of now (a
    // turn lays a page out again, and its scroll view comes back within it), never the places
    // views had before.
    root->layoutIfNeeded();
    collect(root, screenClip(window), true, walk);
    if (walk.panelOrder >= 0) {
        for (auto& e : walk.entries) e.covered = e.order < walk.panelOrder;
        std::erase_if(walk.tables, [&](const auto& t) { return t.first < walk.panelOrder; });
    }
    return walk;
}

void sortReadingOrder(std::vector<FoundText>& texts) {
    std::stable_sort(texts.begin(), texts.end(), [](const FoundText& a, const FoundText& b) {
        return CGRectGetMidY(a.frame) < CGRectGetMidY(b.frame);
    });
    for (std::size_t i = 0; i < texts.size();) {
        std::size_t j = i + 1;
        const CGFloat top = CGRectGetMidY(texts[i].frame);
        while (j < texts.size() && CGRectGetMidY(texts[j].frame) - top < kSameLine) ++j;
        std::stable_sort(texts.begin() + static_cast<long>(i), texts.begin() + static_cast<long>(j),
                         [](const FoundText& a, const FoundText& b) { return a.frame.origin.x < b.frame.origin.x; });
        i = j;
    }
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string shortClassName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

namespace {

/// Whether a finger at `point` reaches `view`: the window's hit test lands on it, on one of its
/// ancestors (a label in a cell) or on one of its subviews (a button's title).
bool reaches(UIWindow& window, CGPoint point, const UIView& view, std::shared_ptr<UIView>* hitOut = nullptr) {
    auto hit = window.hitTestWithEvent(point, nullptr);
    if (hitOut) *hitOut = hit;
    return hit && (hit.get() == &view || view.isDescendantOfView(hit.get()) || hit->isDescendantOfView(&view));
}

struct ScreenSearch {
    std::optional<FoundText> found;
    std::string whyNot;  // when the text shows but cannot be tapped
};

/// The frontmost tappable view showing exactly `text` among what shows now.
ScreenSearch searchScreen(UIWindow& window, const Walk& walk, const std::string& text) {
    ScreenSearch out;
    std::vector<const Entry*> matches;
    for (const auto& e : walk.entries) {
        if (e.found.text == text) matches.push_back(&e);
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Entry* a, const Entry* b) { return a->order > b->order; });
    for (const Entry* e : matches) {
        if (e->covered) {
            if (out.whyNot.empty()) out.whyNot = quoted(text) + " shows but is covered by an alert or sheet";
            continue;
        }
        if (!e->enabled) {
            if (out.whyNot.empty()) out.whyNot = quoted(text) + " shows but is disabled";
            continue;
        }
        std::shared_ptr<UIView> hit;
        if (!reaches(window, e->found.tapPoint(), *e->found.view, &hit)) {
            if (out.whyNot.empty()) {
                std::string reached = "nothing";
                if (const UIView* h = hit.get()) reached = shortClassName(typeid(*h));
                out.whyNot = quoted(text) + " shows but is covered (a tap there reaches " + reached + ")";
            }
            continue;
        }
        out.found = e->found;
        return out;
    }
    return out;
}

bool showsExactly(const UIView& view, const std::string& text) {
    const auto texts = textsInView(view);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

/// The content offset that shows a whole row with the least scrolling (position None).
CGPoint offsetShowingRow(const UITableView& table, NSIndexPath ip) {
    const CGRect row = table.rectForRowAtIndexPath(ip);
    const CGRect shown = table.bounds();
    CGFloat y = shown.origin.y;
    if (row.origin.y < y) {
        y = row.origin.y;
    } else if (CGRectGetMaxY(row) > y + shown.size.height) {
        y = CGRectGetMaxY(row) - shown.size.height;
    }
    return CGPointMake(shown.origin.x, y);
}

/// Brings a row's cell in (without recording a scroll) and returns it.
std::shared_ptr<UITableViewCell> cellShowingRow(UITableView& table, NSIndexPath ip) {
    if (!CGRectContainsRect(table.bounds(), table.rectForRowAtIndexPath(ip))) {
        table.setContentOffset(offsetShowingRow(table, ip));
    }
    table.layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(ip);
    if (cell) cell->layoutIfNeeded();  // a cell just made has its labels placed only now
    return cell;
}

/// The first row of `table` not wholly on screen whose cell shows `text`; the table is left
/// where it was.
std::optional<NSIndexPath> hiddenRowShowing(UITableView& table, const std::string& text) {
    table.layoutIfNeeded();
    const CGPoint saved = table.contentOffset();
    // What shows of the table: a row under the keyboard is out of sight too.
    CGRect searched = table.bounds();
    if (auto window = table.window(); window && (window->isKeyboardShown() || window->keyboardView())) {
        const CGRect keyboard = table.convertRectFromView(window->keyboardFrame(), window.get());
        searched.size.height = std::clamp<CGFloat>(keyboard.origin.y - searched.origin.y, 0, searched.size.height);
    }
    std::optional<NSIndexPath> out;
    for (long s = 0; s < table.numberOfSections() && !out; ++s) {
        for (long r = 0; r < table.numberOfRowsInSection(s) && !out; ++r) {
            const auto ip = NSIndexPath::indexPathForRowInSection(r, s);
            if (CGRectContainsRect(searched, table.rectForRowAtIndexPath(ip))) continue;  // searched already
            if (auto cell = cellShowingRow(table, ip); cell && showsExactly(*cell, text)) out = ip;
        }
    }
    if (table.contentOffset() != saved) {
        table.setContentOffset(saved);
        table.layoutIfNeeded();
    }
    return out;
}

template <class T>
std::shared_ptr<T> ancestorOfType(const std::shared_ptr<UIView>& view) {
    for (auto v = view; v; v = v->superview()) {
        if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
    }
    return nullptr;
}

void visibleViewsMatching(const std::shared_ptr<UIView>& view, const std::function<bool(const UIView&)>& is,
                          std::vector<std::shared_ptr<UIView>>& out) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    if (is(*view)) out.push_back(view);
    for (const auto& sub : view->subviews()) visibleViewsMatching(sub, is, out);
}

}  // namespace

// --- Values ---

bool FoundRow::checked() const { return cell && cell->accessoryType() == UITableViewCellAccessoryType::Checkmark; }

std::string TableRowTexts::joined() const {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : " | ") + t;
    return out;
}

// --- The visible screen ---

std::shared_ptr<UIViewController> visibleViewController(std::shared_ptr<UIViewController> controller) {
    while (controller) {
        if (auto modal = controller->modalViewController()) {
            controller = modal;
        } else if (auto nav = std::dynamic_pointer_cast<UINavigationController>(controller);
                   nav && nav->topViewController()) {
            controller = nav->topViewController();
        } else {
            break;
        }
    }
    return controller;
}

std::shared_ptr<UIViewController> visibleViewController(const UIWindow& window) {
    ZR_DCHECK_MAIN_THREAD();
    return visibleViewController(window.rootViewController());
}

std::string controllerClassName(const UIViewController* controller) {
    return controller ? shortClassName(typeid(*controller)) : std::string();
}

std::string navigationTitle(const UIWindow& window) {
    auto screen = visibleViewController(window);
    auto nav = screen ? screen->navigationController() : nullptr;
    if (!nav || nav->isNavigationBarHidden()) return {};
    auto title = nav->navigationBar()->titleView();
    if (!title || title->isHidden()) return {};
    std::string out;
    for (const auto& t : textsInView(*title)) out += (out.empty() ? "" : " ") + t;
    return out;
}

// --- Texts ---

std::vector<FoundText> visibleTexts(const UIWindow& window) {
    std::vector<FoundText> out;
    for (auto& e : walkWindow(window).entries) {
        if (!e.covered) out.push_back(std::move(e.found));
    }
    sortReadingOrder(out);
    return out;
}

std::string describeVisibleTexts(const UIWindow& window) {
    std::vector<std::string> seen;
    std::string out;
    for (const auto& t : visibleTexts(window)) {
        if (std::find(seen.begin(), seen.end(), t.text) != seen.end()) continue;
        seen.push_back(t.text);
        out += (out.empty() ? "" : ", ") + quoted(t.text);
    }
    return out.empty() ? "nothing" : out;
}

bool containsVisibleText(const UIWindow& window, std::string_view text) {
    for (const auto& t : visibleTexts(window)) {
        if (t.text.find(text) != std::string::npos) return true;
    }
    return false;
}

FindResult<FoundText> findText(UIWindow& window, const std::string& text) {
    ZR_DCHECK_MAIN_THREAD();
    window.layoutIfNeeded();
    Walk walk = walkWindow(window);
    ScreenSearch search = searchScreen(window, walk, text);
    if (search.found) return {search.found, {}};
    // A text that shows but cannot be tapped (under the drawn keyboard, behind another view) may
    // still be in a row out of sight: the rows are searched first, the reason kept for a miss.
    const std::string whyNot = search.whyNot;
    // Rows out of sight: the frontmost table first.
    std::stable_sort(walk.tables.begin(), walk.tables.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [order, table] : walk.tables) {
        auto ip = hiddenRowShowing(*table, text);
        if (!ip) continue;
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, UITableViewScrollPosition::None, false);
        window.layoutIfNeeded();
        search = searchScreen(window, walkWindow(window), text);
        if (search.found) return {search.found, {}};
        return {std::nullopt, search.whyNot.empty()
                                  ? quoted(text) + " is in a row that does not show when scrolled into view"
                                  : search.whyNot + " (its row was scrolled into view)"};
    }
    if (!whyNot.empty()) return {std::nullopt, whyNot};
    return {std::nullopt, "no " + quoted(text) + " on the screen; visible: " + describeVisibleTexts(window)};
}

// --- Touches ---

void tapAtPoint(UIWindow& window, CGPoint point) {
    ZR_DCHECK_MAIN_THREAD();
    window.sendTouchSteps({{kTapFinger, UITouchPhase::Began, point}});
    window.sendTouchSteps({{kTapFinger, UITouchPhase::Ended, point}});
}

std::string tapText(UIWindow& window, const std::string& text) {
    auto found = findText(window, text);
    if (!found) return found.error;
    tapAtPoint(window, found->tapPoint());
    return {};
}

// --- Alerts and sheets ---

std::shared_ptr<UIAlertPanel> topPanel() {
    ZR_DCHECK_MAIN_THREAD();
    const auto panels = UIAlertPanel::showingPanels();
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
        if ((*it)->isVisible()) return *it;
    }
    return nullptr;
}

std::vector<std::string> panelTexts(const UIAlertPanel& panel) {
    std::vector<std::string> out;
    if (!panel.title().empty()) out.push_back(panel.title());
    if (auto alert = dynamic_cast<const UIAlertView*>(&panel); alert && !alert->message().empty())
        out.push_back(alert->message());
    for (long i = 0; i < panel.numberOfButtons(); ++i) {
        if (auto title = panel.buttonTitleAtIndex(i); !title.empty()) out.push_back(title);
    }
    return out;
}

std::string tapPanelButton(UIWindow& window, const std::string& title) {
    auto panel = topPanel();
    if (!panel) return "no alert or sheet shows";
    std::string buttons;
    for (long i = 0; i < panel->numberOfButtons(); ++i) {
        const auto name = panel->buttonTitleAtIndex(i);
        buttons += (buttons.empty() ? "" : ", ") + quoted(name);
        if (name != title) continue;
        auto button = panel->buttonViewAtIndex(i);
        if (!button || button->window().get() != &window) return quoted(title) + " is not in this window";
        const CGRect bounds = button->bounds();
        const CGPoint point =
            button->convertPointToView(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), nullptr);
        if (!reaches(window, point, *button)) return quoted(title) + " shows but is covered";
        tapAtPoint(window, point);
        return {};
    }
    return "no button " + quoted(title) + " in " + quoted(panel->title()) + "; buttons: " + buttons;
}

// --- Rows and controls ---

FindResult<FoundRow> findRow(UIWindow& window, const std::string& text) {
    auto found = findText(window, text);
    if (!found) return {std::nullopt, found.error};
    auto cell = ancestorOfType<UITableViewCell>(found->view);
    auto table = cell ? ancestorOfType<UITableView>(cell) : nullptr;
    auto ip = table ? table->indexPathForCell(*cell) : std::nullopt;
    if (!ip) return {std::nullopt, quoted(text) + " shows outside a table row"};
    return {FoundRow{table, ip->section, ip->row, cell, *found}, {}};
}

FindResult<std::shared_ptr<UIView>> findViewByCaption(UIWindow& window, const std::string& caption,
                                                      const std::function<bool(const UIView&)>& is,
                                                      const std::string& kind) {
    auto found = findText(window, caption);
    if (!found) return {std::nullopt, found.error};
    const CGPoint middle = found->tapPoint();
    std::vector<std::shared_ptr<UIView>> candidates;
    if (auto cell = ancestorOfType<UITableViewCell>(found->view)) {
        visibleViewsMatching(cell, is, candidates);
    } else {
        // Outside a table a caption stands beside its control: look among its neighbours,
        // then one level further out.
        auto scope = found->view->superview();
        for (int level = 0; level < 2 && scope && candidates.empty(); ++level, scope = scope->superview())
            visibleViewsMatching(scope, is, candidates);
    }
    std::erase_if(candidates, [&](const auto& v) { return v == found->view; });
    if (candidates.empty()) return {std::nullopt, "no " + kind + " beside " + quoted(caption)};
    auto distance = [&](const std::shared_ptr<UIView>& v) {
        const CGRect r = v->convertRectToView(v->bounds(), nullptr);
        return distanceBetweenPoints(middle, CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)));
    };
    return {*std::min_element(candidates.begin(), candidates.end(),
                              [&](const auto& a, const auto& b) { return distance(a) < distance(b); }),
            {}};
}

std::vector<std::vector<TableRowTexts>> tableRowTexts(UITableView& table) {
    ZR_DCHECK_MAIN_THREAD();
    table.layoutIfNeeded();
    const CGPoint saved = table.contentOffset();
    std::vector<std::vector<TableRowTexts>> out(static_cast<std::size_t>(std::max(0L, table.numberOfSections())));
    for (long s = 0; s < table.numberOfSections(); ++s) {
        for (long r = 0; r < table.numberOfRowsInSection(s); ++r) {
            TableRowTexts row{s, r, {}, false};
            if (auto cell = cellShowingRow(table, NSIndexPath::indexPathForRowInSection(r, s))) {
                row.texts = textsInView(*cell);
                // What the row shows, not the table's editing controls over it.
                for (const auto& control : {cell->editingControl(), cell->reorderControl(),
                                            cell->deleteConfirmationButton()}) {
                    if (!control || control->isHidden()) continue;
                    for (const auto& shown : control->shownTexts()) {
                        auto it = std::find(row.texts.begin(), row.texts.end(), shown.text);
                        if (it != row.texts.end()) row.texts.erase(it);
                    }
                }
                row.checked = cell->accessoryType() == UITableViewCellAccessoryType::Checkmark;
            }
            out[static_cast<std::size_t>(s)].push_back(std::move(row));
        }
    }
    if (table.contentOffset() != saved) {
        table.setContentOffset(saved);
        table.layoutIfNeeded();
    }
    return out;
}

std::vector<std::string> tableRowStrings(UITableView& table, long section) {
    std::vector<std::string> out;
    auto rows = tableRowTexts(table);
    if (section < 0 || section >= static_cast<long>(rows.size())) return out;
    for (const auto& row : rows[static_cast<std::size_t>(section)]) out.push_back(row.joined());
    return out;
}

std::vector<std::string> textsInView(const UIView& view) {
    Walk walk;
    auto root = std::const_pointer_cast<UIView>(std::static_pointer_cast<const UIView>(view.shared_from_this()));
    root->layoutIfNeeded();
    // Wherever the view is (a cell out of sight has no window); its own clipping still counts.
    collect(root, kEverywhere, true, walk);
    std::vector<FoundText> texts;
    for (auto& e : walk.entries) texts.push_back(std::move(e.found));
    sortReadingOrder(texts);
    std::vector<std::string> out;
    for (auto& t : texts) out.push_back(std::move(t.text));
    return out;
}

}  // namespace zr::ui
