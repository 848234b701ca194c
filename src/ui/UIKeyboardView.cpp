/*
 * Lays out, draws and runs a four-row touch keyboard. A page or size change only marks the key
 * list stale, and keys() rebuilds it when drawing, hit testing or text reporting next asks.
 * Touches go through keyAt, which turns a point into an index in that list; pressed_ remembers the
 * index under each finger so that drawRect can darken it. When a finger lifts, press either
 * changes the keyboard's own page or shift state, or hands text or a key to the window.
 */
#include "ui/UIKeyboardView.h"

#include <algorithm>
#include <cmath>

#include "platform/Utf8.h"
#include "ui/ControlDrawing.h"
#include "ui/UITouch.h"
#include "ui/UIWindow.h"

namespace zr::ui {

namespace {

// The rows of each page, as UTF-8 characters one after another.
constexpr const char* kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr const char* kNumberRows[] = {"1234567890", "-/:;()$&@\"", ".,?!'"};
// The second row holds ten characters in 16 bytes, because the currency signs and the bullet take
// two or three bytes each. Rows must therefore be split by characters(), not indexed by byte.
constexpr const char* kSymbolRows[] = {"[]{}#%^*+=", "_\\|~<>€£¥•", ".,?!'"};

// Proportions of a row's height: the gap between rows, and between keys in units of the
// width of a letter key's slot.
constexpr CGFloat kRowGapShare = 0.22;
constexpr CGFloat kKeyGapShare = 0.19;
constexpr CGFloat kCornerRadius = 5;
// Widths of the wide keys, in letter-key slots.
constexpr CGFloat kShiftSlots = 1.4;
// layoutKeys doubles this for the bottom-left page key, which ends up 2.5 slots wide, the same as
// return.
constexpr CGFloat kPageSlots = 1.25;
constexpr CGFloat kReturnSlots = 2.5;

constexpr UIColor kBackgroundTop{0.82, 0.83, 0.86, 1};
constexpr UIColor kBackgroundBottom{0.70, 0.72, 0.76, 1};
constexpr UIColor kKeyFace{0.99, 0.99, 0.99, 1};
constexpr UIColor kSpecialFace{0.66, 0.69, 0.74, 1};
constexpr UIColor kKeyShadow{0.45, 0.47, 0.52, 1};
constexpr UIColor kInk{0.08, 0.08, 0.10, 1};

// A row's characters, one UTF-8 sequence each.
std::vector<std::string> characters(std::string_view row) {
    std::vector<std::string> out;
    while (!row.empty()) {
        // The length is held between 1 and what is left of the row. At least 1 guarantees that the
        // loop ends, and the upper limit keeps remove_prefix within the view, where a longer count
        // would be undefined.
        const std::size_t n = std::max<std::size_t>(1, std::min(row.size(), platform::utf8SequenceLength(row)));
        out.emplace_back(row.substr(0, n));
        row.remove_prefix(n);
    }
    return out;
}

// The letters page is plain ASCII: its capitals are the ASCII ones.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

UIKeyboardView::UIKeyboardView(CGRect frame) : UIView(frame) {
    // Lets a second finger press a key while the first is still down; pressed_ keeps a separate
    // entry for each.
    setMultipleTouchEnabled(true);
    setBackgroundColor(kBackgroundBottom);
}

// Marks the layout stale but leaves keys_ untouched until the next keys() call. press relies on
// this, since the Key it was given lives in that vector.
void UIKeyboardView::setPage(Page page) {
    if (page == page_) return;
    page_ = page;
    keysValid_ = false;
    setNeedsDisplay();
}

// No new layout is needed: labels are worked out by labelOfKey at the time of drawing, so the
// frames stay valid and a redraw is enough.
void UIKeyboardView::setShifted(bool shifted) {
    if (shifted == shifted_) return;
    shifted_ = shifted;
    setNeedsDisplay();
}

void UIKeyboardView::setReturnKeyType(UIReturnKeyType type) {
    if (type == returnKeyType_) return;
    returnKeyType_ = type;
    setNeedsDisplay();
}

void UIKeyboardView::prepareForInput(const TextEditingSimulator& input) {
    setReturnKeyType(input.returnKeyType());
    switch (input.keyboardType()) {
        case UIKeyboardType::NumbersAndPunctuation:
        case UIKeyboardType::NumberPad:
        case UIKeyboardType::PhonePad:
        case UIKeyboardType::DecimalPad: setPage(Page::Numbers); break;
        default: setPage(Page::Letters); break;
    }
    // Runs even when the page stays the same, so a shift left on for the previous input does not
    // carry over.
    setShifted(false);
}

std::string UIKeyboardView::returnKeyLabel(UIReturnKeyType type) {
    switch (type) {
        case UIReturnKeyType::Go: return "Go";
        case UIReturnKeyType::Google: return "Google";
        case UIReturnKeyType::Join: return "Join";
        case UIReturnKeyType::Next: return "Next";
        case UIReturnKeyType::Route: return "Route";
        case UIReturnKeyType::Search: return "Search";
        case UIReturnKeyType::Send: return "Send";
        case UIReturnKeyType::Yahoo: return "Yahoo";
        case UIReturnKeyType::Done: return "Done";
        case UIReturnKeyType::EmergencyCall: return "Emergency Call";
        case UIReturnKeyType::Default: break;
    }
    // Default leaves the switch by its break and gets this label, as would a value that matches no
    // case.
    return "return";
}

std::string UIKeyboardView::labelOfKey(const Key& key) const {
    switch (key.kind) {
        // press sends this same string, so a character key types what it shows. Shift counts on
        // the letters page alone; other pages return the text unchanged.
        case KeyKind::Character: return shifted_ && page_ == Page::Letters ? upper(key.text) : key.text;
        case KeyKind::Shift: return "shift";
        case KeyKind::Delete: return "delete";
        case KeyKind::Space: return "space";
        case KeyKind::Return: return returnKeyLabel(returnKeyType_);
        case KeyKind::NextPage: return key.text;
    }
    return key.text;
}

// --- Layout ---

const std::vector<UIKeyboardView::Key>& UIKeyboardView::keys() const {
    // Rebuilds on demand, after a page change, a layout pass or a change of size. The returned
    // reference is to the cached vector, so a later rebuild replaces the elements a caller may
    // still be pointing at.
    if (!keysValid_ || laidOutFor_ != bounds().size) layoutKeys();
    return keys_;
}

// Only drops the cached layout; the frames are computed when keys() is next called.
void UIKeyboardView::layoutSubviews() {
    keysValid_ = false;
    setNeedsDisplay();
}

// Fills the mutable cache from a const method so that const callers such as shownTexts can trigger
// it. For bounds of 320 by 216 the slot is 32 wide and the row pitch 54; the row gap rounds to 12,
// leaving keys 42 high, and the key gap rounds to 6.
void UIKeyboardView::layoutKeys() const {
    keys_.clear();
    keysValid_ = true;
    laidOutFor_ = bounds().size;
    const CGRect b = bounds();
    const CGFloat rowPitch = b.size.height / 4;
    const CGFloat rowGap = std::round(rowPitch * kRowGapShare);
    const CGFloat slot = b.size.width / 10;
    const CGFloat gap = std::max<CGFloat>(2, std::round(slot * kKeyGapShare));
    const CGFloat keyHeight = rowPitch - rowGap;
    const auto rowTop = [&](int row) { return b.origin.y + row * rowPitch + rowGap / 2; };
    // A key whose slot runs from x to x + width.
    const auto add = [&](KeyKind kind, std::string text, int row, CGFloat x, CGFloat width) {
        // The slot is wider than the key: half a gap is taken off each side, so slots can touch
        // while the keys stay apart. A 32-wide slot at x = 0 with a gap of 6 gives a key from 3 to
        // 29.
        keys_.push_back({kind, std::move(text), CGRectMake(x + gap / 2, rowTop(row), width - gap, keyHeight)});
    };
    // A run of character keys, centred in the space between `left` and `right`.
    const auto run = [&](const char* chars, int row, CGFloat left, CGFloat right) {
        const auto cs = characters(chars);
        // A key never gets wider than one slot but shrinks when the row is crowded. With 320
        // points, nine letters stay 32 wide and start at x = 16. In the third row, seven letters
        // share 218.4 points and become 31.2 wide, while five punctuation marks stay at 32 and are
        // centred.
        const CGFloat width = std::min(slot, (right - left) / static_cast<CGFloat>(cs.size()));
        CGFloat x = left + (right - left - width * static_cast<CGFloat>(cs.size())) / 2;
        for (const auto& c : cs) {
            add(KeyKind::Character, c, row, x, width);
            x += width;
        }
    };
    const char* const* rows = page_ == Page::Letters ? kLetterRows : page_ == Page::Numbers ? kNumberRows : kSymbolRows;
    const CGFloat left = b.origin.x, right = CGRectGetMaxX(b);
    run(rows[0], 0, left, right);
    run(rows[1], 1, left, right);
    // The third row: shift (or the symbols page switch), the characters, delete.
    const CGFloat wide = slot * kShiftSlots;
    if (page_ == Page::Letters)
        add(KeyKind::Shift, "", 2, left, wide);
    else
        add(KeyKind::NextPage, page_ == Page::Numbers ? "#+=" : "123", 2, left, wide);
    run(rows[2], 2, left + wide + gap, right - wide - gap);
    add(KeyKind::Delete, "", 2, right - wide, wide);
    // The bottom row: the page switch, space, return.
    const CGFloat pageWidth = slot * kPageSlots * 2, returnWidth = slot * kReturnSlots;
    add(KeyKind::NextPage, page_ == Page::Letters ? "123" : "ABC", 3, left, pageWidth);
    // Space takes whatever the page and return keys leave: 320 - 80 - 80 = 160 at a slot of 32.
    add(KeyKind::Space, " ", 3, left + pageWidth, right - left - pageWidth - returnWidth);
    add(KeyKind::Return, "", 3, right - returnWidth, returnWidth);
}

// Returns an index into keys(), or -1 for a point outside the bounds. It compares squared
// distances to the key frames, which are 0 inside a frame. Between keys spanning 3 to 29 and 35 to
// 61, a touch at x = 31 scores 4 against 16 and goes to the first. On a tie the earlier key wins,
// because the comparison is strict.
int UIKeyboardView::keyAt(CGPoint point) const {
    const auto& all = keys();
    // The nearest key's slot takes a finger that lands in a gap.
    int best = -1;
    CGFloat bestDistance = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const CGRect f = all[i].frame;
        const CGFloat dx = std::max<CGFloat>({0, CGRectGetMinX(f) - point.x, point.x - CGRectGetMaxX(f)});
        const CGFloat dy = std::max<CGFloat>({0, CGRectGetMinY(f) - point.y, point.y - CGRectGetMaxY(f)});
        const CGFloat d = dx * dx + dy * dy;
        if (best < 0 || d < bestDistance) best = static_cast<int>(i), bestDistance = d;
    }
    return CGRectContainsPoint(bounds(), point) ? best : -1;
}

// --- Drawing ---

void UIKeyboardView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    look::gradient(*ctx, bounds(), kBackgroundTop, kBackgroundBottom);
    const auto& all = keys();
    // All keys have the same height, so the first one sets the size: 42 gives 21 points. The word
    // labels below use 0.7 of it.
    const CGFloat fontSize = std::clamp(all.empty() ? 20.0 : all.front().frame.size.height * 0.5, 12.0, 26.0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Key& key = all[i];
        // pressed_ holds key indices, so the loop index identifies the key. An entry of -1 matches
        // none.
        const bool down = std::any_of(pressed_.begin(), pressed_.end(),
                                      [&](const auto& p) { return p.second == static_cast<int>(i); });
        const bool special = key.kind != KeyKind::Character && key.kind != KeyKind::Space;
        const bool lit = key.kind == KeyKind::Shift && shifted_;
        const bool blue = key.kind == KeyKind::Return && returnKeyType_ != UIReturnKeyType::Default;
        // The order matters: shift and return are also special keys, so their lit and blue faces
        // must be tested before the grey one.
        UIColor face = lit ? kKeyFace : blue ? look::kTint : special ? kSpecialFace : kKeyFace;
        if (down) face = look::shade(face, -0.25);
        look::setFill(*ctx, kKeyShadow);
        // Drawn first and one point lower, so that the face covers all but a thin lower edge.
        ctx->fillRoundedRect(CGRectOffset(key.frame, 0, 1), kCornerRadius);
        look::setFill(*ctx, face);
        ctx->fillRoundedRect(key.frame, kCornerRadius);
        const UIColor ink = blue ? UIColor::whiteColor() : kInk;
        const CGRect f = key.frame;
        switch (key.kind) {
            case KeyKind::Shift: {
                // An upward arrow with a stem.
                const CGFloat s = std::min(f.size.width, f.size.height) * 0.22, cx = CGRectGetMidX(f),
                              cy = CGRectGetMidY(f);
                ctx->beginPath();
                ctx->moveToPoint(cx, cy - s * 1.3);
                ctx->addLineToPoint(cx + s * 1.3, cy);
                ctx->addLineToPoint(cx + s * 0.55, cy);
                ctx->addLineToPoint(cx + s * 0.55, cy + s * 1.2);
                ctx->addLineToPoint(cx - s * 0.55, cy + s * 1.2);
                ctx->addLineToPoint(cx - s * 0.55, cy);
                ctx->addLineToPoint(cx - s * 1.3, cy);
                ctx->closePath();
                look::setFill(*ctx, ink);
                ctx->fillPath();
                break;
            }
            case KeyKind::Delete: {
                // A tag pointing left with a cross in it.
                const CGFloat h = std::min(f.size.width, f.size.height) * 0.36, w = h * 1.5;
                const CGFloat x = CGRectGetMidX(f) - w / 2, y = CGRectGetMidY(f) - h / 2;
                ctx->beginPath();
                ctx->moveToPoint(x, y + h / 2);
                ctx->addLineToPoint(x + h / 2, y);
                ctx->addLineToPoint(x + w, y);
                ctx->addLineToPoint(x + w, y + h);
                ctx->addLineToPoint(x + h / 2, y + h);
                ctx->closePath();
                look::setStroke(*ctx, ink);
                ctx->setLineWidth(1.5);
                ctx->strokePath();
                // Centres the cross in the tag's rectangular part, to the right of its point,
                // instead of in the whole shape.
                const CGFloat cx = x + h / 2 + (w - h / 2) / 2, cy = y + h / 2, r = h * 0.2;
                ctx->strokeLine({cx - r, cy - r}, {cx + r, cy + r});
                ctx->strokeLine({cx - r, cy + r}, {cx + r, cy - r});
                ctx->setLineWidth(1);
                break;
            }
            case KeyKind::Character:
                look::drawTextLine(*ctx, labelOfKey(key), f, UIFont::systemFontOfSize(fontSize), ink);
                break;
            default: look::drawTextLine(*ctx, labelOfKey(key), f, UIFont::systemFontOfSize(fontSize * 0.7), ink); break;
        }
    }
}

