#include "ui/UIFont.h"

#include <gtest/gtest.h>

using namespace zr::ui;

namespace {

TEST(TextMeasurement, EstimateWrapsWordsAndHonoursTheHook) {
    UIFont f = UIFont::systemFontOfSize(10);  // 6 pt per character, 12 pt per line
    EXPECT_EQ(sizeWithFont("abcd", f), CGSizeMake(24, 12));
    // "aaa bbb" is 42 wide; in 30 it wraps to two lines.
    EXPECT_EQ(sizeWithFontConstrainedToSizeLineBreakMode("aaa bbb", f, {30, 100}, UILineBreakMode::WordWrap),
              CGSizeMake(18, 24));
    // The height is cut to whole lines that fit.
    EXPECT_EQ(sizeWithFontConstrainedToSizeLineBreakMode("a b c d", f, {6, 30}, UILineBreakMode::WordWrap).height, 24);
    setTextMeasurer([](const std::string&, const UIFont&, CGSize, UILineBreakMode) { return CGSizeMake(1, 2); });
    EXPECT_EQ(sizeWithFont("anything", f), CGSizeMake(1, 2));
    setTextMeasurer({});
    EXPECT_EQ(sizeWithFont("ab", f), CGSizeMake(12, 12));
}

}  // namespace
