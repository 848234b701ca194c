/*
 * Works out how much room text takes, either through a process-wide function installed at run time
 * or, when none is installed, by arithmetic on character counts. Size requests copy the installed
 * function under a mutex and call the copy with the lock released, so that function may itself
 * install another. Font shrinking repeats the one-line measurement at smaller sizes and so follows
 * whichever measurer is in place.
 */
#include "ui/UIFont.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/Utf16.h"

namespace zr::ui {
namespace {

std::mutex& measurerMutex() {
    static std::mutex m;
    return m;
}
TextMeasurer& measurerSlot() {
    static TextMeasurer m;
    return m;
}

}  // namespace

void setTextMeasurer(TextMeasurer measurer) {
    std::lock_guard lock(measurerMutex());
    measurerSlot() = std::move(measurer);
}

CGSize sizeWithFont(const std::string& text, const UIFont& font) {
    return sizeWithFontConstrainedToSizeLineBreakMode(text, font, CGSizeZero, UILineBreakMode::Clip);
}

UIFont fontFittingWidth(const std::string& text, const UIFont& font, CGFloat width, CGFloat minimumSize) {
    UIFont f = font;
    // The last step lands exactly on the floor. With the estimate, five non-bold letters at 17
    // points are 51 wide; for a width of 46 the loop tries 16 (48) and settles on 15 (45).
    const CGFloat floor = minimumSize > 0 ? minimumSize : 1;
    while (f.pointSize > floor && sizeWithFont(text, f).width > width) f = f.fontWithSize(std::max(floor, f.pointSize - 1));
    return f;
}

CGSize sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, const UIFont& font, CGSize constrained,
                                                  UILineBreakMode mode) {
    TextMeasurer m;
    {
        std::lock_guard lock(measurerMutex());
        m = measurerSlot();
    }
    if (m) return m(text, font, constrained, mode);
    return estimateTextSize(text, font, constrained, mode);
}

CGSize estimateTextSize(const std::string& text, const UIFont& font, CGSize constrained, UILineBreakMode mode) {
    const CGFloat charWidth = font.pointSize * (font.bold ? 0.65 : 0.6);
    const CGFloat lineHeight = font.lineHeight();
    // Every mode but clipping wraps at spaces; truncation modes only cut the last line.
    const bool wraps = constrained.width > 0 && mode != UILineBreakMode::Clip;
    // Split into hard lines, then wrap each one.
    std::vector<std::string> hardLines{""};
    for (char c : text) {
        if (c == '\n') hardLines.emplace_back();
        else hardLines.back().push_back(c);
    }
    CGFloat widest = 0;
    std::size_t lines = 0;
    for (const auto& line : hardLines) {
        if (!wraps) {
            widest = std::max(widest, platform::codePointCount(line) * charWidth);
            ++lines;
            continue;
        }
        CGFloat current = 0;
        std::size_t start = 0;
        bool any = false;
        // The bound includes the end of the line, so an empty line, or the empty word after a
        // trailing space, still passes through once.
        while (start <= line.size()) {
            std::size_t space = line.find(' ', start);
            std::string word = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
            CGFloat w = platform::codePointCount(word) * charWidth;
            // At 10 points a non-bold character is 6 wide; in a box of 30, "abc defgh" needs 18 +
            // 6 + 30 = 54, so the second word starts a new line.
            CGFloat needed = any ? current + charWidth + w : w;
            if (any && needed > constrained.width) {
                widest = std::max(widest, current);
                ++lines;
                current = w;
            } else {
                current = needed;
            }
            // A single word wider than the box is cut character by character.
            while (current > constrained.width) {
                widest = std::max(widest, constrained.width);
                ++lines;
                current -= constrained.width;
            }
            any = true;
            if (space == std::string::npos) break;
            start = space + 1;
        }
        widest = std::max(widest, current);
        ++lines;
    }
    CGFloat height = lines * lineHeight;
    if (constrained.height > 0 && height > constrained.height) {
        // Only whole lines count, but at least one: with lines of 12, a box 30 high gives 24 and a
        // box 5 high still gives 12.
        std::size_t fit = std::max<std::size_t>(1, static_cast<std::size_t>(constrained.height / lineHeight));
        height = fit * lineHeight;
    }
    if (constrained.width > 0) widest = std::min(widest, constrained.width);
    return {widest, height};
}

}  // namespace zr::ui
