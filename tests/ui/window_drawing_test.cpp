// Drawing follows change: every kind of change a view makes marks what it changed, a frame
// draws only that, and the picture kept from frame to frame is always the picture a full
// redraw makes. A window left alone asks for no frame. A window moved on its screen shows
// moved, in every picture of it. A text being edited shows its caret, and only then.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "UiTestSupport.h"
#include "common/RenderFolder.h"
#include "ui/CGImage.h"
#include "ui/ControlDrawing.h"
#include "ui/TextDrawing.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UISearchDisplayController.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"
#include "ui/UITextField.h"
#include "ui/UITextView.h"
#include "ui/ViewFinder.h"
#include "ui/ViewRendering.h"

namespace zr::ui {
// Readable failure messages.
inline void PrintTo(const RGBA8& c, std::ostream* os) {
    *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
inline void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace zr::ui

namespace zr::ui::testing {
namespace {

constexpr double kScale = 2;
// How far a screen moves its window up to make room above the keyboard: the status bar's height.
constexpr CGFloat kMovedUp = 20;

// Whether two pictures have the same pixels; where the first difference is otherwise.
std::string difference(const CGContext& a, const CGContext& b) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    if (w != cairo_image_surface_get_width(sb) || h != cairo_image_surface_get_height(sb)) return "sizes differ";
    const unsigned char* pa = cairo_image_surface_get_data(sa);
    const unsigned char* pb = cairo_image_surface_get_data(sb);
    const int stride = cairo_image_surface_get_stride(sa);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (std::memcmp(pa + y * stride + x * 4, pb + y * stride + x * 4, 4) != 0)
                return "first difference at pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

long area(const std::vector<PixelRect>& rects) {
    long a = 0;
    for (const auto& r : rects) a += static_cast<long>(r.width) * r.height;
    return a;
}

class WindowDrawingTest : public UiTest {
protected:
    WindowDrawingTest() {
        UIWindow::setFrameRequestHandler([this](UIWindow&) { ++frameRequests; });
        window->setBackgroundColor(UIColor::whiteColor());
        panel = UIView::create(CGRectMake(20, 40, 200, 120));
        panel->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.9, 1));
        window->addSubview(panel);
        label = UIView::create<UILabel>(CGRectMake(10, 10, 180, 24));
        label->setText("Hello");
        panel->addSubview(label);
        // A child standing outside its parent, which does not clip.
        outside = UIView::create(CGRectMake(150, 100, 80, 40));
        outside->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.2, 0.5, 0.8, 1));
        panel->addSubview(outside);
        toggle = UIView::create<UISwitch>(CGRectMake(20, 200, 0, 0));
        window->addSubview(toggle);
        slider = UIView::create<UISlider>(CGRectMake(20, 250, 200, 23));
        window->addSubview(slider);
        field = UIView::create<UITextField>(CGRectMake(20, 300, 200, 31));
        field->setBorderStyle(UITextBorderStyle::RoundedRect);
        window->addSubview(field);
        button = UIButton::buttonWithType(UIButtonType::RoundedRect);
        button->setFrame(CGRectMake(20, 350, 120, 37));
        button->setTitleForState("Press", UIControlStateNormal);
        window->addSubview(button);
    }
    ~WindowDrawingTest() override { UIWindow::setFrameRequestHandler(nullptr); }

    /// Every kind of change, one after the other: each is drawn alone, and the kept picture is
    /// the one a full redraw makes.
    void checkEachChangeIsDrawnAlone();

    // A fresh picture of the window, drawn whole.
    std::shared_ptr<CGContext> fullPicture() {
        WindowPicture fresh;
        fresh.update(*window, kScale);
        return fresh.context();
    }

    int frameRequests = 0;
    std::shared_ptr<UIView> panel, outside;
    std::shared_ptr<UILabel> label;
    std::shared_ptr<UISwitch> toggle;
    std::shared_ptr<UISlider> slider;
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UIButton> button;
};

