// The per-connection configuration the server hands to each new connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Dispatch.h"

namespace zr {

class HTTPServer;

/// What one server lets its peers cost it. Anyone on the network may connect, so each bound
/// ends a connection (or refuses a request) with a clear status rather than let one peer hold
/// descriptors, memory, disk or the shared connection queue.
struct HTTPLimits {
    /// Seconds a request head may take from the start of waiting for it; after the head, a
    /// read of a body or a write of a reply that makes no progress over a whole period of
    /// this length ends the connection (a peer that stops is closed between one and two
    /// periods after its last byte). A write ended so resets the connection.
    double idleTimeout = 30;
    /// Connections served at once; a connection beyond them is answered 503 and closed.
    std::size_t maximumConnections = 64;
    /// Bytes the folders the server writes into may hold together (each entry counted as at
    /// least one 4 KiB block), and the free space always left on their disk; a write beyond
    /// either is answered 507.
    std::uint64_t storageBytes = 512ull << 20;
    std::uint64_t freeSpaceReserve = 64ull << 20;
};

class HTTPConfig {
public:
    /// Keeps the document root as given; no queue.
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot);
    /// Standardizes the document root (dot segments, duplicate and trailing "/" removed).
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
               std::shared_ptr<platform::DispatchQueue> queue, HTTPLimits limits = {});

    /// The server is held weakly: it owns its connections, which own their configuration.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::optional<std::string>& documentRoot() const { return documentRoot_; }
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }
    const HTTPLimits& limits() const { return limits_; }

private:
    std::weak_ptr<HTTPServer> server_;
    std::optional<std::string> documentRoot_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    HTTPLimits limits_;
};

/// Lexical standardization of an absolute or relative path: "." and empty segments dropped,
/// ".." removes the previous segment (never climbs above the start of an absolute path; in a
/// relative path a ".." with nothing to remove is kept), no trailing "/" except for "/" itself.
std::string standardizePath(const std::string& path);

}  // namespace zr
