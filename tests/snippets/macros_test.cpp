/*
 * Runs text with percent codes through a real QXDelegateController and compares what comes out:
 * dates, clipboard text, the cursor marker, letter case and snippets nested in snippets. The
 * fixture builds the controller on the shared snippets controller and pins its locale and time
 * zone, and format() pushes one text through the plain-text path. NestedTest goes a step further:
 * a test publishes settings, then expand() looks the abbreviation up in the loaded store and
 * pastes the first match. Settings must therefore be published before expand() is called.
 */
#include <gtest/gtest.h>

#include "SnippetsTestSupport.h"
#include "snippets/QXDelegateController.h"

using namespace zr;
using namespace zr::snippets_testing;

namespace {

class MacrosTest : public SnippetsTest {
protected:
    void SetUp() override {
        proxy = std::make_shared<QXDelegateController>(QXSnippetsController::snippetsController());
        // Pinned so that month names, AM/PM and hours do not depend on the machine running the
        // test.
        proxy->setDateEnvironment({"en_US", "UTC"});
    }
    // The macro result of a text for a snippet typed as `typed`.
    std::string format(const std::string& text, std::size_t* cursor = nullptr, const std::string& typed = "x",
                       int mode = 0) {
        // The controller rewrites this buffer in place, so the result is read back from the same
        // variable after the call.
        std::u16string units = toU16(text);
        // Takes the cursor position when the caller did not ask for it.
        std::size_t position = 0;
        proxy->formatPlainTextFormatFormattedTextGetCursorPositionOfSnippetAbbreviationAbbreviationMode(
            units, nullptr, cursor ? cursor : &position, nullptr, toU16(typed), mode);
        return toU8(units);
    }
    std::shared_ptr<QXDelegateController> proxy;
};

TEST_F(MacrosTest, DateCodesAtAFixedInstant) {
    // Saturday 2026-03-14 15:09:26 UTC.
    struct Row {
        const char* code;
        const char* expected;
    } rows[] = {
        {"%Y", "2026"}, {"%y", "26"}, {"%B", "March"}, {"%b", "Mar"}, {"%m", "03"}, {"%1m", "3"},
        {"%A", "Saturday"}, {"%a", "Sat"}, {"%d", "14"}, {"%e", "14"}, {"%H", "15"}, {"%1H", "15"},
        {"%I", "03"}, {"%1I", "3"}, {"%M", "09"}, {"%1M", "9"}, {"%S", "26"}, {"%1S", "26"}, {"%p", "PM"},
        {"%Yab", "2026ab"}, {"%%", "%"}, {"% x", "% x"}, {"50%", "50%"}, {"%Q", "%Q"}, {"%7", "%7"},
        {"on %A, %d %B %Y.", "on Saturday, 14 March 2026."},
        {"%date:yyyy-MM-dd'T'HH:mm%", "2026-03-14T15:09"}, {"%DATE:EEE%!", "Sat!"},
        {"%date:yyyy", "14ate:yyyy"},  // no closing "%": an ordinary code ("%d" then letters)
        {"%@+1D%A", "Sunday"}, {"%@-1M%B", "February"}, {"%@+1Y+2h%Y %H", "2027 17"},
        {"%@+D%A", "Saturday"},  // no number after the sign: skipped
        {"%@-3D%e %@+1D%e", "11 12"},  // the changed date stays for later codes
        {"%|", "%|"},
    };
    for (const auto& row : rows) {
        std::size_t cursor = 0;
        std::string result = format(row.code, &cursor);
        // The marker row has its own expectations: the marker vanishes, so its expected column is
        // not read.
        if (std::string(row.code) == "%|") {
            EXPECT_EQ(result, "") << "the cursor marker is removed";
            EXPECT_EQ(cursor, 0u);
            continue;
        }
        EXPECT_EQ(result, row.expected) << row.code;
    }
}

TEST_F(MacrosTest, LocaleAndTimeZoneAreInjected) {
    // Tokyo is nine hours ahead, so 15:09 on Saturday becomes 00:09 on Sunday. Weekday, day and
    // hour all have to move, and the names have to be German.
    proxy->setDateEnvironment({"de_DE", "Asia/Tokyo"});  // 2026-03-15 00:09:26 there
    EXPECT_EQ(format("%A %d. %B %H:%M"), "Sonntag 15. März 00:09");
}

TEST_F(MacrosTest, SnippetTextNeverReachesTheLog) {
    QXLogging::logger()->setLoggingEnabled(true);
    format("%secretpassword %date:yyyy% %snippet:hidden% %@+1D");
    for (const auto& line : logLines) {
        // Only the start of the word is searched for, so a line that quotes a shortened form of
        // the text fails as well.
        EXPECT_EQ(line.find("secr"), std::string::npos) << line;
        EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
    }
}

TEST_F(MacrosTest, Clipboard) {
    // Must run before the pasteboard is filled: an empty pasteboard yields no text, and the code
    // itself still disappears.
    EXPECT_EQ(format("[%clipboard]"), "[]");
    ui::UIPasteboard::generalPasteboard()->setString("pasted %Y");
    EXPECT_EQ(format("[%clipboard]"), "[pasted %Y]") << "inserted text is not scanned again";
    EXPECT_EQ(format("[%CLIPBOARD]"), "[pasted %Y]");
    EXPECT_EQ(format("%pasteboardX"), "pasted %YX") << "letters after the code remain";
}

TEST_F(MacrosTest, CursorMarker) {
    std::size_t cursor = 0;
    // Only the first marker is taken out and reported, here after the five units of "Hello". The
    // second stays as text.
    EXPECT_EQ(format("Hello%| world %|", &cursor), "Hello world %|");
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(format("no marker", &cursor), "no marker");
    // The 5 left from the previous call has to be overwritten, otherwise a text without a marker
    // would appear to have one.
    EXPECT_EQ(cursor, NSNotFound);
    // The emoji is one character but four UTF-8 bytes and two UTF-16 units, so the 2 below shows
    // which of them is counted.
    EXPECT_EQ(format("\xF0\x9F\x98\x80%|", &cursor), "\xF0\x9F\x98\x80");
    EXPECT_EQ(cursor, 2u) << "counted in UTF-16 units";
}

// In mode 2 a typed "BTW" raises the whole text and "Btw" only its first letter. A lone "B" counts
// as a capital first letter, not as all capitals, and a leading digit also raises the first
// letter. A text with its own capital, "by the Way", is left alone, as is any text in mode 1.
// "straße" grows from six letters to seven, so the length may change.
TEST_F(MacrosTest, CaseFollowsTheTypedAbbreviation) {
    struct Row {
        const char* text;
        const char* typed;
        int mode;
        const char* expected;
    } rows[] = {
        {"by the way", "BTW", 2, "BY THE WAY"}, {"by the way", "Btw", 2, "By the way"},
        {"by the way", "btw", 2, "by the way"}, {"by the way", "B", 2, "By the way"},
        {"by the way", "1tw", 2, "By the way"}, {"By the way", "btw", 2, "By the way"},
        {"by the Way", "BTW", 2, "by the Way"}, {"by the way", "BTW", 1, "by the way"},
        {"straße", "STR", 2, "STRASSE"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(format(row.text, nullptr, row.typed, row.mode), row.expected) << row.text << " typed " << row.typed;
    // The snippet's own text stays lower case; "3" lowers the first character.
    std::u16string text = u"Hello";
    // Called directly because the case mode is given here as an argument, with no typed
    // abbreviation to derive it from.
    proxy->qxReplaceDateFormattersWithDateLocaleCaseConversionMode(text, platform::Date::fromUnix(kFixedUnix), {}, 3);
    EXPECT_EQ(toU8(text), "hello");
}

class NestedTest : public MacrosTest {
protected:
    std::string expand(const std::string& abbreviation) {
        auto store = loadedStore();
        auto matches = store->snippetsForAbbreviation(abbreviation);
        if (matches.empty()) return "<none>";
        std::size_t cursor = 0;
        auto out = proxy->pasteSnippetForAbbreviationAbbreviationModeReplacementModeCurrentEventCursorPosition(
            matches.front(), toU16(abbreviation), matches.front()->abbreviationMode(), 2, nullptr, &cursor);
        return out ? toU8(*out) : "<nil>";
    }
};

TEST_F(NestedTest, NestedSnippetsWithTheLoopGuard) {
    // "ping" opens "pong", whose link back to "ping" is already being expanded and so becomes
    // empty: "ping(pong())". An unknown name stays as written instead. The marker inside "sig" is
    // removed, not pasted.
    publish(settingsWith({{"G",
                           {{"addr", "12 Main St"},
                            {"sig", "Regards%|\n%snippet:addr%"},
                            {"self", "[%snippet:self%]"},
                            {"ping", "ping(%snippet:pong%)"},
                            {"pong", "pong(%snippet:ping%)"},
                            {"miss", "a %snippet:nothing% b"},
                            {"open", "a %snippet:addr"},
                            {"empty", ""}}}}));
    EXPECT_EQ(expand("sig"), "Regards\n12 Main St");
    EXPECT_EQ(expand("self"), "[]");
    EXPECT_EQ(expand("ping"), "ping(pong())");
    EXPECT_EQ(expand("miss"), "a %snippet:nothing% b");
    EXPECT_EQ(expand("open"), "a %snippet:addr") << "no closing %: an ordinary code, left as written";
    EXPECT_EQ(expand("empty"), "<nil>") << "a snippet without text never expands";
}

TEST_F(NestedTest, FanOutIsBounded) {
    // Each level holds the next one ten times: 10^8 copies without bounds.
    std::vector<SnippetSpec> chain;
    for (int level = 0; level < 8; ++level) {
        std::string body;
        // Levels 0 to 6 hold ten links to the next level, and level 7 holds ten plain words that
        // end the chain.
        for (int i = 0; i < 10; ++i) body += level == 7 ? "leaf " : "%snippet:l" + std::to_string(level + 1) + "%";
        chain.push_back({"l" + std::to_string(level), body});
    }
    publish(settingsWith({{"G", chain}}));
    std::string out = expand("l0");
    // The limit counts UTF-16 units, so the UTF-8 result is converted back before it is measured.
    EXPECT_LE(toU16(out).size(), QXDelegateController::kMaxExpansionLength);
    // An empty result would also satisfy the limit. Finding a leaf proves that expansion got down
    // to the last level.
    EXPECT_NE(out.find("leaf"), std::string::npos);
    EXPECT_EQ(proxy->linkChainCount(), 0u) << "the chain is unwound";
}

}  // namespace
