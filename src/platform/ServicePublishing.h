// Publishing and browsing network services (the platform's Bonjour/NSNetService).
//
// A publisher announces a service (domain, type, name, port, TXT record), browses for the
// services of a type and resolves one to host and port. Two implementations: the
// process-wide one talks to the Avahi daemon over its client library and reports "not
// published" when no daemon runs; the in-process registry serves unit tests (every
// publisher made with the same registry sees the others' services).
//
// Callbacks run on the queue given to the operation (the global queue when none).
// Thread safety: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Dispatch.h"
#include "platform/Error.h"

namespace zr::platform {

using TXTRecord = std::map<std::string, std::string>;

struct ServiceDescription {
    std::string domain = "local.";
    std::string type;  // e.g. "_http._tcp."
    std::string name;  // "" = the device's (host) name
    std::uint16_t port = 0;
    TXTRecord txt;
};

/// One published service; destroying it (or stop) withdraws it.
class PublishedService {
public:
    virtual ~PublishedService() = default;
    /// The name the service is known by once published; nullopt before or on failure.
    virtual std::optional<std::string> name() const = 0;
    virtual bool isPublished() const = 0;
    virtual void setTXTRecord(const TXTRecord& txt) = 0;
    virtual void stop() = 0;
};

/// A running browse; destroying it (or stop) ends it.
class ServiceBrowse {
public:
    virtual ~ServiceBrowse() = default;
    virtual void stop() = 0;
};

struct ResolvedService {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    TXTRecord txt;
};

class ServicePublisher {
public:
    /// published: the service's name; failed: the error ("not published").
    using PublishCallback =
        std::function<void(const std::optional<std::string>& publishedName, const std::optional<Error>& error)>;
    /// A service of the browsed type appeared (true) or went away (false).
    using BrowseCallback = std::function<void(const std::string& name, bool added)>;
    using ResolveCallback = std::function<void(const std::optional<ResolvedService>& service)>;
    /// A browse result with the service's whole identity (type and domain as "local.", with
    /// the trailing dot).
    struct BrowseEvent {
        std::string name, type, domain;
        bool added = false;
    };
    using BrowseEventCallback = std::function<void(const BrowseEvent& event)>;

    virtual ~ServicePublisher() = default;
    virtual std::shared_ptr<PublishedService> publish(const ServiceDescription& service, PublishCallback done,
                                                      std::shared_ptr<DispatchQueue> queue = nullptr) = 0;
    virtual std::shared_ptr<ServiceBrowse> browse(const std::string& type, const std::string& domain,
                                                  BrowseCallback callback,
                                                  std::shared_ptr<DispatchQueue> queue = nullptr) = 0;
    /// As `browse`, reporting each service's type and domain too. The default reports the
    /// browsed type and domain ("local." for the default domains).
    virtual std::shared_ptr<ServiceBrowse> browseServices(const std::string& type, const std::string& domain,
                                                          BrowseEventCallback callback,
                                                          std::shared_ptr<DispatchQueue> queue = nullptr);
    virtual void resolve(const std::string& name, const std::string& type, const std::string& domain,
                         ResolveCallback callback, std::shared_ptr<DispatchQueue> queue = nullptr) = 0;

    /// The process-wide publisher (Avahi); tests may replace it.
    static std::shared_ptr<ServicePublisher> shared();
    static void setShared(std::shared_ptr<ServicePublisher> publisher);
    /// A publisher over the Avahi daemon.
    static std::shared_ptr<ServicePublisher> avahi();
    /// A new in-process registry: services published through it are seen only by it.
    static std::shared_ptr<ServicePublisher> inProcess(std::string hostName = "localhost");

    static constexpr const char* kErrorDomain = "ServicePublishingErrorDomain";
};

}  // namespace zr::platform
