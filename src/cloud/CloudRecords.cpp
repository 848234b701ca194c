/*
 * Turns the cloud service's dictionaries into metadata, quota and account records, and converts
 * those records to and from a second dictionary form for storage. The two forms use different
 * keys: the constructors read the service's, while encodeWithCoder and initWithCoder share their
 * own. The field helpers at the top replace missing or mistyped values with defaults, so a damaged
 * dictionary still gives a record. Dates pass through a strict text parser and a formatter, both
 * built on day-count arithmetic in UTC, with no use of the process locale or time zone.
 */
#include "cloud/CloudRecords.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace zr {

using platform::Value;

namespace {

std::string stringField(const Value& d, const char* key) { return d[key].stringValue(); }

// Text is not converted: a string "true" reads as false, as does a missing key.
bool boolField(const Value& d, const char* key) {
    const Value& v = d[key];
    return v.isNumber() ? v.boolValue() : false;
}

// Takes an integer as it is and cuts a real toward zero, so 12.9 gives 12; NaN, infinity and
// non-numbers give 0.
std::int64_t int64Field(const Value& d, const char* key) {
    const Value& v = d[key];
    if (auto i = v.asInteger()) return *i;
    if (auto r = v.asReal()) {
        // Out-of-range reals clamp instead of overflowing.
        if (!std::isfinite(*r)) return 0;
        // The limit lies a little below INT64_MAX (about 9.223e18), because converting a real
        // outside the integer's range is undefined behaviour.
        if (*r >= 9.2e18) return INT64_MAX;
        if (*r <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(*r);
    }
    return 0;
}

// The order matters: an index here is the month number minus one, and an index into the weekdays
// counts from Sunday.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps the year within the 400-year era between 0
    // and 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The fraction gives the days before a month counted from March: April is month 1, and (153 +
    // 2) / 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves the origin to 1970. For 1970-01-01 the era is 4 and
    // doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same March-based years: day 0 gives era 4, year 369 of
// the era and day 306 of that year, which is 1 January 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing. Day 1460 is the 29 February that ends the fourth
    // year: (1460 - 1) / 365 = 3 keeps it there, where a plain division would give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year that follows their March-based one.
    y += m <= 2;
}

// The month must be 1 to 12, since it indexes the table directly.
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// A small cursor over the date text.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;
    // Advances only on a match, so a caller can try one alternative after another at the same
    // position.
    bool literal(std::string_view t) {
        if (s.substr(i, t.size()) != t) return false;
        i += t.size();
        return true;
    }
    // Digits beyond maxDigits stay unread for the next step to refuse. A failed call may already
    // have consumed digits, so the caller has to give up rather than retry. With at most four
    // digits, as used here, the result cannot overflow.
    bool number(std::size_t minDigits, std::size_t maxDigits, int& out) {
        std::size_t n = 0;
        out = 0;
        while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
            out = out * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        return n >= minDigits;
    }
    // Answers the index of the first name that matches and moves past it, or -1 with the position
    // unchanged.
    template <std::size_t N>
    int name(const std::array<const char*, N>& names) {
        for (std::size_t k = 0; k < N; ++k)
            if (literal(names[k])) return static_cast<int>(k);
        return -1;
    }
};

}  // namespace

