// Finding and resolving network services (the platform's NSNetServiceBrowser and
// NSNetService), over a ServicePublisher (Avahi in the program, the in-process registry in
// unit tests).
//
// A browser searches one type in one domain ("" = the default domains) and tells its
// delegate of each service found or lost. Reports that reach the main run loop in the same
// pass are handed over in one batch on the next pass: every report but the last of the batch
// says `moreComing`, so a screen updates its table once per batch. A service resolves to its socket addresses (sockaddr
// bytes, port included) with a timeout; `stop` ends a resolve and reports `netServiceDidStop`.
//
// Main thread only: every operation is called, and every delegate call arrives, on the main
// run loop. Delegates are held weakly.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/ServicePublishing.h"
#include "platform/Value.h"

namespace zr::platform {

class NetService;
class NetServiceBrowser;

/// NSNetServices error codes (the error's code; domain kNetServicesErrorDomain).
inline constexpr const char* kNetServicesErrorDomain = "NSNetServicesErrorDomain";
inline constexpr long kNetServicesNotFoundError = -72008;
inline constexpr long kNetServicesTimeoutError = -72007;

class NetServiceDelegate {
public:
    virtual ~NetServiceDelegate() = default;
    virtual void netServiceDidResolveAddress(NetService& service) { (void)service; }
    virtual void netServiceDidNotResolve(NetService& service, const Error& error) { (void)service, (void)error; }
    virtual void netServiceDidStop(NetService& service) { (void)service; }
};

class NetService : public std::enable_shared_from_this<NetService> {
public:
    /// A service known by its identity (-initWithDomain:type:name:); resolving goes through
    /// `publisher` (the shared one when null).
    static std::shared_ptr<NetService> create(std::string domain, std::string type, std::string name,
                                              std::shared_ptr<ServicePublisher> publisher = nullptr);

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    const std::string& domain() const { return domain_; }
    /// The resolved socket addresses (sockaddr_in / sockaddr_in6 bytes); empty before.
    const std::vector<Data>& addresses() const { return addresses_; }
    /// The resolved host (address text) and port; empty / 0 before.
    const std::string& hostName() const { return host_; }
    int port() const { return port_; }

    std::shared_ptr<NetServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NetServiceDelegate> delegate) { delegate_ = std::move(delegate); }

    /// Starts resolving; the delegate hears `netServiceDidResolveAddress` or, after `timeout`
    /// seconds (on the installed clock) or when the service cannot be found,
    /// `netServiceDidNotResolve`. A resolve already running is left as it is.
    void resolveWithTimeout(double timeout);
    /// Ends a running resolve (also one that has delivered or failed): the delegate hears
    /// `netServiceDidStop`. Nothing when none was started.
    void stop();
    bool isResolving() const { return active_; }

    /// Same name, type and domain (names compared exactly, type and domain without case).
    bool isEqual(const NetService& other) const;

private:
    NetService(std::string domain, std::string type, std::string name, std::shared_ptr<ServicePublisher> publisher);
    void finish(std::uint64_t generation, const std::optional<ResolvedService>& found);

    std::string domain_, type_, name_;
    std::shared_ptr<ServicePublisher> publisher_;
    std::weak_ptr<NetServiceDelegate> delegate_;
    std::vector<Data> addresses_;
    std::string host_;
    int port_ = 0;
    bool active_ = false;           // resolving, or delivered and not yet stopped
    bool waiting_ = false;          // a result is still expected
    std::uint64_t generation_ = 0;  // results of earlier resolves are ignored
};

class NetServiceBrowserDelegate {
public:
    virtual ~NetServiceBrowserDelegate() = default;
    virtual void netServiceBrowserWillSearch(NetServiceBrowser& browser) { (void)browser; }
    virtual void netServiceBrowserDidStopSearch(NetServiceBrowser& browser) { (void)browser; }
    virtual void netServiceBrowserDidNotSearch(NetServiceBrowser& browser, const Error& error) {
        (void)browser, (void)error;
    }
    virtual void netServiceBrowserDidFindServiceMoreComing(NetServiceBrowser& browser,
                                                           const std::shared_ptr<NetService>& service,
                                                           bool moreComing) {
        (void)browser, (void)service, (void)moreComing;
    }
    virtual void netServiceBrowserDidRemoveServiceMoreComing(NetServiceBrowser& browser,
                                                             const std::shared_ptr<NetService>& service,
                                                             bool moreComing) {
        (void)browser, (void)service, (void)moreComing;
    }
};

class NetServiceBrowser : public std::enable_shared_from_this<NetServiceBrowser> {
public:
    static std::shared_ptr<NetServiceBrowser> create(std::shared_ptr<ServicePublisher> publisher = nullptr);
    ~NetServiceBrowser();

    std::shared_ptr<NetServiceBrowserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NetServiceBrowserDelegate> delegate) { delegate_ = std::move(delegate); }

    /// Starts searching (a running search is stopped first); the delegate hears
    /// `netServiceBrowserWillSearch` at once, then the found and removed services.
    void searchForServicesOfTypeInDomain(const std::string& type, const std::string& domain);
    /// Stops searching; reports still queued are dropped; the delegate hears
    /// `netServiceBrowserDidStopSearch`. Nothing when not searching.
    void stop();
    bool isSearching() const { return browse_ != nullptr; }

private:
    explicit NetServiceBrowser(std::shared_ptr<ServicePublisher> publisher);
    struct Pending {
        std::uint64_t generation;
        ServicePublisher::BrowseEvent event;
    };
    void deliver();

    std::shared_ptr<ServicePublisher> publisher_;
    std::weak_ptr<NetServiceBrowserDelegate> delegate_;
    std::shared_ptr<ServiceBrowse> browse_;
    std::uint64_t generation_ = 0;
    std::mutex mutex_;  // guards pending_ (reports come from the publisher's queue)
    std::deque<Pending> pending_;
    bool deliveryScheduled_ = false;  // guarded by mutex_
};

/// The socket address of a numeric host ("192.0.2.1", "fe80::1%lo") and port, as sockaddr
/// bytes; a host name is looked up (blocking). Empty when it cannot be made.
std::vector<Data> socketAddressesForHostPort(const std::string& host, int port);

}  // namespace zr::platform