std::vector<ShownText> UIKeyboardView::shownTexts() const {
    auto out = UIView::shownTexts();
    // Goes through keys(), so the labels and frames are right even if the page has changed and not
    // been drawn yet.
    for (const auto& key : keys()) out.push_back({labelOfKey(key), key.frame});
    return out;
}

// --- Touches ---

void UIKeyboardView::track(const UITouchSet& touches) {
    for (const auto& t : touches) {
        const int key = keyAt(t->locationInView(this));
        auto it = pressed_.find(t.get());
        // Redraws only when the finger reaches a different key. A finger off the keyboard stays in
        // the map as -1, so sliding back on lights a key again.
        if (it == pressed_.end() || it->second != key) {
            pressed_[t.get()] = key;
            setNeedsDisplay();
        }
    }
}

// Touching down only highlights; nothing is typed until the finger lifts.
void UIKeyboardView::touchesBeganWithEvent(const UITouchSet& touches, UIEvent*) { track(touches); }

void UIKeyboardView::touchesMovedWithEvent(const UITouchSet& touches, UIEvent*) { track(touches); }

void UIKeyboardView::touchesEndedWithEvent(const UITouchSet& touches, UIEvent*) {
    auto keep = sharedView();  // a key may end editing, which takes the keyboard away
    for (const auto& t : touches) {
        // Looked up afresh for each finger, since a key pressed by an earlier one in this set may
        // have switched the page and with it the meaning of the indices. The lifting point
        // decides: a slide from q to w types w.
        const int key = keyAt(t->locationInView(this));
        pressed_.erase(t.get());
        setNeedsDisplay();
        if (key >= 0) press(keys()[static_cast<std::size_t>(key)]);
    }
}

