/*
 * Plays touch scripts and direct calls against buttons, labels, sliders, switches, segmented
 * controls and toolbars, and compares the events, states and rectangles that result. The fixture's
 * watch registers logging actions on a control, so a script played through the window ends up as a
 * list of short words in the shared log. Layout checks rest on a simple text estimate, about 6
 * points a character and 12 a line for a 10 point font, and on an image size hook. Hooks for image
 * and text size are set by free functions outside the fixture, so the tests that set them also put
 * them back.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/UIActivityIndicatorView.h"
#include "ui/UIBarButtonItem.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UISegmentedControl.h"
#include "ui/UISlider.h"
#include "ui/UISwitch.h"

using namespace zr::ui;
using namespace zr::ui::testing;

namespace {

class ControlTest : public UiTest {
protected:
    // Logs the names of the events each call was registered for.
    void watch(UIControl& c, unsigned events = UIControlEventAllEvents) {
        // Turns event bits into the words used in the expected logs. Events that are not in this
        // table are not logged, even when the mask asks for all events.
        static const std::pair<unsigned, const char*> names[] = {
            {UIControlEventTouchDown, "down"},         {UIControlEventTouchDragInside, "drag-in"},
            {UIControlEventTouchDragOutside, "drag-out"}, {UIControlEventTouchDragEnter, "enter"},
            {UIControlEventTouchDragExit, "exit"},     {UIControlEventTouchUpInside, "up-in"},
            {UIControlEventTouchUpOutside, "up-out"},  {UIControlEventTouchCancel, "cancel"},
            {UIControlEventValueChanged, "value"},
        };
        for (const auto& [bit, name] : names) {
            if (!(events & bit)) continue;
            // The action runs long after this loop turn, so it keeps its own share of the log and
            // its own copy of the name, and needs neither the fixture pointer nor the loop
            // variables.
            auto l = log;
            std::string n = name;
            // One registration per bit, so that an action logs only the word of its own event. The
            // empty target stands for nil.
            c.addTargetActionForControlEvents({}, n, [l, n](UIControl&, UIEvent*) { l->push_back(n); }, bit);
        }
    }
};

TEST_F(ControlTest, TouchEventsFromScripts) {
    auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
    // The button spans x 100 to 200. The scripts move to x 260, 60 points past the edge, which
    // still counts as inside, and to x 290, 90 points past, which counts as outside. The margin
    // therefore lies between the two. When the border is crossed, the drag event is logged before
    // the exit or enter event.
    button->setFrame(CGRectMake(100, 100, 100, 40));
    window->addSubview(button);
    watch(*button);
    struct Case {
        const char* name;
        std::vector<TouchStep> script;
        bool cancel;
        Log expected;
    } cases[] = {
        {"tap", {down(1, 150, 120, 0), up(1, 150, 120, 0.1)}, false, {"down", "up-in"}},
        {"slide within the margin", {down(1, 150, 120, 0), move(1, 260, 120, 0.1), up(1, 260, 120, 0.2)}, false,
         {"down", "drag-in", "up-in"}},
        {"drag out and lift", {down(1, 150, 120, 0), move(1, 290, 120, 0.1), up(1, 290, 120, 0.2)}, false,
         {"down", "drag-out", "exit", "up-out"}},
        {"out and back in", {down(1, 150, 120, 0), move(1, 150, 300, 0.1), move(1, 150, 130, 0.2),
                              up(1, 150, 130, 0.3)},
         false, {"down", "drag-out", "exit", "drag-in", "enter", "up-in"}},
        {"system cancel", {down(1, 150, 120, 0)}, true, {"down", "cancel"}},
    };
    for (const auto& c : cases) {
        log->clear();
        window->playTouchScript(c.script);
        // The cancel script has no lift, so this is what ends its touch and produces the "cancel"
        // line.
        if (c.cancel) window->cancelAllTouches();
        EXPECT_EQ(*log, c.expected) << c.name;
        // However a touch ends, by a lift inside, a lift outside or a cancel, the highlight must
        // be gone afterwards.
        EXPECT_FALSE(button->isHighlighted()) << c.name;
        advance(1);
    }
}

TEST_F(ControlTest, HighlightWhileDownAndDisabledControls) {
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 50, 50));
    window->addSubview(button);
    watch(*button);
    // The script stops with the finger still down, so the highlighted state can be read before the
    // next script lifts it.
    window->playTouchScript({down(1, 10, 10, 0)});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->state(), UIControlStateHighlighted);
    window->playTouchScript({up(1, 10, 10, 0)});
    button->setEnabled(false);
    log->clear();
    window->playTouchScript({down(1, 10, 10, 0), up(1, 10, 10, 0.1)});
    // The simulated tap takes a different way in than the touch script; a disabled control must
    // send nothing for either.
    button->simulateTap();
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(button->state(), UIControlStateDisabled);
}

TEST_F(ControlTest, TargetActionsRemovalAndDeadTargets) {
    auto button = std::make_shared<UIButton>();
    int a = 0, b = 0, owned = 0;
    // The integers only serve as target identities; their values are never read.
    auto ownerA = std::make_shared<int>(), ownerB = std::make_shared<int>();
    // One call covers two events, yet each can be removed by itself later: taking away the inside
    // lift below leaves the outside lift in place.
    button->addTargetActionForControlEvents(ownerA, "pressA", [&](UIControl&, UIEvent*) { ++a; },
                                            UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
    button->addTargetActionForControlEvents(ownerB, "pressB", [&](UIControl&, UIEvent*) { ++b; },
                                            UIControlEventTouchUpInside);
    EXPECT_EQ(button->actionsForControlEvent(UIControlEventTouchUpInside), (std::vector<std::string>{"pressA", "pressB"}));
    // One target's one event.
    button->removeTargetActionForControlEvents(ownerA, "pressA", UIControlEventTouchUpInside);
    // A tap is a lift inside, so only pressB runs and a stays 0.
    button->simulateTap();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    button->simulateTouchDown();
    // Passing false makes the lift fall outside. pressA is still registered for that event and b
    // has no action for it, so a becomes 1 and b stays 1.
    button->simulateTouchUp(false);
    EXPECT_EQ(a, 1);
    // nil target, no action: every action for that event.
    button->removeTargetActionForControlEvents({}, "", UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
    button->simulateTap();
    // Still 1 + 1 = 2: the tap after the removal reached no action.
    EXPECT_EQ(a + b, 2);
    EXPECT_EQ(button->allControlEvents(), 0u);
    // A destroyed target is never called.
    {
        // The block ends the life of the only owner, so the control must not have been keeping the
        // target alive itself.
        auto temporary = std::make_shared<int>();
        button->addTargetActionForControlEvents(temporary, "gone", [&](UIControl&, UIEvent*) { ++owned; },
                                                UIControlEventTouchUpInside);
    }
    button->simulateTap();
    EXPECT_EQ(owned, 0);
}

TEST_F(ControlTest, ButtonStatesAndPairingLayout) {
    auto b = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 60));
    b->setTitleForState("Normal", UIControlStateNormal);
    b->setTitleForState("Pressed", UIControlStateHighlighted);
    b->setTitleColorForState(UIColor::redColor(), UIControlStateSelected);
    // Each look-up falls back when a state has no value of its own. Selected has a colour but no
    // title, so it shows "Normal" in red; disabled has neither and takes both from the normal
    // state; highlighted has a title but no colour, so it keeps white.
    struct Case {
        bool highlighted, selected, enabled;
        const char* title;
        UIColor color;
    } cases[] = {
        {false, false, true, "Normal", UIColor::whiteColor()},
        {true, false, true, "Pressed", UIColor::whiteColor()},
        {false, true, true, "Normal", UIColor::redColor()},
        {true, true, true, "Normal", UIColor::redColor()},  // highlighted+selected falls back to selected
        {false, false, false, "Normal", UIColor::whiteColor()},
    };
    for (const auto& c : cases) {
        b->setHighlighted(c.highlighted);
        b->setSelected(c.selected);
        b->setEnabled(c.enabled);
        EXPECT_EQ(b->currentTitle(), c.title);
        EXPECT_EQ(b->currentTitleColor(), c.color);
    }
    // Back to the plain state, so the layout figures below use the normal title and image.
    b->setHighlighted(false);
    b->setSelected(false);
    b->setEnabled(true);

    // Pairing rule with a 20x20 image and a 60x18 title (the estimate: 6 characters
    // at 10 pt bold = 6 * 6.5 = 39 wide, 12 high).
    setImageSizeProvider([](const UIImage&) { return CGSizeMake(20, 20); });
    // One char serves only as an address to pass around: the size provider ignores its argument,
    // so the image measures 20 by 20 without being read. The deleter casts back because the memory
    // came from new char.
    auto image = std::shared_ptr<UIImage>(reinterpret_cast<UIImage*>(new char), [](UIImage* p) {
        delete reinterpret_cast<char*>(p);
    });
    b->setImageForState(image, UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(10));
    b->setTitleForState("Button", UIControlStateNormal);
    CGRect content = b->contentRectForBounds(b->bounds());
    // Side by side, centred as a pair: total 59 wide, starting at 20.5.
    EXPECT_EQ(b->imageRectForContentRect(content), CGRectMake(20.5, 20, 20, 20));
    // The title follows the image directly, 20.5 + 20 = 40.5, and each part is centred vertically
    // by itself: (60 - 12) / 2 = 24 for the title, (60 - 20) / 2 = 20 for the image.
    EXPECT_EQ(b->titleRectForContentRect(content), CGRectMake(40.5, 24, 39, 12));
    // The usual "icon above, caption below" insets: title (h, -imageWidth, 0, 0) centres the
    // title under the image; image (-h, 0, 0, -titleWidth) centres the image above.
    b->setTitleEdgeInsets(UIEdgeInsetsMake(30, -20, 0, 0));
    b->setImageEdgeInsets(UIEdgeInsetsMake(-20, 0, 0, -39));
    // Each part is placed in its own inset room, with the pair still counted as 59 wide. Title:
    // the room runs from x -20 for 120 points, the pair starts at 10.5 and the title at 30.5, so
    // its middle is 50. Its y is 30 + (30 - 12) / 2 = 39. Image: the room is 139 wide, the image
    // starts at 40 and again has its middle at 50; its y is -20 + (80 - 20) / 2 = 10.
    CGRect title = b->titleRectForContentRect(content), img = b->imageRectForContentRect(content);
    EXPECT_DOUBLE_EQ(CGRectGetMidX(title), 50);
    EXPECT_DOUBLE_EQ(CGRectGetMidX(img), 50);
    EXPECT_EQ(title.origin.y, 39);
    EXPECT_EQ(img.origin.y, 10);
    // Layout must give the label the same rectangle that the query returned.
    b->layoutIfNeeded();
    EXPECT_EQ(b->titleLabel()->frame(), title);
    EXPECT_EQ(b->titleLabel()->text(), "Button");
    EXPECT_EQ(b->imageView()->image(), image);
    // The provider is not part of the fixture, so it is cleared here to keep later tests from
    // measuring images with it.
    setImageSizeProvider(nullptr);
}

TEST_F(ControlTest, ButtonTitleWrapsToItsLinesAndAnIconAboveACaptionIsCentred) {
    // Text only, 16 points of room less insets of 5 (a pad's text button): 10 pt text is 6 pt a
    // character and 12 pt a line, so 15 characters fit the 90 points a line has.
    auto b = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 80));
    b->setTitleForState("aaaa bbbb cccc dddd eeee ffff gggg", UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(10));
    b->titleLabel()->setLineBreakMode(UILineBreakMode::WordWrap);
    b->setTitleEdgeInsets(UIEdgeInsetsMake(5, 5, 5, 5));
    // The text is 34 characters, 204 points, so one line is cut to the 90 available. Wrapped,
    // "aaaa bbbb cccc" is 14 characters, 84 points; a fourth word would need 19 characters. Three
    // words go on each of the first two lines and "gggg" is left for the third, which gives
    // heights of 24 and 36.
    const struct {
        int lines;
        CGSize size;
    } cases[] = {
        {1, CGSizeMake(90, 12)},  // one line, cut to the room
        {2, CGSizeMake(84, 24)},
        {3, CGSizeMake(84, 36)},
        {0, CGSizeMake(84, 36)},  // as many as it takes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        b->titleLabel()->setNumberOfLines(c.lines);
        const CGRect title = b->titleRectForContentRect(b->contentRectForBounds(b->bounds()));
        EXPECT_EQ(title.size, c.size);
        EXPECT_DOUBLE_EQ(CGRectGetMidX(title), 50);
        EXPECT_DOUBLE_EQ(CGRectGetMidY(title), 40);
        // The line count was changed on the label, not on the button, so the button is told to lay
        // out again before the label's frame is compared.
        b->setNeedsLayout();
        b->layoutIfNeeded();
        EXPECT_EQ(b->titleLabel()->frame(), title);
    }
    // Three lines' worth in a button with room for two and a half: the two whole lines.
    b->setFrame(CGRectMake(0, 0, 100, 40));
    b->titleLabel()->setNumberOfLines(3);
    // The insets leave 40 - 10 = 30 points, and 30 / 12 is 2.5 lines. A part of a line is never
    // counted, so the height is 24 and not 30.
    EXPECT_EQ(b->titleRectForContentRect(b->bounds()).size.height, 24);

    // An icon above a caption, with a pad's insets: the caption is moved left by the icon's
    // width and down to the bottom band; the icon's insets leave it no room beside it, so it is
    // centred on its own, lifted by a sixth of the free height.
    setImageSizeProvider([](const UIImage&) { return CGSizeMake(32, 32); });
    auto image = std::shared_ptr<UIImage>(reinterpret_cast<UIImage*>(new char), [](UIImage* p) {
        delete reinterpret_cast<char*>(p);
    });
    auto pad = std::make_shared<UIButton>(CGRectMake(0, 0, 78, 91));
    pad->setImageForState(image, UIControlStateNormal);
    pad->setTitleForState("Play", UIControlStateNormal);
    pad->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    pad->setTitleEdgeInsets(UIEdgeInsetsMake(91 - 24, -32, 0, 0));
    pad->setImageEdgeInsets(UIEdgeInsetsMake(-9, 23, 10, 23));
    pad->layoutIfNeeded();
    // The icon's insets leave x 23 to 55, exactly its 32 points, so its middle is 39, half of the
    // 78 point width.
    EXPECT_DOUBLE_EQ(CGRectGetMidX(pad->imageView()->frame()), 39);
    // The caption's room runs from x -32 to 78 with its middle at 23. Sitting to the right of a 32
    // point icon shifts the caption by half of that, 23 + 16 = 39.
    EXPECT_DOUBLE_EQ(CGRectGetMidX(pad->titleLabel()->frame()), 39);
    EXPECT_LT(CGRectGetMaxY(pad->imageView()->frame()), pad->titleLabel()->frame().origin.y);

    // Disabled, the icon fades, unless the button has a picture of its own for that state.
    const struct {
        bool enabled, disabledPicture;
        CGFloat alpha;
    } states[] = {{true, false, 1}, {false, false, 0.4}, {false, true, 1}};
    for (const auto& s : states) {
        // A null image takes away the picture for the disabled state, so the button falls back to
        // the normal one and fades it to 0.4. With a picture of its own the alpha stays 1.
        pad->setImageForState(s.disabledPicture ? image : nullptr, UIControlStateDisabled);
        pad->setEnabled(s.enabled);
        pad->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(pad->imageView()->alpha(), s.alpha) << s.enabled << s.disabledPicture;
    }
    setImageSizeProvider(nullptr);
}

TEST_F(ControlTest, LabelTextRectsFollowTheMeasurementHook) {
    // The label is never added to a window; measuring needs only its bounds, font and text.
    UILabel label(CGRectMake(0, 0, 100, 40));
    label.setFont(UIFont::systemFontOfSize(10));  // estimate: 6 pt per character, 12 pt lines
    label.setText("abcde");
    struct Case {
        UITextAlignment alignment;
        // Five characters are 30 points wide, which leaves 70 free: x is 0, 35 or 70 by alignment.
        // The line is always centred vertically, (40 - 12) / 2 = 14.
        CGRect expected;
    } cases[] = {
        {UITextAlignment::Left, CGRectMake(0, 14, 30, 12)},
        {UITextAlignment::Center, CGRectMake(35, 14, 30, 12)},
        {UITextAlignment::Right, CGRectMake(70, 14, 30, 12)},
    };
    for (const auto& c : cases) {
        label.setTextAlignment(c.alignment);
        EXPECT_EQ(label.textRectForBoundsLimitedToNumberOfLines(label.bounds(), 1), c.expected);
    }
    // Shrinking to fit: 30 characters need 180 pt at 10 pt; the floor stops it at 4 pt.
    label.setText(std::string(30, 'x'));
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumFontSize(4);
    // Whole sizes only: at 6 points the text is 108 wide and does not fit in 100, at 5 points it
    // is 90 and does. The minimum of 4 is not reached.
    EXPECT_EQ(label.fittedFont().pointSize, 5);
    label.setMinimumFontSize(8);
    // At 8 points the text is 144 wide and still too long, but the size does not go below the
    // minimum.
    EXPECT_EQ(label.fittedFont().pointSize, 8);
    // Several lines wrap within the width.
    label.setText("aaaa bbbb cccc");
    label.setNumberOfLines(0);
    // Ten characters fit in 60 points, so "aaaa bbbb" takes 54 and "cccc" goes to a second line.
    // The height of 0 passed in does not limit the answer.
    EXPECT_EQ(label.sizeThatFits({60, 0}), CGSizeMake(54, 24));
    setTextMeasurer([](const std::string&, const UIFont&, CGSize, UILineBreakMode) { return CGSizeMake(7, 7); });
    EXPECT_EQ(label.sizeThatFits({60, 0}), CGSizeMake(7, 7));
    // An empty measurer ends the replacement, which would otherwise outlast this test.
    setTextMeasurer({});
}

TEST_F(ControlTest, SliderContinuousAndNot) {
    // The thumb takes 23 of the 223 points, so its centre runs from x 11.5 at value 0 to 211.5 at
    // value 1, and the value is (x - 11.5) / 200.
    auto slider = std::make_shared<UISlider>(CGRectMake(0, 0, 223, 23));  // track span 200
    window->addSubview(slider);
    watch(*slider, UIControlEventValueChanged | UIControlEventTouchUpInside);
    slider->setValue(0.5f);
    EXPECT_TRUE(log->empty());  // code changes send nothing
    slider->setValue(7);
    EXPECT_EQ(slider->value(), 1.0f);
    // Puts the thumb back at the left end, where the next script has to touch down to take hold of
    // it.
    slider->setValue(0);
    // Continuous: every move sends value-changed. The thumb starts at x 0..23.
    window->playTouchScript({down(1, 11.5, 10, 0), move(1, 61.5, 10, 0.1), move(1, 111.5, 10, 0.2),
                             up(1, 111.5, 10, 0.3)});
    EXPECT_EQ(*log, (Log{"value", "value", "up-in"}));
    // The finger moved 100 of the 200 points, so the value is 0.5. Drag events are not watched, so
    // the log holds just one "value" per move and the lift.
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    // Not continuous: one value-changed at the lift.
    log->clear();
    slider->setContinuous(false);
    // The thumb is at 0.5, centred on x 111.5, and the touch starts there. Two moves take it to
    // 1.0, but only the lift reports a value, before the "up-in" line.
    window->playTouchScript({down(1, 111.5, 10, 0), move(1, 161.5, 10, 0.1), move(1, 211.5, 10, 0.2),
                             up(1, 211.5, 10, 0.3)});
    EXPECT_EQ(*log, (Log{"value", "up-in"}));
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    // A touch on the track away from the thumb does not move it.
    log->clear();
    // At value 1 the thumb is centred on x 211.5, far from x 20. The touch still ends in "up-in",
    // because only the dragging is refused, not the touch.
    window->playTouchScript({down(1, 20, 10, 0), move(1, 60, 10, 0.1), up(1, 60, 10, 0.2)});
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_EQ(*log, (Log{"up-in"}));
    log->clear();
    slider->simulateDragToValue(0.25f);
    EXPECT_EQ(*log, (Log{"value", "up-in"}));
}

TEST_F(ControlTest, SwitchSegmentsIndicatorToolbar) {
    auto sw = std::make_shared<UISwitch>(CGRectMake(0, 0, 10, 10));
    // The size passed in is ignored; a switch always takes its fixed size.
    EXPECT_EQ(sw->frame().size, UISwitch::kSize);
    window->addSubview(sw);
    watch(*sw, UIControlEventValueChanged);
    window->playTouchScript({down(1, 5, 5, 0), up(1, 5, 5, 0.1)});
    EXPECT_TRUE(sw->isOn());
    sw->setOn(false);
    // One line for two changes: the tap reports its change, setOn from code does not.
    EXPECT_EQ(*log, (Log{"value"}));

    log->clear();
    auto seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"A", "B", "C"});
    seg->setFrame(CGRectMake(0, 100, 300, 40));
    seg->setWidthForSegmentAtIndex(50, 0);
    // Segment 0 has a fixed width of 50, and the other two share the rest: (300 - 50) / 2 = 125
    // each.
    EXPECT_EQ(seg->rectForSegmentAtIndex(1), CGRectMake(50, 0, 125, 40));
    window->addSubview(seg);
    watch(*seg, UIControlEventValueChanged);
    seg->setSelectedSegmentIndex(0);
    // Window point (100, 120) is (100, 20) inside the control, which falls in segment 1, x 50 to
    // 175.
    window->playTouchScript({down(1, 100, 120, 0), up(1, 100, 120, 0.1)});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    window->playTouchScript({down(1, 100, 120, 0), up(1, 100, 120, 0.1)});  // already selected: nothing
    seg->setEnabledForSegmentAtIndex(false, 2);
    seg->simulateTapOnSegment(2);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    seg->setSelectedSegmentIndex(9);
    // An index past the end clears the selection instead of being clamped to the last segment, and
    // like other changes from code it sends no event. The single "value" line is from the first
    // tap.
    EXPECT_EQ(seg->selectedSegmentIndex(), UISegmentedControlNoSegment);
    EXPECT_EQ(*log, (Log{"value"}));

    UIActivityIndicatorView spinner(UIActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(spinner.frame().size, CGSizeMake(37, 37));
    // The spinner shows only while it is animating, so a new one starts hidden.
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());

    auto bar = std::make_shared<UIToolbar>(CGRectMake(0, 436, 320, 44));
    window->addSubview(bar);
    auto done = UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::Done);
    int taps = 0;
    done->setTargetAction({}, "done", [&](UIBarButtonItem&) { ++taps; });
    bar->setItems({UIBarButtonItem::withBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace), done});
    EXPECT_EQ(done->title(), "Done");
    CGRect f = bar->viewForItem(*done)->frame();
    EXPECT_EQ(CGRectGetMaxX(f), 310);  // pushed right by the flexible space
    // A null view means window coordinates, which is what the touch script expects; the bar itself
    // sits at y 436.
    CGPoint p = bar->convertPointToView({CGRectGetMidX(f), CGRectGetMidY(f)}, nullptr);
    window->playTouchScript({down(1, p.x, p.y, 0), up(1, p.x, p.y, 0.1)});
    EXPECT_EQ(taps, 1);
    done->setEnabled(false);
    // A disabled item ignores a direct call too, so the count stays at 1.
    done->sendAction();
    EXPECT_EQ(taps, 1);
}

}  // namespace