void WindowDrawingTest::checkEachChangeIsDrawnAlone() {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"label text", [&] { label->setText("Hello, world"); }},
        {"label colour", [&] { label->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0.8, 0.1, 0.1, 1)); }},
        {"moved view", [&] { outside->setCenter(CGPointMake(60, 140)); }},
        {"resized view", [&] { outside->setFrame(CGRectMake(100, 20, 30, 30)); }},
        {"transformed view", [&] { outside->setTransform(CGAffineTransformMakeRotation(0.3)); }},
        {"layer corner radius", [&] { outside->layer().cornerRadius = 12; }},
        {"layer border", [&] { panel->layer().borderWidth = 3; }},
        {"layer transform", [&] { outside->layer().transform = CATransform3DMakeScale(1.5, 1.5, 1); }},
        {"alpha", [&] { outside->setAlpha(0.4); }},
        {"hidden", [&] { outside->setHidden(true); }},
        {"shown again", [&] { outside->setHidden(false); }},
        {"background colour",
         [&] { panel->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.9, 0.9, 0.6, 1)); }},
        {"clipping parent", [&] { panel->setClipsToBounds(true); }},
        {"switch", [&] { toggle->setOn(true); }},
        {"slider", [&] { slider->setValue(0.8f); }},
        {"field text", [&] { field->setText("typed"); }},
        {"field placeholder", [&] { field->setPlaceholder("Name"); }},
        {"field text turned secret", [&] { field->setSecureTextEntry(true); }},
        {"button title", [&] { button->setTitleForState("Pressed!", UIControlStateNormal); }},
        {"button highlighted", [&] { button->setHighlighted(true); }},
        {"view added",
         [&] {
             auto v = UIView::create(CGRectMake(240, 420, 40, 40));
             v->setBackgroundColor(UIColor::redColor());
             window->addSubview(v);
         }},
        {"view removed", [&] { window->subviews().back()->removeFromSuperview(); }},
        {"order of siblings", [&] { panel->sendSubviewToBack(outside); }},
        {"bounds scrolled", [&] { panel->setBounds(CGRectMake(0, 10, 200, 120)); }},
    };
    WindowPicture kept;
    kept.update(*window, kScale);
    const long whole = static_cast<long>(320 * kScale) * static_cast<long>(480 * kScale);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_TRUE(window->needsFrame());
        const auto drawn = kept.update(*window, kScale);
        EXPECT_FALSE(drawn.empty()) << "the change was not marked";
        EXPECT_LT(area(drawn), whole / 2) << "a small change redrew most of the screen";
        EXPECT_EQ(difference(*kept.context(), *fullPicture()), "");
    }
}

TEST_F(WindowDrawingTest, EachChangeIsDrawnAloneAndThePictureStaysTrue) { checkEachChangeIsDrawnAlone(); }

TEST_F(WindowDrawingTest, EachChangeOnAMovedWindowIsDrawnAloneToo) {
    window->setFrame(CGRectMake(0, -kMovedUp, 320, 480));
    checkEachChangeIsDrawnAlone();
}

TEST_F(WindowDrawingTest, AWindowLeftAloneAsksForNothing) {
    WindowPicture kept;
    kept.update(*window, kScale);
    frameRequests = 0;
    EXPECT_TRUE(kept.update(*window, kScale).empty());
    // Setting what already is, or changing a view out of sight, draws nothing.
    label->setText("Hello");
    outside->setCenter(outside->center());
    auto offscreen = UIView::create(CGRectMake(0, 0, 10, 10));
    offscreen->setBackgroundColor(UIColor::redColor());
    outside->setHidden(true);
    kept.update(*window, kScale);
    frameRequests = 0;
    outside->setBackgroundColor(UIColor::greenColor());
    EXPECT_EQ(frameRequests, 0);
    EXPECT_TRUE(kept.update(*window, kScale).empty());
    EXPECT_EQ(kept.framesDrawn(), 2);
}

TEST_F(WindowDrawingTest, ChangesBetweenFramesAskForOneFrame) {
    WindowPicture kept;
    kept.update(*window, kScale);
    frameRequests = 0;
    label->setText("One");
    toggle->setOn(true);
    slider->setValue(0.2f);
    EXPECT_EQ(frameRequests, 1);
    const auto drawn = kept.update(*window, kScale);
    EXPECT_FALSE(drawn.empty());
    label->setText("Two");
    EXPECT_EQ(frameRequests, 2);
    // A layout request alone asks for a frame too: it is done before the frame draws.
    kept.update(*window, kScale);
    panel->setNeedsLayout();
    EXPECT_EQ(frameRequests, 3);
}

