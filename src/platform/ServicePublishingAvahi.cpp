// The process-wide service publisher over the Avahi daemon. The client runs on Avahi's own
// threaded poll (the one long-lived thread on which every service object is touched); our
// calls take the poll's lock, and results are handed to the caller's queue. Without a
// running daemon every publish reports "not published" and the program carries on.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>

#include "platform/ServicePublishing.h"

namespace zr::platform {

namespace {

std::shared_ptr<DispatchQueue> queueOrGlobal(std::shared_ptr<DispatchQueue> queue) {
    return queue ? std::move(queue) : DispatchQueue::global();
}

// Avahi names types and domains without the trailing dot.
std::string withoutTrailingDot(std::string s) {
    // Just one dot is removed, so "local." becomes "local". An empty domain stays empty, and the
    // callers pass it to Avahi as null, meaning the default domain.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The caller frees the list with avahi_string_list_free. An empty record gives null, which Avahi
// takes as an empty list.
AvahiStringList* txtList(const TXTRecord& txt) {
    AvahiStringList* list = nullptr;
    for (const auto& [k, v] : txt) list = avahi_string_list_add_pair(list, k.c_str(), v.c_str());
    return list;
}

Error notPublished(const std::string& why) {
    return Error::withDescription(ServicePublisher::kErrorDomain, -72000, "not published: " + why);
}

class AvahiPublisher;

// State shared by a Service and its entry group's callback. The group knows it as a raw pointer
// only, so the Service must hold its reference until the group has been freed.
struct GroupContext {
    std::mutex mutex;
    std::optional<std::string> name;  // set once established
    bool reported = false;
    ServicePublisher::PublishCallback done;
    std::shared_ptr<DispatchQueue> queue;

    // Passes the outcome to the publish callback once: the first report wins, and a later one can
    // still update the name but is not passed on. The callback is copied under the lock and queued
    // outside it.
    void report(const std::optional<std::string>& published, const std::optional<Error>& error) {
        ServicePublisher::PublishCallback callback;
        {
            std::lock_guard lock(mutex);
            if (published) name = published;
            if (reported) return;
            reported = true;
            callback = done;
        }
        if (callback) queue->async([callback, published, error] { callback(published, error); });
    }
};

// Groups, browsers and resolvers are made from one client, served by one poll thread. Each Service
// and Browse holds a shared reference to the publisher, so the poll whose lock they need outlives
// them. The publisher must itself be owned by a shared_ptr, or shared_from_this throws.
class AvahiPublisher : public ServicePublisher, public std::enable_shared_from_this<AvahiPublisher> {
public:
    ~AvahiPublisher() override {
        // Without a poll there is no client either, as ensureClient makes the poll first.
        if (!poll_) return;
        // The client goes under the poll's lock, as every other client call does, so the
        // bus library's locks are always taken inside the poll's.
        avahi_threaded_poll_lock(poll_);
        if (client_) avahi_client_free(client_);
        avahi_threaded_poll_unlock(poll_);
        // Stopping waits for the poll thread to end, and that thread needs the lock to leave its
        // loop, so the unlock has to come first.
        avahi_threaded_poll_stop(poll_);
        avahi_threaded_poll_free(poll_);
    }

    // Starts the poll thread and the client once; false (with the reason) without a daemon.
    bool ensureClient(std::string* why) {
        // Keeps two first callers from each making a poll. It is taken before the poll's lock, so
        // ensureClient must not be called with that lock held.
        std::lock_guard lock(setupMutex_);
        if (!poll_) {
            poll_ = avahi_threaded_poll_new();
            if (!poll_) {
                *why = "no poll";
                return false;
            }
            if (avahi_threaded_poll_start(poll_) < 0) {
                // Clearing poll_ afterwards lets the next call try again from the start.
                avahi_threaded_poll_free(poll_);
                poll_ = nullptr;
                *why = "no poll thread";
                return false;
            }
        }
        avahi_threaded_poll_lock(poll_);
        if (client_ && avahi_client_get_state(client_) == AVAHI_CLIENT_FAILURE) {
            avahi_client_free(client_);
            client_ = nullptr;
        }
        if (!client_) {
            int error = 0;
            // With no flags set, creation fails when the daemon is not running, and the error code
            // gives the reason. client_ then stays null and the next operation tries again.
            client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), nullptr, nullptr, &error);
            if (!client_) *why = avahi_strerror(error);
        }
        const bool ok = client_ != nullptr;
        avahi_threaded_poll_unlock(poll_);
        return ok;
    }

