// Reachability: whether the device has a route to the Internet and whether it has a local
// network link, with one stored query per target address ("0.0.0.0" for the default route,
// "169.254.0.0" for the link-local network).
//
// The phone asked its reachability service for route flags. Here a small flag provider
// answers from the Linux facts (NetworkFacts): the default route present -> Reachable; a
// non-loopback interface that is up and running with an IPv4 address -> Reachable and
// IsDirect for the link-local network. On Linux a "Wi-Fi" link therefore means any local
// network link, wired ones included. Transient-connection and WWAN are never set here.
//
// Threads: a Reachability and its queries have no lock; like the phone's, the shared one is
// made and used on the main thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetworkFacts.h"

namespace zr::platform {

class RunLoop;

/// The route flags the status operations read (the platform's SCNetworkReachabilityFlags).
using SCNetworkReachabilityFlags = std::uint32_t;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;

/// Result of the status operations. Callers compare it with ReachabilityStatusNone only.
enum ReachabilityStatus : int {
    ReachabilityStatusNone = 0,
    ReachabilityStatusCarrier = 1,
    ReachabilityStatusWiFi = 2,
};

/// Posted (no object) by a target's change callback, only while change notifications are
/// enabled, which this program never does.
inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

/// Answers a target's flags; empty when they cannot be read.
class ReachabilityFlagsProvider {
public:
    virtual ~ReachabilityFlagsProvider() = default;
    virtual std::optional<SCNetworkReachabilityFlags> flagsForAddress(in_addr address) const = 0;
    virtual std::optional<SCNetworkReachabilityFlags> flagsForName(const std::string& hostName) const = 0;
};

/// The flags from the Linux facts:
///  * 0.0.0.0 (the default route): Reachable when an IPv4 default route is up.
///  * 169.254.0.0 (the link-local network): Reachable and IsDirect when a non-loopback
///    interface is up and running with an IPv4 address.
///  * 127.0.0.0/8: Reachable and IsDirect.
///  * any other address: Reachable when a route covers it, IsDirect as well when that route
///    (the longest prefix) has no gateway.
///  * a host name: as its dotted-quad form when it is one, otherwise judged by the default
///    route (the name is not looked up).
/// Failing to read the facts fails the flag read.
class NetworkReachabilityFlags final : public ReachabilityFlagsProvider {
public:
    /// Over `facts`; null reads NetworkFacts::shared() at every read.
    explicit NetworkReachabilityFlags(std::shared_ptr<NetworkFacts> facts = nullptr) : facts_(std::move(facts)) {}
    std::optional<SCNetworkReachabilityFlags> flagsForAddress(in_addr address) const override;
    std::optional<SCNetworkReachabilityFlags> flagsForName(const std::string& hostName) const override;

private:
    std::shared_ptr<NetworkFacts> facts() const;
    std::shared_ptr<NetworkFacts> facts_;
};

/// A reachability target (SCNetworkReachabilityRef): an address or a host name whose flags
/// can be read, with the change callback and the run loops it is scheduled on. Linux gives
/// no change events here, so a scheduled target only records where it is scheduled.
class ReachabilityTarget {
public:
    using Callback = std::function<void(SCNetworkReachabilityFlags)>;

    /// SCNetworkReachabilityCreateWithAddress / ...WithName.
    static std::shared_ptr<ReachabilityTarget> createWithAddress(std::shared_ptr<ReachabilityFlagsProvider> provider,
                                                                 const sockaddr_in& address);
    static std::shared_ptr<ReachabilityTarget> createWithName(std::shared_ptr<ReachabilityFlagsProvider> provider,
                                                              std::string hostName);

    /// SCNetworkReachabilityGetFlags: empty when the read failed.
    std::optional<SCNetworkReachabilityFlags> getFlags() const;
    /// SCNetworkReachabilitySetCallback.
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    /// SCNetworkReachabilityScheduleWithRunLoop / UnscheduleFromRunLoop.
    bool scheduleWithRunLoop(RunLoop* runLoop);
    bool unscheduleFromRunLoop(RunLoop* runLoop);
    bool isScheduledOn(const RunLoop* runLoop) const;

    const std::optional<in_addr>& address() const { return address_; }
    const std::string& hostName() const { return hostName_; }

private:
    ReachabilityTarget() = default;
    std::shared_ptr<ReachabilityFlagsProvider> provider_;
    std::optional<in_addr> address_;
    std::string hostName_;
    Callback callback_;
    std::vector<const RunLoop*> scheduledOn_;
};

class Reachability;

class ReachabilityQuery {
public:
    /// init: an empty run-loop list; `owner` is the Reachability that stores the query.
    explicit ReachabilityQuery(std::weak_ptr<const Reachability> owner = {}) : owner_(std::move(owner)) {}
    ReachabilityQuery(const ReachabilityQuery&) = delete;
    ReachabilityQuery& operator=(const ReachabilityQuery&) = delete;

