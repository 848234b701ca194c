/*
 * Turns the machine's network interfaces and IPv4 routes into reachability flags, and those flags
 * into status answers. A status call looks up a stored query by its text key, or makes one, and
 * asks the query's target for flags; the target passes the request to the provider, which reads
 * the network facts anew. Queries and targets are kept between calls, but flags are not cached. An
 * empty optional means the facts could not be read, while flags of 0 mean they were read and
 * nothing is reachable; the status calls report both as none.
 */
#include "platform/Reachability.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace zr::platform {

namespace {

// Each text serves twice: as the key of the stored query and, through addressOf(), as the address
// the provider recognises as a special case.
constexpr const char* kDefaultRouteKey = "0.0.0.0";
constexpr const char* kLinkLocalKey = "169.254.0.0";

/// A programming error the phone's assertion handler reported; the operation goes on with
/// its failure result.
void reportAssertion(const std::string& message) { std::fprintf(stderr, "Reachability: %s\n", message.c_str()); }

// The family must be set, because createWithAddress() refuses anything but AF_INET.
sockaddr_in socketAddress(in_addr address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr = address;
    return out;
}

// The result of inet_aton is not checked, so this is meant for constant texts known to parse;
// caller-supplied text goes through addressFromStringAddress().
in_addr addressOf(const char* dotted) {
    in_addr a{};
    inet_aton(dotted, &a);
    return a;
}

}  // namespace

// --- the flag provider over the Linux facts ----------------------------------------------

std::shared_ptr<NetworkFacts> NetworkReachabilityFlags::facts() const {
    return facts_ ? facts_ : NetworkFacts::shared();
}

// The special addresses are tested before the general route search, so the order of the branches
// decides which rule an address gets.
std::optional<SCNetworkReachabilityFlags> NetworkReachabilityFlags::flagsForAddress(in_addr address) const {
    const auto facts = this->facts();
    // Host byte order lets the address be compared with numeric constants and puts the first octet
    // in the top eight bits.
    const std::uint32_t host = ntohl(address.s_addr);
    // Only this exact address asks about interfaces; another address inside the link-local network
    // is judged by the routes below.
    if (host == 0xA9FE0000u) {  // 169.254.0.0: is there a local link?
        auto interfaces = facts->interfaces();
        if (!interfaces) return std::nullopt;
        for (const InterfaceAddress& entry : *interfaces) {
            const bool up = (entry.flags & IFF_UP) && (entry.flags & IFF_RUNNING);
            if (up && !(entry.flags & IFF_LOOPBACK) && entry.family == AF_INET && entry.address)
                return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect;
        }
        // A successful answer of "not reachable", unlike the empty result above for a failed read.
        return 0;
    }
    // Loopback is answered before the routes are read, so it succeeds even when they cannot be.
    if ((host >> 24) == 127) return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect;
    auto routes = facts->routes();
    if (!routes) return std::nullopt;
    // Points into the list held by `routes`, which must stay alive and unchanged until the flags
    // are built.
    const Ipv4Route* best = nullptr;
    for (const Ipv4Route& route : *routes) {
        if (!(route.flags & RTF_UP)) continue;
        if (host == 0) {  // the default route itself
            if (route.destination.s_addr == 0 && route.mask.s_addr == 0) return kSCNetworkReachabilityFlagsReachable;
            continue;
        }
        // Both sides stay in network byte order, which is fine for a bitwise comparison. A zero
        // mask matches every address, so the default route takes part as the last resort.
        if ((address.s_addr & route.mask.s_addr) != (route.destination.s_addr & route.mask.s_addr)) continue;
        // A larger mask is a longer prefix: /24 (0xFFFFFF00) beats /16 (0xFFFF0000). The strict
        // comparison keeps the first of two equal routes.
        if (!best || ntohl(route.mask.s_addr) > ntohl(best->mask.s_addr)) best = &route;
    }
    if (!best) return 0;
    SCNetworkReachabilityFlags flags = kSCNetworkReachabilityFlagsReachable;
    if (!(best->flags & RTF_GATEWAY)) flags |= kSCNetworkReachabilityFlagsIsDirect;
    return flags;
}

