// Typed records of the cloud service's JSON replies: an item's metadata (with
// a folder's children), the account information and its quota. Records are
// immutable values, safe to hand between threads. Every field is read with
// its type checked: a missing or ill-typed entry gives false, 0 or an empty
// string (nil where the field is optional).
//
// Each record can be archived to a property-list dictionary under its archive
// keys and read back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace zr {

class CloudMetadata {
public:
    CloudMetadata() = default;
    /// From a parsed JSON object (anything else gives an empty record).
    explicit CloudMetadata(const platform::Value& dictionary);

    /// An archive of every field under its archive key.
    platform::Value encodeWithCoder() const;
    /// From an archive made by encodeWithCoder.
    static CloudMetadata initWithCoder(const platform::Value& archive);

    /// Parses a "modified" date: an RFC 1123 date with a numeric zone, such as
    /// "Sat, 21 Aug 2010 22:31:20 +0000", in English whatever the process
    /// locale. nullopt when the text is no such date. Thread-safe.
    static std::optional<platform::Date> dateFromString(std::string_view text);
    /// The same format written for `date` in UTC ("... +0000").
    static std::string stringFromDate(platform::Date date);

    bool thumbnailExists() const { return thumbnailExists_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    const std::optional<platform::Date>& lastModifiedDate() const { return lastModifiedDate_; }
    const std::string& path() const { return path_; }
    bool isDirectory() const { return isDirectory_; }
    /// The children in the reply's order; null when the reply had no "contents".
    const std::shared_ptr<const std::vector<CloudMetadata>>& contents() const { return contents_; }
    const std::string& hash() const { return hash_; }
    const std::string& humanReadableSize() const { return humanReadableSize_; }
    const std::string& root() const { return root_; }
    const std::string& icon() const { return icon_; }
    std::int64_t revision() const { return revision_; }
    bool isDeleted() const { return isDeleted_; }

    friend bool operator==(const CloudMetadata& a, const CloudMetadata& b);

private:
    bool thumbnailExists_ = false;
    std::int64_t totalBytes_ = 0;
    std::optional<platform::Date> lastModifiedDate_;
    std::string path_;
    bool isDirectory_ = false;
    std::shared_ptr<const std::vector<CloudMetadata>> contents_;
    std::string hash_;
    std::string humanReadableSize_;
    std::string root_;
    std::string icon_;
    std::int64_t revision_ = 0;
    bool isDeleted_ = false;
};

class CloudQuota {
public:
    CloudQuota() = default;
    explicit CloudQuota(const platform::Value& dictionary);
    platform::Value encodeWithCoder() const;
    static CloudQuota initWithCoder(const platform::Value& archive);

    std::int64_t normalConsumedBytes() const { return normalConsumedBytes_; }
    std::int64_t sharedConsumedBytes() const { return sharedConsumedBytes_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    std::int64_t totalConsumedBytes() const { return normalConsumedBytes_ + sharedConsumedBytes_; }

    friend bool operator==(const CloudQuota&, const CloudQuota&) = default;

private:
    std::int64_t normalConsumedBytes_ = 0;
    std::int64_t sharedConsumedBytes_ = 0;
    std::int64_t totalBytes_ = 0;
};

class CloudAccountInfo {
public:
    CloudAccountInfo() = default;
    explicit CloudAccountInfo(const platform::Value& dictionary);
    platform::Value encodeWithCoder() const;
    static CloudAccountInfo initWithCoder(const platform::Value& archive);

    const std::string& country() const { return country_; }
    const std::string& displayName() const { return displayName_; }
    const CloudQuota& quota() const { return quota_; }
    /// The decimal text of the service's numeric "uid".
    const std::string& userId() const { return userId_; }
    const std::string& referralLink() const { return referralLink_; }

    friend bool operator==(const CloudAccountInfo&, const CloudAccountInfo&) = default;

private:
    std::string country_;
    std::string displayName_;
    CloudQuota quota_;
    std::string userId_;
    std::string referralLink_;
};

}  // namespace zr
