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
#include "platform/Files.h"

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
    /// Connections served at once. When every place is taken, one connection ends to make room
    /// for a newcomer, or the newcomer is answered 503 saying why (HTTPServer::place, by the
    /// rules of chooseRoom in HTTPRoom.h: an idle one first, else one of the address holding
    /// the most places). When as many again are still ending (lingering after their answer),
    /// the one ending longest stops lingering; when as many again wait for their place or end,
    /// a storm's newcomers are refused as they come.
    std::size_t maximumConnections = 64;
    /// Bytes this server's writes may add over its life: what it stored, less what those
    /// writes replaced or removed. What was on the device before (the user's profiles) does
    /// not count, so a device full of profiles still takes an upload; the disk is guarded by
    /// freeSpaceReserve, the free space always left on it. A write beyond either is answered
    /// 507.
    std::uint64_t uploadBytes = 512ull << 20;
    std::uint64_t freeSpaceReserve = platform::kFreeSpaceReserve;
};

/// What one server's writes take, shared by all its connections: what they stored (net of what
/// they replaced or removed, never below nothing), and the room held by bodies still arriving.
/// A body holds what has arrived of it plus at most kBodyWindow ahead, asking for more as it
/// comes, not the length it announced: a peer that announces the whole room and then sends a
/// byte now and then holds one window, not the room. Bodies spool outside the storage folders,
/// so what has arrived of them is on the disk already: only the held room beyond it (pending)
/// is kept back from the disk's free space. Used only on the server's one serial connection
/// queue, so it needs no lock.
class HTTPStorageLedger {
public:
    /// The room a body holds ahead of what has arrived of it.
    static constexpr std::uint64_t kBodyWindow = 1ull << 20;

    /// Bytes this server's writes added.
    std::uint64_t stored() const { return stored_; }
    /// Bytes held for bodies still arriving, what has arrived of them included.
    std::uint64_t held() const { return held_; }
    /// The part of held() that has not arrived yet.
    std::uint64_t pending() const { return held_ - arrived_; }
    void hold(std::uint64_t bytes) { held_ += bytes; }
    /// Bytes of a body that holds room for them arrived.
    void arrive(std::uint64_t bytes) { arrived_ += bytes; }
    /// A body ended: gives back what it held and what had arrived of it.
    void release(std::uint64_t held, std::uint64_t arrived);
    /// A write this server made changed what it stored by about `bytes` (whole blocks).
    void noteStored(std::int64_t bytes);
    /// a + b, or the largest number there is where that overflows.
    static std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
        return a > UINT64_MAX - b ? UINT64_MAX : a + b;
    }

private:
    std::uint64_t stored_ = 0;
    std::uint64_t held_ = 0;
    std::uint64_t arrived_ = 0;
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