TEST_F(WindowDrawingTest, ANewSizeOrScaleDrawsEverything) {
    WindowPicture kept;
    const auto first = kept.update(*window, kScale);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (PixelRect{0, 0, 640, 960}));
    const auto again = kept.update(*window, 1.0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], (PixelRect{0, 0, 320, 480}));
}

}  // namespace
}  // namespace zr::ui::testing

namespace zr::ui::testing {
namespace {

// --- A moved window ---

// The colour of a picture's pixel at a point of the screen.
RGBA8 pixelOnScreen(const CGImage& picture, CGPoint point) {
    return picture.pixelAt(static_cast<int>(point.x * kScale), static_cast<int>(point.y * kScale));
}

RGBA8 rgba(const UIColor& c) {
    const auto byte = [](CGFloat v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return {byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha)};
}

// A screen that makes room above the keyboard moves its window up by the status bar's height:
// the screen then shows the window's content from there down, with no blank band at the top,
// and at its bottom what stands below the window's bounds (where the keyboard keeps to).
TEST_F(WindowDrawingTest, AMovedWindowShowsMovedOnItsScreen) {
    const UIColor red = UIColor::redColor(), blue = UIColor::blueColor(), green = UIColor::greenColor();
    auto top = UIView::create(CGRectMake(0, kMovedUp, 320, 15));
    top->setBackgroundColor(red);
    window->addSubview(top);
    auto below = UIView::create(CGRectMake(0, 480, 320, kMovedUp));
    below->setBackgroundColor(blue);
    window->addSubview(below);
    WindowPicture kept;
    kept.update(*window, kScale);
    window->setFrame(CGRectMake(0, -kMovedUp, 320, 480));
    EXPECT_TRUE(window->needsFrame());
    const auto drawn = kept.update(*window, kScale);
    EXPECT_EQ(drawn, (std::vector<PixelRect>{{0, 0, 640, 960}})) << "a moved window moves all it shows";

    struct Sample {
        const char* what;
        CGPoint onScreen;
        RGBA8 colour;
    };
    const Sample samples[] = {
        {"the band where the status bar was shows the content moved up", {160, 5}, rgba(red)},
        {"the panel shows higher by as much", {25, 30}, rgba(UIColor::colorWithWhiteAlpha(0.9, 1))},
        {"the bottom shows what stands below the window's bounds", {160, 470}, rgba(blue)},
    };
    const auto checkPictures = [&](const Sample* from, const Sample* to) {
        const auto rendered = renderViewToImage(*window, kScale);
        ASSERT_TRUE(rendered);
        EXPECT_EQ(rendered->cgImage()->width(), 640);
        const auto keptImage = CGImage::adoptSurface(cairo_surface_reference(kept.context()->surface()));
        for (const auto* sample = from; sample != to; ++sample) {
            EXPECT_EQ(pixelOnScreen(*rendered->cgImage(), sample->onScreen), sample->colour) << sample->what;
            EXPECT_EQ(pixelOnScreen(*keptImage, sample->onScreen), sample->colour) << "kept: " << sample->what;
        }
        EXPECT_EQ(difference(*kept.context(), *fullPicture()), "");
    };
    checkPictures(std::begin(samples), std::end(samples));

    // A change below the bounds is drawn where it shows.
    below->setBackgroundColor(green);
    EXPECT_FALSE(kept.update(*window, kScale).empty());
    const Sample changed{"a change below the bounds", {160, 470}, rgba(green)};
    checkPictures(&changed, &changed + 1);
}

// --- The caret ---

bool isTint(RGBA8 p) {
    const RGBA8 tint = rgba(look::kTint);
    return std::abs(p.r - tint.r) <= 3 && std::abs(p.g - tint.g) <= 3 && std::abs(p.b - tint.b) <= 3 && p.a == 255;
}

/// The caret as a picture shows it inside `area` (points): its left column, top and bottom rows
/// and width, in pixels.
struct Caret {
    int left, top, bottom, width;
};

std::optional<Caret> caretIn(const CGImage& picture, CGRect area) {
    const int x0 = static_cast<int>(area.origin.x * kScale), x1 = static_cast<int>(CGRectGetMaxX(area) * kScale);
    const int y0 = static_cast<int>(area.origin.y * kScale), y1 = static_cast<int>(CGRectGetMaxY(area) * kScale);
    std::optional<Caret> caret;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!isTint(picture.pixelAt(x, y))) continue;
            if (!caret) caret = Caret{x, y, y, 0};
            caret->left = std::min(caret->left, x);
            caret->bottom = y;
        }
    }
    if (!caret) return caret;
    const int middle = (caret->top + caret->bottom) / 2;
    for (int x = caret->left; isTint(picture.pixelAt(x, middle)); ++x) ++caret->width;
    return caret;
}

