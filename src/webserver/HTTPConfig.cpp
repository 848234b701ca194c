#include "webserver/HTTPConfig.h"

#include <vector>

namespace zr {

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot)
    : server_(std::move(server)), documentRoot_(std::move(documentRoot)) {}

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
                       std::shared_ptr<platform::DispatchQueue> queue, HTTPLimits limits)
    : server_(std::move(server)), queue_(std::move(queue)), limits_(limits) {
    if (documentRoot) documentRoot_ = standardizePath(*documentRoot);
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