    bool isScheduledOnRunLoop(const RunLoop* runLoop) const;
    /// Schedules the target on `runLoop` only while the owner has change notifications
    /// enabled (never in this program).
    void scheduleOnRunLoop(RunLoop* runLoop);
    /// Sets the target's change callback (posting kNetworkReachabilityChangedNotification)
    /// and schedules it on `runLoop`; returns the run loop, or null for a null argument.
    RunLoop* startListeningForReachabilityChangesOnRunLoop(const std::shared_ptr<ReachabilityTarget>& target,
                                                            RunLoop* runLoop);

    const std::shared_ptr<ReachabilityTarget>& reachabilityRef() const { return reachabilityRef_; }
    void setReachabilityRef(std::shared_ptr<ReachabilityTarget> target) { reachabilityRef_ = std::move(target); }
    /// The run loops the target is scheduled on (not retained).
    const std::vector<RunLoop*>& runLoops() const { return runLoops_; }
    std::vector<RunLoop*>& runLoops() { return runLoops_; }
    const std::string& hostNameOrAddress() const { return hostNameOrAddress_; }
    void setHostNameOrAddress(std::string key) { hostNameOrAddress_ = std::move(key); }

private:
    std::weak_ptr<const Reachability> owner_;
    std::shared_ptr<ReachabilityTarget> reachabilityRef_;
    std::vector<RunLoop*> runLoops_;
    std::string hostNameOrAddress_;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
    struct Private {};

public:
    /// A Reachability reading its flags from `provider` (tests make their own this way).
    static std::shared_ptr<Reachability> create(std::shared_ptr<ReachabilityFlagsProvider> provider);
    /// The one instance of the program, over the Linux facts; never released.
    static Reachability& sharedReachability();

    Reachability(Private, std::shared_ptr<ReachabilityFlagsProvider> provider);
    /// dealloc: stops listening.
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    /// Reachable, and either no connection is required or the link is WWAN.
    static bool isReachableWithoutRequiringConnection(SCNetworkReachabilityFlags flags);
    bool isHostReachable(const std::optional<std::string>& host) const;
    /// The link-local network ("169.254.0.0"); stores the flags in `outFlags` when read.
    bool isAdHocWiFiNetworkAvailableFlags(SCNetworkReachabilityFlags* outFlags);
    /// The default route ("0.0.0.0"); stores the flags in `outFlags` when read.
    bool isNetworkAvailableFlags(SCNetworkReachabilityFlags* outFlags);
    void stopListeningForReachabilityChanges();
    std::shared_ptr<ReachabilityTarget> reachabilityRefForHostName(const std::optional<std::string>& host);
    std::shared_ptr<ReachabilityTarget> reachabilityRefForAddress(const std::optional<std::string>& address);
    ReachabilityStatus remoteHostStatus();
    ReachabilityStatus internetConnectionStatus();
    ReachabilityStatus localWiFiConnectionStatus();
    /// addressFromString:address: (dotted IPv4 text; inet_aton).
    static bool addressFromStringAddress(const std::optional<std::string>& text, sockaddr_in* address);

    bool networkStatusNotificationsEnabled() const { return networkStatusNotificationsEnabled_; }
    void setNetworkStatusNotificationsEnabled(bool enabled) { networkStatusNotificationsEnabled_ = enabled; }
    const std::optional<std::string>& hostName() const { return hostName_; }
    void setHostName(std::optional<std::string> host) { hostName_ = std::move(host); }
    const std::optional<std::string>& address() const { return address_; }
    void setAddress(std::optional<std::string> address) { address_ = std::move(address); }
    const std::map<std::string, std::shared_ptr<ReachabilityQuery>>& reachabilityQueries() const {
        return reachabilityQueries_;
    }

private:
    /// The stored query of `key`, made with a target for `address` when missing.
    bool isAvailable(const std::string& key, in_addr address, SCNetworkReachabilityFlags* outFlags);
    std::shared_ptr<ReachabilityQuery> makeQuery(const std::string& key, std::shared_ptr<ReachabilityTarget> target);

    const std::shared_ptr<ReachabilityFlagsProvider> provider_;
    bool networkStatusNotificationsEnabled_ = false;
    std::optional<std::string> hostName_;
    std::optional<std::string> address_;
    std::map<std::string, std::shared_ptr<ReachabilityQuery>> reachabilityQueries_;
};

}  // namespace zr::platform