std::optional<SCNetworkReachabilityFlags> NetworkReachabilityFlags::flagsForName(const std::string& hostName) const {
    if (auto address = parseDottedQuad(hostName)) return flagsForAddress(*address);
    // The zero address selects the default-route rule, so even a name that does not exist counts
    // as reachable while that route is up.
    return flagsForAddress(in_addr{});
}

// --- targets ----------------------------------------------------------------------------

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithAddress(
    std::shared_ptr<ReachabilityFlagsProvider> provider, const sockaddr_in& address) {
    if (!provider || address.sin_family != AF_INET) return nullptr;
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<ReachabilityTarget> target(new ReachabilityTarget);
    target->provider_ = std::move(provider);
    target->address_ = address.sin_addr;
    return target;
}

std::shared_ptr<ReachabilityTarget> ReachabilityTarget::createWithName(std::shared_ptr<ReachabilityFlagsProvider> provider,
                                                                       std::string hostName) {
    if (!provider || hostName.empty()) return nullptr;
    std::shared_ptr<ReachabilityTarget> target(new ReachabilityTarget);
    target->provider_ = std::move(provider);
    target->hostName_ = std::move(hostName);
    return target;
}

// Whether address_ is set tells the two kinds of target apart. provider_ needs no check because
// both factories refuse a null one.
std::optional<SCNetworkReachabilityFlags> ReachabilityTarget::getFlags() const {
    return address_ ? provider_->flagsForAddress(*address_) : provider_->flagsForName(hostName_);
}

// A run loop is recorded once however often it is scheduled, so a single unschedule removes it.
// Scheduling again still returns true.
bool ReachabilityTarget::scheduleWithRunLoop(RunLoop* runLoop) {
    if (!runLoop) return false;
    if (!isScheduledOn(runLoop)) scheduledOn_.push_back(runLoop);
    return true;
}

bool ReachabilityTarget::unscheduleFromRunLoop(RunLoop* runLoop) {
    auto it = std::find(scheduledOn_.begin(), scheduledOn_.end(), runLoop);
    if (it == scheduledOn_.end()) return false;
    scheduledOn_.erase(it);
    return true;
}

bool ReachabilityTarget::isScheduledOn(const RunLoop* runLoop) const {
    return std::find(scheduledOn_.begin(), scheduledOn_.end(), runLoop) != scheduledOn_.end();
}

// --- queries ----------------------------------------------------------------------------

bool ReachabilityQuery::isScheduledOnRunLoop(const RunLoop* runLoop) const {
    return std::find(runLoops_.begin(), runLoops_.end(), runLoop) != runLoops_.end();
}

void ReachabilityQuery::scheduleOnRunLoop(RunLoop* runLoop) {
    // The owner stores this query, so a strong pointer back would keep both alive for ever. Once
    // the owner is gone, nothing is scheduled.
    auto owner = owner_.lock();
    if (!owner || !owner->networkStatusNotificationsEnabled() || !runLoop) return;
    if (isScheduledOnRunLoop(runLoop)) return;
    // Without a target this yields null and the run loop is not recorded, so a later call can try
    // again.
    if (RunLoop* scheduled = startListeningForReachabilityChangesOnRunLoop(reachabilityRef_, runLoop))
        runLoops_.push_back(scheduled);
}

RunLoop* ReachabilityQuery::startListeningForReachabilityChangesOnRunLoop(
    const std::shared_ptr<ReachabilityTarget>& target, RunLoop* runLoop) {
    if (!target || !runLoop) return nullptr;
    // The callback captures nothing, so it does not depend on this query staying alive.
    target->setCallback([](SCNetworkReachabilityFlags) {
        NotificationCenter::defaultCenter().postNotificationName(kNetworkReachabilityChangedNotification);
    });
    target->scheduleWithRunLoop(runLoop);
    return runLoop;
}

// --- Reachability -----------------------------------------------------------------------

