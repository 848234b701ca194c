// Dates by pattern and text search that ignores case and accents.
#include <gtest/gtest.h>

#include "platform/DateFormat.h"
#include "platform/StringCompare.h"

namespace zr::platform {
namespace {

// 2011-03-05 14:07:09 UTC.
const Date kMarch5 = Date::fromUnix(1299334029);

TEST(DateFormatTest, PatternsWithAmAndPmSymbols) {
    DateFormatOptions utc;
    utc.timeZone = "UTC";
    // Copied from utc, so it keeps the time zone and differs only in its symbols. The same moment
    // therefore ends in "2:07p" with these options and in "2:07PM" with the defaults.
    DateFormatOptions short_ = utc;
    short_.amSymbol = "a";
    short_.pmSymbol = "p";
    struct Row {
        const char* pattern;
        const DateFormatOptions* options;
        const char* expected;
    } rows[] = {
        {"MMM-d @ h:mma", &short_, "Mar-5 @ 2:07p"},
        {"d-MMM-yy @ h:mma", &short_, "5-Mar-11 @ 2:07p"},
        {"h:mma", &utc, "2:07PM"},
        {"MMMM d, yyyy", &utc, "March 5, 2011"},
        {"M/d/yyyy", &utc, "3/5/2011"},
    };
    for (const Row& r : rows) EXPECT_EQ(formatDate(kMarch5, r.pattern, *r.options), r.expected) << r.pattern;
    // Paris is one hour ahead of UTC in early March, before summer time starts, so 14:07 becomes
    // 15:07.
    DateFormatOptions paris = short_;
    paris.timeZone = "Europe/Paris";
    EXPECT_EQ(formatDate(kMarch5, "h:mma", paris), "3:07p");
    DateFormatOptions morning = short_;
    EXPECT_EQ(formatDate(Date::fromUnix(1299304800), "h:mma", morning), "6:00a");  // 06:00 UTC
}

TEST(DateFormatTest, TheWeekYearDiffersFromTheCalendarYearAtNewYear) {
    DateFormatOptions utc;
    utc.timeZone = "UTC";
    Date dec30 = Date::fromUnix(1419940800);  // 2014-12-30 12:00 UTC, in week 1 of 2015
    EXPECT_EQ(formatDate(dec30, "MMMM d, yyyy", utc), "December 30, 2014");
    // Capital YYYY is the year that the week belongs to. The week of this Tuesday contains 1
    // January 2015, so the year reads 2015 beside a December 2014 date.
    EXPECT_EQ(formatDate(dec30, "MMMM d, YYYY", utc), "December 30, 2015");
}

TEST(DateFormatTest, ParsingReadsWholeDatesOnly) {
    DateFormatOptions utc;
    utc.timeZone = "UTC";
    auto d = parseDate("3/5/2011", "M/d/yyyy", utc);
    ASSERT_TRUE(d);
    // The pattern has no time fields, so the result is midnight at the start of 5 March in the
    // given zone.
    EXPECT_EQ(d->unixTime(), 1299283200);
    // Covers empty, incomplete and out of range input, text left over after a valid date, plain
    // words and bytes that are not UTF-8.
    for (const char* bad : {"", "3/5", "13/40/2011", "3/5/2011 junk", "yesterday", "\xff\xfe"})
        EXPECT_FALSE(parseDate(bad, "M/d/yyyy", utc)) << bad;
    // An unknown zone gives an empty string or no date, with no fallback to UTC or local time.
    DateFormatOptions nowhere;
    nowhere.timeZone = "Not/AZone";
    EXPECT_EQ(formatDate(kMarch5, "yyyy", nowhere), "");
    EXPECT_FALSE(parseDate("2011", "yyyy", nowhere));
}

// Text and needle are folded alike, so accents may stand on either side. "ß" matches "SS" through
// case folding, but "Ø" is a letter of its own with no accent to strip. An empty needle is never
// found, and an invalid byte does not hide the text after it.
TEST(TextSearchTest, ContainsIgnoresCaseAndDiacritics) {
    struct Row {
        const char* text;
        const char* needle;
        bool found;
    } rows[] = {
        {"Media Centre", "centre", true},   {"CAFÉ Remote", "cafe", true},   {"Résumé", "resume", true},
        {"resume", "RÉSUMÉ", true},          {"Games, Media", "media", true}, {"Games", "media", false},
        {"Straße", "STRASSE", true},         {"Øresund", "oresund", false},   {"anything", "", false},
        {"", "x", false},                    {"e\xcc\x81t\xc3\xa9", "ETE", true},  // decomposed and composed
        {"bad \xff bytes", "bytes", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(containsIgnoringCaseAndDiacritics(r.text, r.needle), r.found) << r.text << " / " << r.needle;
}

}  // namespace
}  // namespace zr::platform