/// Where the text's ink stands on the caret's rows, left or right of it: whether every dark
/// pixel (text, bullets, placeholder) inside `area` less its border is on that side.
enum class Ink { BeforeCaret, AfterCaret };
bool inkStands(const CGImage& picture, CGRect area, const Caret& caret, Ink side) {
    const int x0 = static_cast<int>((area.origin.x + 2) * kScale);
    const int x1 = static_cast<int>((CGRectGetMaxX(area) - 2) * kScale);
    bool any = false;
    for (int y = caret.top; y <= caret.bottom; ++y) {
        for (int x = x0; x < x1; ++x) {
            const RGBA8 p = picture.pixelAt(x, y);
            if (isTint(p) || std::max({p.r, p.g, p.b}) >= 200) continue;
            any = true;
            if (side == Ink::BeforeCaret ? x >= caret.left : x < caret.left + caret.width) return false;
        }
    }
    return any;
}

// A field that adjusts its font to its width shows a long text smaller, down to its
// minimum size, where one that does not cuts it.
TEST_F(WindowDrawingTest, AFieldShrinksALongTextToItsMinimumSize) {
    field->setText("C:\\Program Files\\Remote Desktop\\bin\\remote.exe");
    const CGRect area = field->convertRectToView(field->bounds(), nullptr);
    // The height of the text's ink, in pixels (the field's border is light grey, not ink).
    const auto inkHeight = [&] {
        const auto picture = renderViewToImage(*window, kScale)->cgImage();
        int top = -1, bottom = -1;
        for (int y = static_cast<int>(area.origin.y * kScale) + 4; y < static_cast<int>(CGRectGetMaxY(area) * kScale) - 4; ++y) {
            for (int x = static_cast<int>(area.origin.x * kScale) + 4; x < static_cast<int>(CGRectGetMaxX(area) * kScale) - 4; ++x) {
                const RGBA8 p = picture->pixelAt(x, y);
                if (std::max({p.r, p.g, p.b}) < 100) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
            }
        }
        return top < 0 ? 0 : bottom - top + 1;
    };
    const int cut = inkHeight();
    field->setAdjustsFontSizeToFitWidth(true);
    field->setMinimumFontSize(9);
    const int shrunk = inkHeight();
    ASSERT_GT(cut, 0);
    EXPECT_LT(shrunk, cut) << "the text kept its size";
    // Too long for the field even at 9 pt: it stops there, as the same field set in 9 pt.
    field->setAdjustsFontSizeToFitWidth(false);
    field->setFont(field->font().fontWithSize(9));
    EXPECT_EQ(shrunk, inkHeight());
}

