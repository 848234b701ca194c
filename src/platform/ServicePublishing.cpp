/*
 * Keeps published services and running browses in one mutex-guarded registry, so that publishing,
 * browsing and resolving work without a daemon, and holds the process-wide publisher that shared()
 * creates on first use. Publishing adds an entry under type, domain and name, then queues a report
 * for the matching browses; withdrawing removes the entry and reports in the same way. A new
 * browse first hears of the entries already present. Types and domains are brought to their dotted
 * form before they are stored or compared, and callbacks are queued after the registry's mutex is
 * released.
 */
#include "platform/ServicePublishing.h"

#include <mutex>
#include <vector>

namespace zr::platform {

namespace {

std::shared_ptr<DispatchQueue> orGlobal(std::shared_ptr<DispatchQueue> queue) {
    return queue ? std::move(queue) : DispatchQueue::global();
}

// "" (the default domains) is "local.", and types and domains are the same with or without
// their trailing dot, as for the daemon.
std::string normalDomain(const std::string& domain) {
    if (domain.empty()) return "local.";
    // "local" becomes "local." and "local." stays as it is, so both spellings give the same map
    // key.
    return domain.back() == '.' ? domain : domain + '.';
}
std::string normalType(const std::string& type) { return type.empty() || type.back() == '.' ? type : type + '.'; }

// Services and browses of one in-process registry.
class Registry : public std::enable_shared_from_this<Registry> {
public:
    explicit Registry(std::string host) : host_(std::move(host)) {}

    struct Browser {
        std::uint64_t id;
        std::string type, domain;
        ServicePublisher::BrowseCallback callback;
        std::shared_ptr<DispatchQueue> queue;
    };

    std::mutex mutex;
    // Keyed by type, domain and name, the first two in dotted form, so a name can exist once per
    // type and domain.
    std::map<std::tuple<std::string, std::string, std::string>, ResolvedService> services;
    std::vector<Browser> browsers;
    // Handed out under the mutex and not reused, so a late stop cannot remove another browse.
    std::uint64_t nextId = 1;
    const std::string host_;

    // Call this without holding the mutex, which is taken here and is not recursive. Type and
    // domain must already be in dotted form, since they are compared exactly.
    void announce(const std::string& type, const std::string& domain, const std::string& name, bool added) {
        // Matching browses are copied so that the list may change while the reports are queued. A
        // browse stopped after the copy still gets this report.
        std::vector<Browser> targets;
        {
            std::lock_guard lock(mutex);
            for (const auto& b : browsers)
                if (b.type == type && b.domain == domain) targets.push_back(b);
        }
        for (auto& b : targets) {
            auto callback = b.callback;
            b.queue->async([callback, name, added] { callback(name, added); });
        }
    }
};

class InProcessService : public PublishedService {
public:
    InProcessService(std::shared_ptr<Registry> registry, ServiceDescription d)
        : registry_(std::move(registry)), description_(std::move(d)) {
        description_.domain = normalDomain(description_.domain);
        description_.type = normalType(description_.type);
    }
    ~InProcessService() override { stop(); }

    // Returns false when the type, domain and name are already taken. name_ then stays empty, so a
    // later stop returns early and leaves the other service's entry alone.
    bool start() {
        std::string name = description_.name.empty() ? registry_->host_ : description_.name;
        {
            std::lock_guard lock(registry_->mutex);
            auto key = std::make_tuple(description_.type, description_.domain, name);
            if (registry_->services.count(key)) return false;
            registry_->services[key] = ResolvedService{name, registry_->host_, description_.port, description_.txt};
            // This is the one place that holds both mutexes, the registry's first. The other
            // methods release mutex_ before they take the registry's, so the two cannot deadlock.
            std::lock_guard own(mutex_);
            name_ = name;
        }
        registry_->announce(description_.type, description_.domain, name, true);
        return true;
    }
    std::optional<std::string> name() const override {
        std::lock_guard lock(mutex_);
        return name_;
    }
    bool isPublished() const override { return name().has_value(); }
    void setTXTRecord(const TXTRecord& txt) override {
        const auto n = name();
        if (!n) return;
        std::lock_guard lock(registry_->mutex);
        auto it = registry_->services.find(std::make_tuple(description_.type, description_.domain, *n));
        if (it != registry_->services.end()) it->second.txt = txt;
    }
    void stop() override {
        std::optional<std::string> n;
        {
            std::lock_guard lock(mutex_);
            // Taking the name out in one step lets just one of several stops, the destructor's
            // included, erase the entry and announce the loss.
            n.swap(name_);
        }
        if (!n) return;
        {
            std::lock_guard lock(registry_->mutex);
            registry_->services.erase(std::make_tuple(description_.type, description_.domain, *n));
        }
        registry_->announce(description_.type, description_.domain, *n, false);
    }

private:
    std::shared_ptr<Registry> registry_;
    ServiceDescription description_;
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
};

class InProcessBrowse : public ServiceBrowse {
public:
    InProcessBrowse(std::shared_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
    ~InProcessBrowse() override { stop(); }
    void stop() override {
        std::lock_guard lock(registry_->mutex);
        // A second stop finds no such id and changes nothing. Reports already queued hold their
        // own copy of the callback and still run.
        std::erase_if(registry_->browsers, [&](const Registry::Browser& b) { return b.id == id_; });
    }

private:
    std::shared_ptr<Registry> registry_;
    std::uint64_t id_;
};

class InProcessPublisher : public ServicePublisher {
public:
    explicit InProcessPublisher(std::string host) : registry_(std::make_shared<Registry>(std::move(host))) {}