    // Handle to one entry group. publish also returns it after a failure; group_ is then null, and
    // setTXTRecord and stop do nothing.
    class Service : public PublishedService {
    public:
        Service(std::shared_ptr<AvahiPublisher> owner, std::shared_ptr<GroupContext> context)
            : owner_(std::move(owner)), context_(std::move(context)) {}
        ~Service() override { stop(); }
        std::optional<std::string> name() const override {
            std::lock_guard lock(context_->mutex);
            return context_->name;
        }
        bool isPublished() const override { return name().has_value(); }
        void setTXTRecord(const TXTRecord& txt) override {
            if (!group_) return;
            avahi_threaded_poll_lock(owner_->poll_);
            // Tested again because a stop may have cleared group_ between the first test and
            // taking the lock.
            if (group_ && description_) {
                AvahiStringList* list = txtList(txt);
                // Replaces the whole TXT record of the live service. Avahi finds the service by
                // name and type, which is why publish stores both as they were registered.
                avahi_entry_group_update_service_txt_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                            AvahiPublishFlags(0), serviceName_.c_str(),
                                                            description_->type.c_str(), nullptr, list);
                avahi_string_list_free(list);
            }
            avahi_threaded_poll_unlock(owner_->poll_);
        }
        void stop() override {
            if (!group_) return;
            avahi_threaded_poll_lock(owner_->poll_);
            // Freeing the group withdraws the service. Under the poll's lock groupCallback cannot
            // be running, and it is not called for this group afterwards, so the context may then
            // go.
            avahi_entry_group_free(group_);
            group_ = nullptr;
            avahi_threaded_poll_unlock(owner_->poll_);
            std::lock_guard lock(context_->mutex);
            context_->name.reset();
        }

        std::shared_ptr<AvahiPublisher> owner_;
        std::shared_ptr<GroupContext> context_;
        AvahiEntryGroup* group_ = nullptr;
        std::optional<ServiceDescription> description_;
        std::string serviceName_;
    };

