// The per-connection configuration the server hands to each new connection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Dispatch.h"

namespace zr {

class HTTPServer;

class HTTPConfig {
public:
    /// Keeps the document root as given; no queue.
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot);
    /// Standardizes the document root (dot segments, duplicate and trailing "/" removed).
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
               std::shared_ptr<platform::DispatchQueue> queue);

    /// The server is held weakly: it owns its connections, which own their configuration.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::optional<std::string>& documentRoot() const { return documentRoot_; }
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

private:
    std::weak_ptr<HTTPServer> server_;
    std::optional<std::string> documentRoot_;
    std::shared_ptr<platform::DispatchQueue> queue_;
};

/// Lexical standardization of an absolute or relative path: "." and empty segments dropped,
/// ".." removes the previous segment (never climbs above the start of an absolute path; in a
/// relative path a ".." with nothing to remove is kept), no trailing "/" except for "/" itself.
std::string standardizePath(const std::string& path);

}  // namespace zr
