#include "webserver/HTTPConfig.h"

#include <limits>
#include <vector>

#include "platform/Clock.h"
#include "platform/Files.h"

namespace zr {
namespace {

// A folder that cannot be read counts as all the space there is: sums stay there.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot)
    : server_(std::move(server)),
      documentRoot_(std::move(documentRoot)),
      storage_(std::make_shared<HTTPStorageLedger>()) {}

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
                       std::shared_ptr<platform::DispatchQueue> queue, HTTPLimits limits,
                       std::shared_ptr<HTTPStorageLedger> storage)
    : server_(std::move(server)),
      queue_(std::move(queue)),
      limits_(limits),
      storage_(storage ? std::move(storage) : std::make_shared<HTTPStorageLedger>()) {
    if (documentRoot) documentRoot_ = standardizePath(*documentRoot);
}

std::uint64_t HTTPStorageLedger::usage(const std::vector<std::filesystem::path>& folders) {
    const double now = platform::Clock::current().nowSeconds();
    if (!walkedAt_ || folders != walkedFolders_ || now - *walkedAt_ >= kUsageMaxAge || now < *walkedAt_) {
        used_ = 0;
        for (const auto& folder : folders) used_ = addSaturating(used_, platform::diskUsage(folder));
        walkedAt_ = now;
        walkedFolders_ = folders;
    }
    return used_;
}

void HTTPStorageLedger::noteStored(std::int64_t bytes) {
    if (bytes >= 0)
        used_ = addSaturating(used_, static_cast<std::uint64_t>(bytes));
    else
        used_ -= std::min(used_, static_cast<std::uint64_t>(-bytes));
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
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;
        }
        parts.push_back(std::move(seg));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

}  // namespace zr