std::shared_ptr<Reachability> Reachability::create(std::shared_ptr<ReachabilityFlagsProvider> provider) {
    // Shared ownership is required: makeQuery() gives each query a weak_from_this(), and an empty
    // one would stop the query from ever scheduling.
    return std::make_shared<Reachability>(Private{}, std::move(provider));
}

Reachability& Reachability::sharedReachability() {
    // Made on first use and kept for the whole run.
    static const std::shared_ptr<Reachability>* shared =
        new std::shared_ptr<Reachability>(create(std::make_shared<NetworkReachabilityFlags>()));
    return **shared;
}

Reachability::Reachability(Private, std::shared_ptr<ReachabilityFlagsProvider> provider)
    : provider_(std::move(provider)) {}

Reachability::~Reachability() { stopListeningForReachabilityChanges(); }

// Reachable with ConnectionRequired (0x6) gives false; adding IsWWAN (0x40006) gives true.
bool Reachability::isReachableWithoutRequiringConnection(SCNetworkReachabilityFlags flags) {
    const bool reachable = flags & kSCNetworkReachabilityFlagsReachable;
    const bool noConnectionRequired = !(flags & kSCNetworkReachabilityFlagsConnectionRequired);
    const bool isWWAN = flags & kSCNetworkReachabilityFlagsIsWWAN;
    return reachable && (noConnectionRequired || isWWAN);
}

bool Reachability::isHostReachable(const std::optional<std::string>& host) const {
    if (!host || host->empty()) return false;
    // This target is used once and not stored, which keeps the method const and leaves the queries
    // untouched.
    auto target = ReachabilityTarget::createWithName(provider_, *host);
    if (!target) return false;
    auto flags = target->getFlags();
    return flags && isReachableWithoutRequiringConnection(*flags);
}

std::shared_ptr<ReachabilityQuery> Reachability::makeQuery(const std::string& key,
                                                           std::shared_ptr<ReachabilityTarget> target) {
    auto query = std::make_shared<ReachabilityQuery>(weak_from_this());
    query->setHostNameOrAddress(key);
    query->setReachabilityRef(std::move(target));
    // Replaces any query already stored under the key. The target may be null; isAvailable() then
    // makes a new query on its next call.
    reachabilityQueries_[key] = query;
    return query;
}

bool Reachability::isAvailable(const std::string& key, in_addr address, SCNetworkReachabilityFlags* outFlags) {
    auto found = reachabilityQueries_.find(key);
    std::shared_ptr<ReachabilityQuery> query = found == reachabilityQueries_.end() ? nullptr : found->second;
    if (!query || !query->reachabilityRef())
        query = makeQuery(key, ReachabilityTarget::createWithAddress(provider_, socketAddress(address)));
    query->scheduleOnRunLoop(&RunLoop::current());
    if (!query->reachabilityRef()) return false;
    auto flags = query->reachabilityRef()->getFlags();
    if (!flags) return false;
    // Written before the verdict, so a caller can receive flags along with false. After a failed
    // read `outFlags` is untouched, which is why the status methods start theirs at 0.
    if (outFlags) *outFlags = *flags;
    return isReachableWithoutRequiringConnection(*flags);
}

bool Reachability::isAdHocWiFiNetworkAvailableFlags(SCNetworkReachabilityFlags* outFlags) {
    return isAvailable(kLinkLocalKey, addressOf(kLinkLocalKey), outFlags);
}

bool Reachability::isNetworkAvailableFlags(SCNetworkReachabilityFlags* outFlags) {
    return isAvailable(kDefaultRouteKey, addressOf(kDefaultRouteKey), outFlags);
}

void Reachability::stopListeningForReachabilityChanges() {
    for (auto& [key, query] : reachabilityQueries_) {
        if (!query) continue;
        // Unscheduling edits the target's own list, not the one being walked. Clearing this list
        // afterwards lets the query be scheduled again; the query and its target stay stored.
        for (RunLoop* runLoop : query->runLoops())
            if (query->reachabilityRef()) query->reachabilityRef()->unscheduleFromRunLoop(runLoop);
        query->runLoops().clear();
    }
}