// A text field, text view or search field being edited shows a steady caret in the tint colour where typing
// goes, as wide as the phone's and as tall as the line; it follows typing and the cursor
// through the dirty region, costs an idle phone nothing, and goes when editing ends.
TEST_F(WindowDrawingTest, TheCaretShowsWhileEditingAndFollowsTyping) {
    auto notes = UIView::create<UITextView>(CGRectMake(20, 400, 280, 60));
    window->addSubview(notes);
    auto search = UIView::create<UISearchBar>(CGRectMake(0, 160, 320, 44));
    search->setPlaceholder("Search");
    window->addSubview(search);
    const auto fieldWith = [this](const char* text, UITextAlignment alignment, bool secure) {
        return [=, this]() -> std::shared_ptr<UIView> {
            field->setTextAlignment(alignment);
            field->setSecureTextEntry(secure);
            field->setPlaceholder("Name");
            field->setText(text);
            return field;
        };
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<UIView>()> prepare;
        Ink ink;  // where the text shows beside the caret once editing begins
        UIFont font;
        int line = 0;                                // of a text view's text, from the top
        std::function<CGRect()> textArea = nullptr;  // in the view; its bounds when null
    };
    const Case cases[] = {
        {"field", fieldWith("Hello", UITextAlignment::Left, false), Ink::BeforeCaret, field->font()},
        {"centred field", fieldWith("Hello", UITextAlignment::Center, false), Ink::BeforeCaret, field->font()},
        {"right-aligned field", fieldWith("Hello", UITextAlignment::Right, false), Ink::BeforeCaret, field->font()},
        {"secure field: after the bullets", fieldWith("secret", UITextAlignment::Left, true), Ink::BeforeCaret,
         field->font()},
        {"empty field: before the placeholder", fieldWith("", UITextAlignment::Left, false), Ink::AfterCaret,
         field->font()},
        {"text view: on the second line",
         [&]() -> std::shared_ptr<UIView> {
             notes->setText("one\ntwo");
             return notes;
         },
         Ink::BeforeCaret, notes->font(), 1},
        {"search bar",
         [&]() -> std::shared_ptr<UIView> {
             search->setText("media");
             return search;
         },
         Ink::BeforeCaret, UIFont::systemFontOfSize(14), 0, [&] { return search->textRect(); }},
    };
    WindowPicture kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = c.prepare();
        const CGRect area = view->convertRectToView(c.textArea ? c.textArea() : view->bounds(), nullptr);
        const auto picture = [&] { return renderViewToImage(*window, kScale)->cgImage(); };
        kept.update(*window, kScale);
        EXPECT_FALSE(caretIn(*picture(), area)) << "before editing";

        ASSERT_TRUE(view->becomeFirstResponder());
        EXPECT_FALSE(kept.update(*window, kScale).empty());
        EXPECT_EQ(difference(*kept.context(), *fullPicture()), "");
        const auto shown = caretIn(*picture(), area);
        ASSERT_TRUE(shown) << "no caret while editing";
        EXPECT_EQ(shown->width, static_cast<int>(look::kCaretWidth * kScale));
        const double lineHeight = lineHeightOfFont(c.font) * kScale;
        EXPECT_NEAR(shown->bottom - shown->top + 1, lineHeight, 2);
        EXPECT_TRUE(inkStands(*picture(), area, *shown, c.ink));
        if (c.line > 0) {
            EXPECT_GE(shown->top, (area.origin.y + UITextView::kTextInset) * kScale + c.line * lineHeight - 2);
        }

        // Typing: the caret follows, after the text.
        EXPECT_TRUE(window->deliverText("W"));
        EXPECT_FALSE(kept.update(*window, kScale).empty());
        EXPECT_EQ(difference(*kept.context(), *fullPicture()), "");
        const auto typed = caretIn(*picture(), area);
        ASSERT_TRUE(typed);
        const auto file = zr::testing::renderFolder("zr-caret") / ("caret-" + std::to_string(&c - cases) + ".png");
        EXPECT_TRUE(saveViewToPNGFile(*window, file.string(), kScale).ok());
        EXPECT_TRUE(inkStands(*picture(), area, *typed, Ink::BeforeCaret));

        // The cursor moved back a character: so is the caret.
        EXPECT_TRUE(window->deliverKey({UIHostKey::Left, 0}));
        EXPECT_FALSE(kept.update(*window, kScale).empty());
        EXPECT_EQ(difference(*kept.context(), *fullPicture()), "");
        const auto back = caretIn(*picture(), area);
        ASSERT_TRUE(back);
        EXPECT_LT(back->left, typed->left);

        // Steady: an idle phone draws nothing there.
        advance(1.5);
        for (const auto& r : kept.update(*window, kScale)) {
            EXPECT_FALSE(CGRectIntersectsRect(CGRectMake(r.x, r.y, r.width, r.height),
                                              CGRectMake(area.origin.x * kScale, area.origin.y * kScale,
                                                         area.size.width * kScale, area.size.height * kScale)))
                << "drawn again while idle";
        }

        ASSERT_TRUE(view->resignFirstResponder());
        EXPECT_FALSE(kept.update(*window, kScale).empty());
        EXPECT_EQ(difference(*kept.context(), *fullPicture()), "");
        EXPECT_FALSE(caretIn(*picture(), area)) << "after editing";
    }
}

/// Whether letters stand right before the caret: ink in the upper half of its rows within a
/// few pixels to its left (an ellipsis there has its dots on the baseline only).
bool lettersBeforeCaret(const CGImage& picture, const Caret& caret) {
    for (int y = caret.top; y <= (caret.top + caret.bottom) / 2; ++y)
        for (int x = caret.left - 10; x < caret.left; ++x)
            if (const RGBA8 p = picture.pixelAt(x, y); !isTint(p) && std::max({p.r, p.g, p.b}) < 120) return true;
    return false;
}