    std::shared_ptr<PublishedService> publish(const ServiceDescription& service, PublishCallback done,
                                              std::shared_ptr<DispatchQueue> queue) override {
        auto published = std::make_shared<InProcessService>(registry_, service);
        // The service is returned even when its name was taken; its name() is then nullopt.
        const bool ok = published->start();
        const auto name = published->name();
        if (done)
            orGlobal(std::move(queue))->async([done, ok, name] {
                if (ok)
                    done(name, std::nullopt);
                else
                    done(std::nullopt, Error::withDescription(kErrorDomain, -72001, "The name is already in use"));
            });
        return published;
    }

    std::shared_ptr<ServiceBrowse> browse(const std::string& browsedType, const std::string& browsedDomain,
                                          BrowseCallback callback, std::shared_ptr<DispatchQueue> queue) override {
        queue = orGlobal(std::move(queue));
        const std::string type = normalType(browsedType), domain = normalDomain(browsedDomain);
        std::vector<std::string> existing;
        std::uint64_t id;
        {
            // Registering and listing under one lock leaves no gap: a service added earlier is in
            // the list, and one added later finds this browse when it is announced.
            std::lock_guard lock(registry_->mutex);
            id = registry_->nextId++;
            registry_->browsers.push_back({id, type, domain, callback, queue});
            for (const auto& [key, s] : registry_->services)
                if (std::get<0>(key) == type && std::get<1>(key) == domain) existing.push_back(s.name);
        }
        for (const auto& name : existing) queue->async([callback, name] { callback(name, true); });
        return std::make_shared<InProcessBrowse>(registry_, id);
    }

    void resolve(const std::string& name, const std::string& type, const std::string& domain, ResolveCallback callback,
                 std::shared_ptr<DispatchQueue> queue) override {
        std::optional<ResolvedService> found;
        {
            std::lock_guard lock(registry_->mutex);
            auto it = registry_->services.find(std::make_tuple(normalType(type), normalDomain(domain), name));
            // Copied because the entry may change or go once the lock is released. Without a match
            // the callback still runs, with nullopt.
            if (it != registry_->services.end()) found = it->second;
        }
        orGlobal(std::move(queue))->async([callback, found] { callback(found); });
    }

private:
    std::shared_ptr<Registry> registry_;
};

std::mutex sharedMutex;
std::shared_ptr<ServicePublisher> sharedPublisher;

}  // namespace

std::shared_ptr<ServiceBrowse> ServicePublisher::browseServices(const std::string& type, const std::string& domain,
                                                                BrowseEventCallback callback,
                                                                std::shared_ptr<DispatchQueue> queue) {
    auto withDot = [](std::string s) {
        if (!s.empty() && s.back() != '.') s += '.';
        return s;
    };
    const std::string t = withDot(type), d = domain.empty() ? "local." : withDot(domain);
    // The plain browse reports names only, so the wrapper adds the identity worked out above: a
    // browse for "_http._tcp" in "" reports "_http._tcp." and "local.".
    return browse(
        type, domain,
        [callback, t, d](const std::string& name, bool added) {
            callback({name, t, d, added});
        },
        std::move(queue));
}

std::shared_ptr<ServicePublisher> ServicePublisher::inProcess(std::string hostName) {
    return std::make_shared<InProcessPublisher>(std::move(hostName));
}

std::shared_ptr<ServicePublisher> ServicePublisher::shared() {
    std::lock_guard lock(sharedMutex);
    // A publisher set before the first call is kept, and no Avahi one is made. After
    // setShared(nullptr) the next call makes a new one.
    if (!sharedPublisher) sharedPublisher = avahi();
    return sharedPublisher;
}

void ServicePublisher::setShared(std::shared_ptr<ServicePublisher> publisher) {
    std::lock_guard lock(sharedMutex);
    sharedPublisher = std::move(publisher);
}

}  // namespace zr::platform