void UIKeyboardView::touchesCancelledWithEvent(const UITouchSet& touches, UIEvent*) {
    // Forgets the fingers without calling press, so a cancelled touch types nothing.
    for (const auto& t : touches) pressed_.erase(t.get());
    setNeedsDisplay();
}

void UIKeyboardView::press(const Key& key) {
    // Without a window, text, delete and return go nowhere, but shift and the page keys still
    // work.
    auto window = this->window();
    switch (key.kind) {
        case KeyKind::Character: {
            // Must be read before shift is cleared, or a capital would come out in lower case.
            const std::string text = labelOfKey(key);
            setShifted(false);
            if (window) window->deliverText(text);
            break;
        }
        case KeyKind::Space:
            if (window) window->deliverText(" ");
            break;
        case KeyKind::Shift: setShifted(!shifted_); break;
        case KeyKind::NextPage:
            // Clears shift on the way out, so coming back to the letters starts in lower case.
            setShifted(false);
            // The key's text names its target page; "ABC" matches neither comparison and falls
            // through to the letters.
            setPage(key.text == "123" ? Page::Numbers : key.text == "#+=" ? Page::Symbols : Page::Letters);
            break;
        case KeyKind::Delete:
            if (window) window->deliverKey({UIHostKey::Backspace, 0});
            break;
        case KeyKind::Return:
            if (window) window->deliverKey({UIHostKey::Return, 0});
            break;
    }
}

}  // namespace zr::ui
