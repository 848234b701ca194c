/*
 * Checks how JSON replies about files and accounts become records, and that the records survive
 * being archived and read back. Text passes through json(), which parses it into a Value, and the
 * record constructors pick their fields out of that Value. One folder reply feeds both the
 * metadata test and the round trip, so a change to it touches both. Dates are also tried on their
 * own, with accepted and refused texts and under several process locales.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "cloud/CloudRecords.h"
#include "cloud/PlainJson.h"

using namespace zr;
using zr::platform::Date;
using zr::platform::Value;

namespace {

Value json(std::string_view text) {
    auto v = JSONValue(text);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. Text that
    // does not parse is recorded as a failure and gives an empty Value, so the optional is not
    // dereferenced when empty.
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Value();
}

constexpr const char* kFolderReply = R"({
  "hash": "37eb1ba1849d4b0fb0b28caf7ef3af52", "thumb_exists": false, "bytes": 0,
  "path": "/ZorvoRemote", "is_dir": true, "size": "0 bytes", "root": "skyfold", "icon": "folder",
  "revision": 12, "is_deleted": false, "modified": "Sat, 21 Aug 2010 22:31:20 +0000",
  "contents": [
    {"revision": 9007199254740993, "thumb_exists": true, "bytes": 5368709120,
     "modified": "Mon, 01 Mar 2038 00:00:01 -0130", "path": "/ZorvoRemote/Big.bin", "is_dir": false,
     "icon": "page_white", "root": "skyfold", "size": "5 GB"},
    {"path": "/ZorvoRemote/Empty", "is_dir": true, "contents": []},
    "not an object"
  ]
})";

}  // namespace

TEST(CloudRecords, MetadataFromReply) {
    CloudMetadata m(json(kFolderReply));
    EXPECT_EQ(m.path(), "/ZorvoRemote");
    EXPECT_TRUE(m.isDirectory());
    EXPECT_FALSE(m.isDeleted());
    EXPECT_EQ(m.hash(), "37eb1ba1849d4b0fb0b28caf7ef3af52");
    EXPECT_EQ(m.humanReadableSize(), "0 bytes");
    EXPECT_EQ(m.root(), "skyfold");
    EXPECT_EQ(m.icon(), "folder");
    EXPECT_EQ(m.revision(), 12);
    ASSERT_TRUE(m.lastModifiedDate());
    EXPECT_EQ(m.lastModifiedDate()->unixTime(), 1282429880.0);
    ASSERT_TRUE(m.contents());
    ASSERT_EQ(m.contents()->size(), 2u);  // the non-object child is dropped

    const CloudMetadata& big = (*m.contents())[0];
    EXPECT_EQ(big.totalBytes(), 5368709120LL);      // beyond 32 bits
    // The number is 2^53 + 1; read through a double it would come out as 9007199254740992.
    EXPECT_EQ(big.revision(), 9007199254740993LL);  // beyond a double's exact range
    EXPECT_TRUE(big.thumbnailExists());
    ASSERT_TRUE(big.lastModifiedDate());
    // 2038-03-01 00:00:01 at -01:30 is 01:30:01 UTC, past the 32-bit wrap.
    EXPECT_EQ(big.lastModifiedDate()->unixTime(), 2151019801.0);
    EXPECT_FALSE(big.contents());  // no "contents": nil, not empty

    const CloudMetadata& empty = (*m.contents())[1];
    ASSERT_TRUE(empty.contents());
    EXPECT_TRUE(empty.contents()->empty());
    EXPECT_FALSE(empty.lastModifiedDate());
}

TEST(CloudRecords, IllTypedFieldsGiveDefaults) {
    CloudMetadata m(json(R"({"path": 5, "bytes": "12", "is_dir": "yes", "contents": {}, "modified": 7})"));
    EXPECT_EQ(m.path(), "");
    EXPECT_EQ(m.totalBytes(), 0);
    EXPECT_FALSE(m.isDirectory());
    EXPECT_FALSE(m.contents());
    EXPECT_FALSE(m.lastModifiedDate());
    // A reply that is not an object at all gives the same record as no reply.
    EXPECT_EQ(CloudMetadata(Value::array()), CloudMetadata());
}

TEST(CloudRecords, ModifiedDates) {
    struct Row { const char* text; std::optional<double> unix; };
    // A row with nullopt must be refused. The first two rows are one instant: 23:31:20 at +0100 is
    // 22:31:20 UTC.
    const Row rows[] = {
        {"Sat, 21 Aug 2010 22:31:20 +0000", 1282429880.0},
        {"Sat, 21 Aug 2010 23:31:20 +0100", 1282429880.0},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0.0},
        {"Tue, 29 Feb 2000 12:00:00 +0000", 951825600.0},
        {"Sat, 1 Jan 2000 00:00:00 +0000", 946684800.0},
        {"Wed, 31 Dec 2999 23:59:59 +0000", 32503679999.0},
        {"Sat, 21 Aug 2010 22:31:20", std::nullopt},
        {"Sam, 21 Aug 2010 22:31:20 +0000", std::nullopt},  // not an English weekday
        {"Sat, 21 Ao\xC3\xBB 2010 22:31:20 +0000", std::nullopt},
        {"Sat, 30 Feb 2010 22:31:20 +0000", std::nullopt},
        {"Sat, 21 Aug 2010 24:00:00 +0000", std::nullopt},
        {"Sat, 21 Aug 2010 22:31:20 +0000 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) {
        auto d = CloudMetadata::dateFromString(r.text);
        ASSERT_EQ(d.has_value(), r.unix.has_value()) << r.text;
        if (d) {
            EXPECT_EQ(d->unixTime(), *r.unix) << r.text;
        }
    }
    // Dates are written in UTC whatever offset they came with: the instant read above from
    // 00:00:01 -0130 is printed as 01:30:01 +0000.
    EXPECT_EQ(CloudMetadata::stringFromDate(Date::fromUnix(1282429880)), "Sat, 21 Aug 2010 22:31:20 +0000");
    EXPECT_EQ(CloudMetadata::stringFromDate(Date::fromUnix(2151019801)), "Mon, 01 Mar 2038 01:30:01 +0000");
}

TEST(CloudRecords, DatesIgnoreTheProcessLocale) {
    // Copied into a string because later setlocale calls may overwrite the text the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Whatever locale the process runs in, the English date parses.
    for (const char* locale : {"C.UTF-8", "POSIX", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // A locale that is not installed gives null and leaves the current one in force, so it is
        // skipped.
        if (!std::setlocale(LC_ALL, locale)) continue;
        auto d = CloudMetadata::dateFromString("Sat, 21 Aug 2010 22:31:20 +0000");
        ASSERT_TRUE(d) << locale;
        EXPECT_EQ(d->unixTime(), 1282429880.0) << locale;
        // German and French write a decimal comma, so a parser that follows the locale could stop
        // at the dot and read 1 instead of 1500.
        EXPECT_EQ(CloudMetadata(json(R"({"bytes": 1.5e3})")).totalBytes(), 1500) << locale;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CloudRecords, AccountInfoAndQuota) {
    CloudAccountInfo info(json(R"({"country": "CH", "display_name": "Ann", "uid": 42,
        "referral_link": "https://skyfold.test/r/1", "quota_info": {"normal": 10, "shared": 5, "quota": 100}})"));
    EXPECT_EQ(info.country(), "CH");
    EXPECT_EQ(info.displayName(), "Ann");
    EXPECT_EQ(info.userId(), "42");
    EXPECT_EQ(info.referralLink(), "https://skyfold.test/r/1");
    EXPECT_EQ(info.quota().totalConsumedBytes(), 15);
    EXPECT_EQ(info.quota().totalBytes(), 100);
    // An id beyond 32 bits must keep all its digits when turned into text.
    EXPECT_EQ(CloudAccountInfo(json(R"({"uid": 12345678901})")).userId(), "12345678901");
}

TEST(CloudRecords, ArchiveRoundTrip) {
    CloudMetadata m(json(kFolderReply));
    const Value archive = m.encodeWithCoder();
    EXPECT_EQ(archive["isDirectory"], Value(true));
    EXPECT_EQ(archive["humanReadableSize"], Value("0 bytes"));
    EXPECT_EQ(CloudMetadata::initWithCoder(archive), m);
    // Absent contents must come back absent, not as an empty list.
    EXPECT_FALSE(CloudMetadata::initWithCoder(CloudMetadata().encodeWithCoder()).contents());

    CloudAccountInfo info(json(R"({"country": "CH", "uid": 7, "quota_info": {"normal": 1, "shared": 2, "quota": 3}})"));
    EXPECT_EQ(CloudAccountInfo::initWithCoder(info.encodeWithCoder()), info);
    EXPECT_EQ(info.encodeWithCoder()["quota"]["sharedConsumedBytes"], Value(2));
}