std::shared_ptr<ReachabilityTarget> Reachability::reachabilityRefForHostName(const std::optional<std::string>& host) {
    if (!host || host->empty()) return nullptr;
    auto found = reachabilityQueries_.find(*host);
    // A stored target is returned as it is, without being scheduled on the current run loop. Host
    // names and address texts share this map.
    if (found != reachabilityQueries_.end() && found->second && found->second->reachabilityRef())
        return found->second->reachabilityRef();
    auto target = ReachabilityTarget::createWithName(provider_, *host);
    if (!target) {
        reportAssertion("Failed to create SCNetworkReachabilityRef for host: " + *host);
        return nullptr;
    }
    makeQuery(*host, target)->scheduleOnRunLoop(&RunLoop::current());
    return target;
}

std::shared_ptr<ReachabilityTarget> Reachability::reachabilityRefForAddress(const std::optional<std::string>& address) {
    if (!address || address->empty()) return nullptr;
    auto found = reachabilityQueries_.find(*address);
    if (found != reachabilityQueries_.end() && found->second && found->second->reachabilityRef())
        return found->second->reachabilityRef();
    sockaddr_in socketAddress{};
    if (!addressFromStringAddress(address, &socketAddress)) {
        reportAssertion("Failed to convert an IP address string to a sockaddr_in: " + *address);
        return nullptr;
    }
    auto target = ReachabilityTarget::createWithAddress(provider_, socketAddress);
    if (!target) {
        reportAssertion("Failed to create SCNetworkReachabilityRef for address: " + *address);
        return nullptr;
    }
    makeQuery(*address, target)->scheduleOnRunLoop(&RunLoop::current());
    return target;
}

ReachabilityStatus Reachability::remoteHostStatus() {
    std::shared_ptr<ReachabilityTarget> target;
    // A host name takes precedence; the address is used only when no host name is set.
    if (hostName_)
        target = reachabilityRefForHostName(hostName_);
    else if (address_)
        target = reachabilityRefForAddress(address_);
    else {
        reportAssertion("No hostName or address specified. Cannot determine reachability.");
        return ReachabilityStatusNone;
    }
    if (!target) return ReachabilityStatusNone;
    auto flags = target->getFlags();
    if (!flags || !isReachableWithoutRequiringConnection(*flags)) return ReachabilityStatusNone;
    return (*flags & kSCNetworkReachabilityFlagsTransientConnection) ? ReachabilityStatusCarrier
                                                                      : ReachabilityStatusWiFi;
}

ReachabilityStatus Reachability::internetConnectionStatus() {
    SCNetworkReachabilityFlags flags = 0;
    if (!isNetworkAvailableFlags(&flags)) return ReachabilityStatusNone;
    // A direct link as the default route is an ad-hoc network: no Internet behind it.
    if (flags & kSCNetworkReachabilityFlagsIsDirect) return ReachabilityStatusNone;
    return (flags & kSCNetworkReachabilityFlagsTransientConnection) ? ReachabilityStatusCarrier
                                                                     : ReachabilityStatusWiFi;
}

ReachabilityStatus Reachability::localWiFiConnectionStatus() {
    SCNetworkReachabilityFlags flags = 0;
    if (isAdHocWiFiNetworkAvailableFlags(&flags) && (flags & kSCNetworkReachabilityFlagsIsDirect))
        return ReachabilityStatusWiFi;
    return ReachabilityStatusNone;
}

bool Reachability::addressFromStringAddress(const std::optional<std::string>& text, sockaddr_in* address) {
    if (!text || text->empty() || !address) return false;
    // Cleared before parsing, so text that fails below leaves an AF_INET address of zero, while a
    // missing or empty text leaves the caller's structure unchanged.
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    // inet_aton stops at a NUL; text with one inside is not an address.
    if (text->find('\0') != std::string::npos) return false;
    return inet_aton(text->c_str(), &address->sin_addr) != 0;
}

}  // namespace zr::platform