    // Runs on the poll thread with the poll's lock held. Other states, such as registering, are
    // passed over, and the publish callback goes on waiting.
    static void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
        auto* context = static_cast<GroupContext*>(userdata);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            std::string name;
            {
                std::lock_guard lock(context->mutex);
                name = context->name.value_or("");
            }
            context->report(name, std::nullopt);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            {
                std::lock_guard lock(context->mutex);
                // Cleared before the report is queued, so name() already gives nullopt when the
                // callback runs. No other name is tried.
                context->name.reset();
            }
            context->report(std::nullopt, notPublished("name collision"));
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            {
                std::lock_guard lock(context->mutex);
                context->name.reset();
            }
            context->report(std::nullopt, notPublished("group failure"));
        }
    }

    // Adds the service to a new entry group and commits it. Success is reported later by
    // groupCallback, while a failure on the way there is reported from here; the handle is
    // returned in both cases.
    std::shared_ptr<PublishedService> publish(const ServiceDescription& service, PublishCallback done,
                                              std::shared_ptr<DispatchQueue> queue) override {
        auto context = std::make_shared<GroupContext>();
        context->done = std::move(done);
        context->queue = queueOrGlobal(std::move(queue));
        auto result = std::make_shared<Service>(shared_from_this(), context);
        std::string why;
        if (!ensureClient(&why)) {
            context->report(std::nullopt, notPublished(why));
            return result;
        }
        ServiceDescription d = service;
        d.type = withoutTrailingDot(d.type);
        d.domain = withoutTrailingDot(d.domain);
        avahi_threaded_poll_lock(poll_);
        // Avahi's host name is used for an empty name. The client owns that string, so it is
        // copied while the lock is held.
        std::string name = d.name.empty() ? std::string(avahi_client_get_host_name(client_)) : d.name;
        AvahiEntryGroup* group = avahi_entry_group_new(client_, groupCallback, context.get());
        int rc = group ? 0 : avahi_client_errno(client_);
        if (group) {
            {
                std::lock_guard lock(context->mutex);
                // Must be set before the commit, because groupCallback reads the name from here
                // when the group is established.
                context->name = name;  // reported once established
            }
            AvahiStringList* list = txtList(d.txt);
            rc = avahi_entry_group_add_service_strlst(
                group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(), d.type.c_str(),
                d.domain.empty() ? nullptr : d.domain.c_str(), nullptr, d.port, list);
            avahi_string_list_free(list);
            // Nothing is announced before the commit. A failed add skips it, so rc keeps the error
            // of the add.
            if (rc >= 0) rc = avahi_entry_group_commit(group);
        }
        if (rc < 0) {
            // After a failed add or commit the group is of no use. With group_ null the handle
            // behaves as an unpublished service.
            if (group) avahi_entry_group_free(group);
            group = nullptr;
            std::lock_guard lock(context->mutex);
            context->name.reset();
        }
        result->group_ = group;
        result->description_ = d;
        result->serviceName_ = name;
        avahi_threaded_poll_unlock(poll_);
        if (rc < 0) context->report(std::nullopt, notPublished(avahi_strerror(rc)));
        return result;
    }

    // browse fills callback and browseServices fills eventCallback; browseCallback tests the
    // latter to tell which form to report.
    struct BrowseContext {
        BrowseCallback callback;            // name and added only
        BrowseEventCallback eventCallback;  // or the whole identity
        std::shared_ptr<DispatchQueue> queue;
        std::map<std::string, int> seen;  // poll thread only: one entry per interface and protocol
    };

    // Owns the context that its browser points to. The destructor frees the browser before the
    // members go, so browseCallback cannot meet a destroyed context.
    class Browse : public ServiceBrowse {
    public:
        ~Browse() override { stop(); }
        void stop() override {
            if (!browser_) return;
            avahi_threaded_poll_lock(owner_->poll_);
            avahi_service_browser_free(browser_);
            browser_ = nullptr;
            avahi_threaded_poll_unlock(owner_->poll_);
        }
        std::shared_ptr<AvahiPublisher> owner_;
        std::unique_ptr<BrowseContext> context_;
        AvahiServiceBrowser* browser_ = nullptr;
    };

    static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                               const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                               void* userdata) {
        auto* context = static_cast<BrowseContext*>(userdata);
        // Events about the browse as a whole, such as the end of the first batch, carry no name
        // and are not reported.
        if (!name) return;
        const std::string n(name);
        auto withDot = [](const char* s) {
            std::string out = s ? s : "";
            if (!out.empty() && out.back() != '.') out += '.';
            return out;
        };
        ServicePublisher::BrowseEvent e{n, withDot(type), withDot(domain), false};
        // The line breaks keep the parts apart, so that "ab" with "c" and "a" with "bc" give
        // different keys.
        const std::string key = n + '\n' + e.type + '\n' + e.domain;
        bool report = false;
        if (event == AVAHI_BROWSER_NEW) {
            // Avahi reports a service once per interface and protocol, but the caller should hear
            // of it once. For a service seen over IPv4 and IPv6 the count goes 0 to 1, which is
            // reported, then 1 to 2, which is not. The removals take it from 2 to 1 in silence and
            // from 1 to 0 with a report.
            report = context->seen[key]++ == 0;
            e.added = true;
        } else if (event == AVAHI_BROWSER_REMOVE && context->seen.count(key)) {
            // Reached for known keys only, so the count cannot fall below zero. Erasing at zero
            // makes a returning service count as new.
            report = --context->seen[key] == 0;
            if (report) context->seen.erase(key);
        }
        if (!report) return;
        if (context->eventCallback) {
            auto callback = context->eventCallback;
            context->queue->async([callback, e] { callback(e); });
        } else {
            auto callback = context->callback;
            context->queue->async([callback, n, added = e.added] { callback(n, added); });
        }
    }

    std::shared_ptr<ServiceBrowse> startBrowse(const std::string& type, const std::string& domain,
                                               std::unique_ptr<BrowseContext> context) {
        auto result = std::make_shared<Browse>();
        result->owner_ = shared_from_this();
        result->context_ = std::move(context);
        std::string why;
        // Without a client the caller still gets a browse object, but one that reports nothing;
        // isolated from the publish path, there is no error callback to use.
        if (!ensureClient(&why)) return result;
        const std::string t = withoutTrailingDot(type), d = withoutTrailingDot(domain);
        avahi_threaded_poll_lock(poll_);
        // Events need the poll's lock, so none is handled before browser_ has been set.
        result->browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.c_str(),
                                                     d.empty() ? nullptr : d.c_str(), AvahiLookupFlags(0),
                                                     browseCallback, result->context_.get());
        avahi_threaded_poll_unlock(poll_);
        return result;
    }

    std::shared_ptr<ServiceBrowse> browse(const std::string& type, const std::string& domain, BrowseCallback callback,
                                          std::shared_ptr<DispatchQueue> queue) override {
        auto context = std::make_unique<BrowseContext>();
        context->callback = std::move(callback);
        context->queue = queueOrGlobal(std::move(queue));
        return startBrowse(type, domain, std::move(context));
    }

    std::shared_ptr<ServiceBrowse> browseServices(const std::string& type, const std::string& domain,
                                                  BrowseEventCallback callback,
                                                  std::shared_ptr<DispatchQueue> queue) override {
        auto context = std::make_unique<BrowseContext>();
        context->eventCallback = std::move(callback);
        context->queue = queueOrGlobal(std::move(queue));
        return startBrowse(type, domain, std::move(context));
    }

    struct ResolveContext {
        ResolveCallback callback;
        std::shared_ptr<DispatchQueue> queue;
    };

    // Runs on the poll thread and takes over the context that resolve released, which is deleted
    // on return. The resolver is freed at its first event, so this happens once for each resolver.
    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                const char* name, const char*, const char*, const char* hostName,
                                const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags, void* userdata) {
        std::unique_ptr<ResolveContext> context(static_cast<ResolveContext*>(userdata));
        std::optional<ResolvedService> found;
        if (event == AVAHI_RESOLVER_FOUND) {
            ResolvedService s;
            s.name = name ? name : "";
            char text[AVAHI_ADDRESS_STR_MAX] = {0};
            if (address) avahi_address_snprint(text, sizeof text, address);
            // The numeric address is preferred, as it needs no further look-up; the host name is
            // used when there is no address text.
            s.host = text[0] ? text : (hostName ? hostName : "");
            s.port = port;
            for (AvahiStringList* l = txt; l; l = avahi_string_list_get_next(l)) {
                char* key = nullptr;
                char* value = nullptr;
                // Zero means success. The call allocates key and value, so both are freed here. An
                // entry without "=" has a null value, which is stored as an empty string.
                if (avahi_string_list_get_pair(l, &key, &value, nullptr) == 0) {
                    s.txt[key] = value ? value : "";
                    avahi_free(key);
                    avahi_free(value);
                }
            }
            found = s;
        }
        // Left alive, the resolver could call again with a context that has been deleted.
        avahi_service_resolver_free(resolver);
        auto callback = context->callback;
        context->queue->async([callback, found] { callback(found); });
    }

    // Queues nullopt itself when no client or resolver can be made; otherwise the answer comes
    // from resolveCallback. No time limit is applied here.
    void resolve(const std::string& name, const std::string& type, const std::string& domain, ResolveCallback callback,
                 std::shared_ptr<DispatchQueue> queue) override {
        auto context = std::make_unique<ResolveContext>();
        context->callback = std::move(callback);
        context->queue = queueOrGlobal(std::move(queue));
        std::string why;
        if (!ensureClient(&why)) {
            auto cb = context->callback;
            context->queue->async([cb] { cb(std::nullopt); });
            return;
        }
        const std::string t = withoutTrailingDot(type), d = withoutTrailingDot(domain);
        avahi_threaded_poll_lock(poll_);
        auto* raw = context.get();
        if (avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), t.c_str(),
                                       d.empty() ? nullptr : d.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
                                       resolveCallback, raw)) {
            // Ownership passes only if the resolver was made. The poll's lock is still held, so
            // resolveCallback cannot delete the context before this release.
            context.release();  // the callback owns it now
        }
        avahi_threaded_poll_unlock(poll_);
        // A context still owned here means that no resolver exists to answer, so the failure is
        // queued now.
        if (context) {
            auto cb = context->callback;
            context->queue->async([cb] { cb(std::nullopt); });
        }
    }

private:
    std::mutex setupMutex_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;  // touched under the poll's lock
};

}  // namespace

// Neither the poll thread nor the client is made until the first publish, browse or resolve.
std::shared_ptr<ServicePublisher> ServicePublisher::avahi() { return std::make_shared<AvahiPublisher>(); }

}  // namespace zr::platform
