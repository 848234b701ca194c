// The per-connection configuration the server hands to each new connection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    /// Connections served at once. When every place is taken, a new connection takes the place
    /// of the one that has done least for its current request: an idle one (the one idle
    /// longest), else a slow one, else one too new to tell, else the slowest
    /// (HTTPConnection::Activity), which ends (HTTPConnection::endToMakeRoom). Only when as
    /// many again are still closing is a new one answered 503 and closed.
    std::size_t maximumConnections = 64;
    /// Bytes the folders the server writes into may hold together (each entry counted as at
    /// least one 4 KiB block), and the free space always left on their disk; a write beyond
    /// either is answered 507.
    std::uint64_t storageBytes = 512ull << 20;
    std::uint64_t freeSpaceReserve = 64ull << 20;
};

/// What one server's stored bytes are known to be, shared by all its connections. Bodies
/// still arriving spool outside the storage folders, so each one holds the room it announced
/// (a chunked one, what has come) until it ends; otherwise concurrent uploads would each see
/// the whole room. The folders' usage is walked at most once per kUsageMaxAge and what this
/// server stores meanwhile is added to it, so a crowd of requests does not walk a large tree
/// each; removals and other writers are seen at the next walk. Used only on the server's one
/// serial connection queue, so it needs no lock.
class HTTPStorageLedger {
public:
    static constexpr double kUsageMaxAge = 1.0;

    /// The bytes below `folders` as last walked (walking again if that is older than
    /// kUsageMaxAge or was of other folders), plus what was stored since.
    std::uint64_t usage(const std::vector<std::filesystem::path>& folders);
    /// Bytes held for bodies still arriving.
    std::uint64_t reserved() const { return reserved_; }
    void reserve(std::uint64_t bytes) { reserved_ += bytes; }
    void release(std::uint64_t bytes) { reserved_ -= std::min(bytes, reserved_); }
    /// A write this server made changed the usage by about `bytes` (more is safe: it holds
    /// only until the next walk).
    void noteStored(std::int64_t bytes);

private:
    std::uint64_t reserved_ = 0;
    std::uint64_t used_ = 0;
    std::optional<double> walkedAt_;
    std::vector<std::filesystem::path> walkedFolders_;
};

class HTTPConfig {
public:
    /// Keeps the document root as given; no queue.
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot);
    /// Standardizes the document root (dot segments, duplicate and trailing "/" removed).
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
               std::shared_ptr<platform::DispatchQueue> queue, HTTPLimits limits = {},
               std::shared_ptr<HTTPStorageLedger> storage = nullptr);

    /// The server is held weakly: it owns its connections, which own their configuration.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::optional<std::string>& documentRoot() const { return documentRoot_; }
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }
    const HTTPLimits& limits() const { return limits_; }
    /// Shared by every connection of one server (a configuration made without one has its own).
    HTTPStorageLedger& storage() const { return *storage_; }

private:
    std::weak_ptr<HTTPServer> server_;
    std::optional<std::string> documentRoot_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    HTTPLimits limits_;
    std::shared_ptr<HTTPStorageLedger> storage_;
};

/// Lexical standardization of an absolute or relative path: "." and empty segments dropped,
/// ".." removes the previous segment (never climbs above the start of an absolute path; in a
/// relative path a ".." with nothing to remove is kept), no trailing "/" except for "/" itself.
std::string standardizePath(const std::string& path);

}  // namespace zr