// Reads text such as "Tue, 5 Mar 2013 10:00:00 +0130" from left to right and answers nothing at
// the first mismatch. The weekday must be a known name but is not compared with the date.
std::optional<platform::Date> CloudMetadata::dateFromString(std::string_view text) {
    Scanner sc{text};
    int day, year, hour, minute, second;
    if (sc.name(kWeekdays) < 0 || !sc.literal(", ")) return std::nullopt;
    if (!sc.number(1, 2, day) || !sc.literal(" ")) return std::nullopt;
    // An unknown month name gives -1 + 1 = 0, which the next line refuses.
    const int month = sc.name(kMonths) + 1;
    if (month == 0 || !sc.literal(" ")) return std::nullopt;
    if (!sc.number(4, 4, year) || !sc.literal(" ")) return std::nullopt;
    if (!sc.number(2, 2, hour) || !sc.literal(":") || !sc.number(2, 2, minute) || !sc.literal(":") ||
        !sc.number(2, 2, second) || !sc.literal(" "))
        return std::nullopt;
    int offsetSeconds = 0;
    if (sc.literal("GMT") || sc.literal("UTC")) {
        offsetSeconds = 0;
    } else {
        int sign = 0;
        if (sc.literal("+")) sign = 1;
        else if (sc.literal("-")) sign = -1;
        else return std::nullopt;
        int hhmm;
        if (!sc.number(4, 4, hhmm)) return std::nullopt;
        // Splits the four digits: "+0130" is read as 130, giving 1 hour and 30 minutes, or 5400
        // seconds.
        const int oh = hhmm / 100, om = hhmm % 100;
        if (oh > 23 || om > 59) return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    }
    // Text left over after the zone makes the whole date invalid.
    if (sc.i != text.size()) return std::nullopt;
    // The month is already known to be 1 to 12 here, as daysInMonth requires. 31 April is refused,
    // and so is a leap second written as 60.
    if (day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    // The offset is subtracted because local time runs ahead of UTC by that much: 10:00:00 +0130
    // is 08:30:00 UTC.
    const std::int64_t unix = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                              hour * 3600 + minute * 60 + second - offsetSeconds;
    return platform::Date::fromUnix(static_cast<double>(unix));
}

// Writes the date in UTC with whole seconds, in a form dateFromString reads back for years 0 to
// 9999.
std::string CloudMetadata::stringFromDate(platform::Date date) {
    // Floor instead of truncation keeps times before 1970 in the right second: -0.5 becomes -1.
    const auto unix = static_cast<std::int64_t>(std::floor(date.unixTime()));
    std::int64_t days = unix / 86400, secs = unix % 86400;
    // Division truncates toward zero, so a negative remainder borrows a day: -1 becomes day -1
    // with 86399 seconds, or 23:59:59 on 31 December 1969.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    // Adding 11 (4 for Thursday plus 7) keeps the sum positive for negative days: day 0 gives
    // index 4, day -1 gives 3, Wednesday.
    const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02lld:%02lld:%02lld +0000", kWeekdays[weekday], d,
                  kMonths[m - 1], static_cast<long long>(y), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

// ---- CloudMetadata --------------------------------------------------------------

CloudMetadata::CloudMetadata(const Value& d) {
    // Anything but a dictionary leaves the record with its default values.
    if (!d.isDictionary()) return;
    thumbnailExists_ = boolField(d, "thumb_exists");
    totalBytes_ = int64Field(d, "bytes");
    // Text that does not parse leaves the record without a date; the other fields are still read.
    if (auto modified = d["modified"].asString()) lastModifiedDate_ = dateFromString(std::string(*modified));
    path_ = stringField(d, "path");
    isDirectory_ = boolField(d, "is_dir");
    // Without an array contents_ stays null, while an empty array gives an empty list; encoding
    // and comparison keep the two apart.
    if (auto children = d["contents"].asArray()) {
        auto list = std::make_shared<std::vector<CloudMetadata>>();
        list->reserve(children->count());
        for (const Value& child : *children)
            if (child.isDictionary()) list->emplace_back(child);
        contents_ = std::move(list);
    }
    hash_ = stringField(d, "hash");
    humanReadableSize_ = stringField(d, "size");
    root_ = stringField(d, "root");
    icon_ = stringField(d, "icon");
    revision_ = int64Field(d, "revision");
    isDeleted_ = boolField(d, "is_deleted");
}

// Uses the storage keys, such as "totalBytes" where the service says "bytes", so the result has to
// be read with initWithCoder and not with the constructor. An absent date or list is left out, and
// children are encoded recursively.
Value CloudMetadata::encodeWithCoder() const {
    auto a = std::make_shared<platform::MapDictionary>();
    a->setObjectForKey(thumbnailExists_, "thumbnailExists");
    a->setObjectForKey(totalBytes_, "totalBytes");
    if (lastModifiedDate_) a->setObjectForKey(*lastModifiedDate_, "lastModifiedDate");
    a->setObjectForKey(path_, "path");
    a->setObjectForKey(isDirectory_, "isDirectory");
    if (contents_) {
        std::vector<Value> children;
        children.reserve(contents_->size());
        for (const auto& c : *contents_) children.push_back(c.encodeWithCoder());
        a->setObjectForKey(Value::array(std::move(children)), "contents");
    }
    a->setObjectForKey(hash_, "hash");
    a->setObjectForKey(humanReadableSize_, "humanReadableSize");
    a->setObjectForKey(root_, "root");
    a->setObjectForKey(icon_, "icon");
    a->setObjectForKey(revision_, "revision");
    a->setObjectForKey(isDeleted_, "isDeleted");
    return Value(a);
}

CloudMetadata CloudMetadata::initWithCoder(const Value& a) {
    CloudMetadata m;
    if (!a.isDictionary()) return m;
    m.thumbnailExists_ = boolField(a, "thumbnailExists");
    m.totalBytes_ = int64Field(a, "totalBytes");
    // Stored as a date value, not as the service's text, so no parsing is needed.
    m.lastModifiedDate_ = a["lastModifiedDate"].asDate();
    m.path_ = stringField(a, "path");
    m.isDirectory_ = boolField(a, "isDirectory");
    if (auto children = a["contents"].asArray()) {
        auto list = std::make_shared<std::vector<CloudMetadata>>();
        // A child that is not a dictionary becomes a default record here, whereas the constructor
        // skips it.
        for (const Value& c : *children) list->push_back(initWithCoder(c));
        m.contents_ = std::move(list);
    }
    m.hash_ = stringField(a, "hash");
    m.humanReadableSize_ = stringField(a, "humanReadableSize");
    m.root_ = stringField(a, "root");
    m.icon_ = stringField(a, "icon");
    m.revision_ = int64Field(a, "revision");
    m.isDeleted_ = boolField(a, "isDeleted");
    return m;
}

// Lists are compared by their elements, recursively, not by pointer; a null list differs from an
// empty one.
bool operator==(const CloudMetadata& a, const CloudMetadata& b) {
    const bool sameContents = (!a.contents_ && !b.contents_) ||
                              (a.contents_ && b.contents_ && *a.contents_ == *b.contents_);
    return sameContents && a.thumbnailExists_ == b.thumbnailExists_ && a.totalBytes_ == b.totalBytes_ &&
           a.lastModifiedDate_ == b.lastModifiedDate_ && a.path_ == b.path_ && a.isDirectory_ == b.isDirectory_ &&
           a.hash_ == b.hash_ && a.humanReadableSize_ == b.humanReadableSize_ && a.root_ == b.root_ &&
           a.icon_ == b.icon_ && a.revision_ == b.revision_ && a.isDeleted_ == b.isDeleted_;
}

// ---- CloudQuota -----------------------------------------------------------------

CloudQuota::CloudQuota(const Value& d)
    : normalConsumedBytes_(int64Field(d, "normal")),
      sharedConsumedBytes_(int64Field(d, "shared")),
      totalBytes_(int64Field(d, "quota")) {}

// These keys must match the ones initWithCoder reads; a key that differs would come back as 0.
Value CloudQuota::encodeWithCoder() const {
    return Value::dictionary({{"normalConsumedBytes", normalConsumedBytes_},
                              {"sharedConsumedBytes", sharedConsumedBytes_},
                              {"totalBytes", totalBytes_}});
}

CloudQuota CloudQuota::initWithCoder(const Value& a) {
    CloudQuota q;
    q.normalConsumedBytes_ = int64Field(a, "normalConsumedBytes");
    q.sharedConsumedBytes_ = int64Field(a, "sharedConsumedBytes");
    q.totalBytes_ = int64Field(a, "totalBytes");
    return q;
}

// ---- CloudAccountInfo -----------------------------------------------------------

CloudAccountInfo::CloudAccountInfo(const Value& d)
    : country_(stringField(d, "country")),
      displayName_(stringField(d, "display_name")),
      quota_(d["quota_info"]),
      referralLink_(stringField(d, "referral_link")) {
    // The id is kept as text whichever type arrives. Integers are tried first because they convert
    // exactly.
    const Value& uid = d["uid"];
    if (auto i = uid.asInteger()) {
        userId_ = std::to_string(*i);
    } else if (auto r = uid.asReal(); r && std::isfinite(*r) && !uid.isBool()) {
        char buf[64];
        // Prints without a fraction or exponent, so 12345678.0 becomes "12345678".
        std::snprintf(buf, sizeof buf, "%.0f", *r);
        userId_ = buf;
    } else if (auto s = uid.asString()) {
        userId_ = std::string(*s);
    }
}

// The quota is nested as its own dictionary, in its storage form, which is why initWithCoder
// decodes it with CloudQuota::initWithCoder.
Value CloudAccountInfo::encodeWithCoder() const {
    return Value::dictionary({{"country", country_},
                              {"displayName", displayName_},
                              {"quota", quota_.encodeWithCoder()},
                              {"userId", userId_},
                              {"referralLink", referralLink_}});
}

CloudAccountInfo CloudAccountInfo::initWithCoder(const Value& a) {
    CloudAccountInfo i;
    i.country_ = stringField(a, "country");
    i.displayName_ = stringField(a, "displayName");
    i.quota_ = CloudQuota::initWithCoder(a["quota"]);
    i.userId_ = stringField(a, "userId");
    i.referralLink_ = stringField(a, "referralLink");
    return i;
}

}  // namespace zr
