/*
 * Builds the server configuration, keeps the storage ledger's running totals within bounds, and
 * normalizes paths purely as text, without consulting the file system.
 */
#include "webserver/HTTPConfig.h"

#include <algorithm>
#include <vector>

namespace zr {

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot)
    : server_(std::move(server)),
      documentRoot_(std::move(documentRoot)),
      storage_(std::make_shared<HTTPStorageLedger>()) {}

// A null storage gets a fresh ledger; passing an existing one lets several configurations share
// its totals.
HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
                       std::shared_ptr<platform::DispatchQueue> queue, HTTPLimits limits,
                       std::shared_ptr<HTTPStorageLedger> storage)
    : server_(std::move(server)),
      queue_(std::move(queue)),
      limits_(limits),
      storage_(storage ? std::move(storage) : std::make_shared<HTTPStorageLedger>()) {
    if (documentRoot) documentRoot_ = standardizePath(*documentRoot);
}

void HTTPStorageLedger::release(std::uint64_t held, std::uint64_t arrived) {
    held_ -= std::min(held, held_);
    arrived_ -= std::min(arrived, arrived_);
    // Keeps arrived_ no larger than held_: from held_ 100 and arrived_ 80, release(50, 10) gives
    // 50 and 70, then lowers arrived_ to 50.
    arrived_ = std::min(arrived_, held_);
}

// Adding one before negating avoids overflow at the lowest int64 value; -5 becomes 4 + 1 = 5.
// Subtraction stops at zero.
void HTTPStorageLedger::noteStored(std::int64_t bytes) {
    if (bytes >= 0)
        stored_ = saturatingSum(stored_, static_cast<std::uint64_t>(bytes));
    else
        stored_ -= std::min(stored_, static_cast<std::uint64_t>(-(bytes + 1)) + 1);
}

std::string standardizePath(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string seg = path.substr(i, j - i);
        i = j + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A leading ".." survives only in relative paths: "/a/../../b" becomes "/b", but
            // "a/../../b" becomes "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;
        }
        parts.push_back(std::move(seg));
    }
    // Trailing slashes vanish, "/" stays "/", and "." becomes an empty string.
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

}  // namespace zr