// A text longer than its field, being edited, is never cut: it moves along so that the caret and
// the letters around it show (typing at the end shows the end; going back to the start shows the
// start). Once the editing ends it is cut with "…" again, as it always was.
TEST_F(WindowDrawingTest, ALongTextBeingEditedMovesAlongWithTheCaret) {
    auto search = UIView::create<UISearchBar>(CGRectMake(0, 160, 320, 44));
    window->addSubview(search);
    field->setFrame(CGRectMake(20, 220, 200, 31));  // above the keyboard
    const std::string command = "[CTRL+ALT+T];;cd /usr/share/doc;;ls -l --sort=size";
    struct Case {
        const char* name;
        std::shared_ptr<UIView> view;
        std::function<void(const std::string&)> setText;
        std::function<CGRect()> textArea;
    };
    const Case cases[] = {
        {"text field", field, [&](const std::string& t) { field->setText(t); },
         [&] { return field->textRectForBounds(field->bounds()); }},
        {"search field", search, [&](const std::string& t) { search->setText(t); }, [&] { return search->textRect(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setText(command);
        const CGRect area = c.view->convertRectToView(c.textArea(), nullptr);
        const auto picture = [&] { return renderViewToImage(*window, kScale)->cgImage(); };
        EXPECT_TRUE(containsVisibleText(*window, command)) << "not being edited: the whole text, cut";

        ASSERT_TRUE(c.view->becomeFirstResponder());
        EXPECT_TRUE(window->deliverText("WWW"));
        const auto atEnd = caretIn(*picture(), area);
        ASSERT_TRUE(atEnd);
        EXPECT_GE(atEnd->left, static_cast<int>((CGRectGetMaxX(area) - 6) * kScale)) << "the caret ends the field";
        EXPECT_TRUE(lettersBeforeCaret(*picture(), *atEnd)) << "the letters typed do not show";
        EXPECT_TRUE(containsVisibleText(*window, "sizeWWW"));
        EXPECT_FALSE(containsVisibleText(*window, "[CTRL+ALT+T]")) << "the start moved out";
        const auto file = zr::testing::renderFolder("zr-caret") / (std::string("long-") + c.name + ".png");
        EXPECT_TRUE(saveViewToPNGFile(*window, file.string(), kScale).ok());

        // Back to the start: the start shows, the end moved out.
        for (std::size_t i = 0; i < command.size() + 3; ++i) window->deliverKey({UIHostKey::Left, 0});
        const auto atStart = caretIn(*picture(), area);
        ASSERT_TRUE(atStart);
        EXPECT_LE(atStart->left, static_cast<int>((area.origin.x + 2) * kScale));
        EXPECT_TRUE(containsVisibleText(*window, "[CTRL+ALT+T]"));
        EXPECT_FALSE(containsVisibleText(*window, "WWW"));

        ASSERT_TRUE(c.view->resignFirstResponder());
        EXPECT_TRUE(containsVisibleText(*window, command + "WWW"));
        c.setText("");
    }
}

// A text view shorter than its text follows the caret: the line being typed shows.
TEST_F(WindowDrawingTest, ATextViewFollowsItsCaret) {
    auto notes = UIView::create<UITextView>(CGRectMake(20, 100, 280, 60));  // above the keyboard
    notes->setFont(UIFont::systemFontOfSize(15));
    window->addSubview(notes);
    ASSERT_TRUE(notes->becomeFirstResponder());
    for (const char* line : {"one", "two", "three", "four", "five"}) {
        if (std::string(line) != "one") EXPECT_TRUE(window->deliverKey({UIHostKey::Return, 0}));
        EXPECT_TRUE(window->deliverText(line));
    }
    EXPECT_TRUE(containsVisibleText(*window, "five"));
    EXPECT_FALSE(containsVisibleText(*window, "one"));
    const CGRect area = notes->convertRectToView(notes->bounds(), nullptr);
    const auto caret = caretIn(*renderViewToImage(*window, kScale)->cgImage(), area);
    ASSERT_TRUE(caret) << "the caret is out of sight";
    EXPECT_LE(caret->bottom, static_cast<int>(CGRectGetMaxY(area) * kScale));
}

}  // namespace
}  // namespace zr::ui::testing
