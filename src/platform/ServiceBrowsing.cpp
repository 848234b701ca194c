#include "platform/ServiceBrowsing.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/Check.h"
#include "platform/RunLoop.h"

namespace zr::platform {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string withDot(std::string s) {
    if (!s.empty() && s.back() != '.') s += '.';
    return s;
}

Data bytesOf(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Data(b, b + n);
}

}  // namespace

std::vector<Data> socketAddressesForHostPort(const std::string& host, int port) {
    std::vector<Data> out;
    if (host.empty() || port <= 0 || port > 65535) return out;
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        out.push_back(bytesOf(&v4, sizeof v4));
        return out;
    }
    // IPv6, possibly with a zone ("fe80::1%eth0").
    std::string address = host, zone;
    if (const auto pct = host.find('%'); pct != std::string::npos) {
        address = host.substr(0, pct);
        zone = host.substr(pct + 1);
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (!zone.empty()) v6.sin6_scope_id = ::if_nametoindex(zone.c_str());
        out.push_back(bytesOf(&v6, sizeof v6));
        return out;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6) out.push_back(bytesOf(a->ai_addr, a->ai_addrlen));
    }
    ::freeaddrinfo(list);
    return out;
}

// --- NetService ---

NetService::NetService(std::string domain, std::string type, std::string name,
                       std::shared_ptr<ServicePublisher> publisher)
    : domain_(std::move(domain)),
      type_(std::move(type)),
      name_(std::move(name)),
      publisher_(publisher ? std::move(publisher) : ServicePublisher::shared()) {}

std::shared_ptr<NetService> NetService::create(std::string domain, std::string type, std::string name,
                                               std::shared_ptr<ServicePublisher> publisher) {
    return std::shared_ptr<NetService>(
        new NetService(std::move(domain), std::move(type), std::move(name), std::move(publisher)));
}

bool NetService::isEqual(const NetService& other) const {
    return name_ == other.name_ && lower(withDot(type_)) == lower(withDot(other.type_)) &&
           lower(withDot(domain_.empty() ? "local." : domain_)) ==
               lower(withDot(other.domain_.empty() ? "local." : other.domain_));
}

void NetService::resolveWithTimeout(double timeout) {
    ZR_DCHECK_MAIN_THREAD();
    if (waiting_) return;
    active_ = true;
    waiting_ = true;
    const auto generation = ++generation_;
    std::weak_ptr<NetService> weak = weak_from_this();
    publisher_->resolve(
        name_, type_, domain_,
        [weak, generation](const std::optional<ResolvedService>& found) {
            if (auto self = weak.lock()) self->finish(generation, found);
        },
        DispatchQueue::main());
    RunLoop::main().performAfterDelay(
        Target(weak), "resolveTimeout", Object(static_cast<std::int64_t>(generation)), timeout, [weak, generation] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation || !self->waiting_) return;
            self->waiting_ = false;
            if (auto d = self->delegate())
                d->netServiceDidNotResolve(*self,
                                           Error::withDescription(kNetServicesErrorDomain, kNetServicesTimeoutError,
                                                                  "The service was not resolved in time."));
        });
}

void NetService::finish(std::uint64_t generation, const std::optional<ResolvedService>& found) {
    ZR_DCHECK_MAIN_THREAD();
    if (generation != generation_ || !waiting_) return;
    waiting_ = false;
    RunLoop::main().cancelPreviousPerformRequestsWithTarget(Target(weak_from_this()), "resolveTimeout");
    auto keep = shared_from_this();  // the delegate may drop its reference
    std::vector<Data> addresses;
    if (found) addresses = socketAddressesForHostPort(found->host, found->port);
    if (addresses.empty()) {
        if (auto d = delegate())
            d->netServiceDidNotResolve(*this, Error::withDescription(kNetServicesErrorDomain, kNetServicesNotFoundError,
                                                                     "The service could not be found."));
        return;
    }
    addresses_ = std::move(addresses);
    host_ = found->host;
    port_ = found->port;
    if (auto d = delegate()) d->netServiceDidResolveAddress(*this);
}

void NetService::stop() {
    ZR_DCHECK_MAIN_THREAD();
    if (!active_) return;
    active_ = false;
    waiting_ = false;
    ++generation_;
    RunLoop::main().cancelPreviousPerformRequestsWithTarget(Target(weak_from_this()), "resolveTimeout");
    auto keep = shared_from_this();
    if (auto d = delegate()) d->netServiceDidStop(*this);
}

// --- NetServiceBrowser ---

NetServiceBrowser::NetServiceBrowser(std::shared_ptr<ServicePublisher> publisher)
    : publisher_(publisher ? std::move(publisher) : ServicePublisher::shared()) {}

std::shared_ptr<NetServiceBrowser> NetServiceBrowser::create(std::shared_ptr<ServicePublisher> publisher) {
    return std::shared_ptr<NetServiceBrowser>(new NetServiceBrowser(std::move(publisher)));
}

NetServiceBrowser::~NetServiceBrowser() {
    if (browse_) browse_->stop();
}

void NetServiceBrowser::searchForServicesOfTypeInDomain(const std::string& type, const std::string& domain) {
    ZR_DCHECK_MAIN_THREAD();
    if (browse_) stop();
    const auto generation = ++generation_;
    if (auto d = delegate()) d->netServiceBrowserWillSearch(*this);
    std::weak_ptr<NetServiceBrowser> weak = weak_from_this();
    browse_ = publisher_->browseServices(
        type, domain,
        [weak, generation](const ServicePublisher::BrowseEvent& e) {
            auto self = weak.lock();
            if (!self) return;
            bool schedule = false;
            {
                std::lock_guard lock(self->mutex_);
                self->pending_.push_back({generation, e});
                schedule = !self->deliveryScheduled_;
                self->deliveryScheduled_ = true;
            }
            if (schedule)
                RunLoop::performOnMainThread(
                    [weak] {
                        if (auto s = weak.lock()) s->deliver();
                    },
                    false);
        },
        DispatchQueue::main());
}

void NetServiceBrowser::deliver() {
    ZR_DCHECK_MAIN_THREAD();
    std::deque<Pending> batch;
    {
        std::lock_guard lock(mutex_);
        deliveryScheduled_ = false;
        batch.swap(pending_);
    }
    std::erase_if(batch, [&](const Pending& p) { return p.generation != generation_ || !browse_; });
    auto keep = shared_from_this();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto d = delegate();
        if (!d || batch[i].generation != generation_) return;
        const auto& e = batch[i].event;
        const bool more = i + 1 < batch.size();
        auto service = NetService::create(e.domain, e.type, e.name, publisher_);
        if (e.added)
            d->netServiceBrowserDidFindServiceMoreComing(*this, service, more);
        else
            d->netServiceBrowserDidRemoveServiceMoreComing(*this, service, more);
    }
}

void NetServiceBrowser::stop() {
    ZR_DCHECK_MAIN_THREAD();
    if (!browse_) return;
    browse_->stop();
    browse_.reset();
    ++generation_;
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }
    auto keep = shared_from_this();
    if (auto d = delegate()) d->netServiceBrowserDidStopSearch(*this);
}

}  // namespace zr::platform
