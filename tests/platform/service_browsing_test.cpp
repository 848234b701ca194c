// Browsing and resolving over the in-process registry on the virtual clock: reports that
// arrive together come as one batch, stopping drops what is still queued, a resolve gives
// socket addresses or fails after its timeout, and stop reports and silences a resolve.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ServiceBrowsing.h"

namespace zr::platform {
namespace {

// Writes the callbacks of browsers and services into one log, so a test can compare both the
// events and their order with a list of strings. A trailing " more" stands for the moreComing
// flag, which marks a report that others of the same batch follow.
class Recorder : public NetServiceBrowserDelegate, public NetServiceDelegate {
public:
    std::vector<std::string> log;
    void netServiceBrowserWillSearch(NetServiceBrowser&) override { log.push_back("willSearch"); }
    void netServiceBrowserDidStopSearch(NetServiceBrowser&) override { log.push_back("didStop"); }
    void netServiceBrowserDidFindServiceMoreComing(NetServiceBrowser&, const std::shared_ptr<NetService>& s,
                                                   bool more) override {
        log.push_back("+" + s->name() + " " + s->type() + " " + s->domain() + (more ? " more" : ""));
    }
    void netServiceBrowserDidRemoveServiceMoreComing(NetServiceBrowser&, const std::shared_ptr<NetService>& s,
                                                     bool more) override {
        log.push_back("-" + s->name() + (more ? " more" : ""));
    }
    void netServiceDidResolveAddress(NetService& s) override {
        log.push_back("resolved " + s.hostName() + ":" + std::to_string(s.port()));
    }
    void netServiceDidNotResolve(NetService&, const Error& e) override {
        log.push_back("notResolved " + std::to_string(e.code));
    }
    void netServiceDidStop(NetService&) override { log.push_back("serviceStopped"); }
};

class ServiceBrowsingTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so work still queued on the main loop is
    // dropped while the clock, registry and recorder it may use are alive.
    ~ServiceBrowsingTest() override { RunLoop::main().removeAllForTesting(); }
    // Delivers what is queued. The condition never holds, so the loop runs for the full 0.05 s,
    // far too short to reach the 12 s timeout of a resolve.
    void drain() {
        RunLoop::main().runUntil([] { return false; }, 0.05);
    }

    // Declared first, so the virtual clock is in place before the registry and recorder are made
    // and goes away after them.
    ScopedVirtualClock clock;
    std::shared_ptr<ServicePublisher> registry = ServicePublisher::inProcess("127.0.0.1");
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ServiceBrowsingTest, ReportsArrivingTogetherFormOneBatch) {
    // Leaves the domain empty and the final dot off the type. The log below shows both filled in,
    // as "local." and "_rfb._tcp.", so A and B answer the same search.
    auto a = registry->publish({"", "_rfb._tcp", "A", 5900, {}}, nullptr);
    auto b = registry->publish({"local.", "_rfb._tcp.", "B", 5901, {}}, nullptr);
    auto browser = NetServiceBrowser::create(registry);
    browser->setDelegate(recorder);
    browser->searchForServicesOfTypeInDomain("_rfb._tcp.", "");
    drain();
    // Both services were there before the search began. A carries "more" because B follows it, and
    // B closes the batch without it.
    EXPECT_EQ(recorder->log,
              (std::vector<std::string>{"willSearch", "+A _rfb._tcp. local. more", "+B _rfb._tcp. local."}));
    recorder->log.clear();
    b->stop();
    drain();
    EXPECT_EQ(recorder->log, std::vector<std::string>{"-B"});
    recorder->log.clear();
    // The loop does not run between this publish and the stop, so the report of C is still waiting
    // when the search ends. After the drain only "didStop" may appear, with no "+C".
    auto c = registry->publish({"local.", "_rfb._tcp.", "C", 5902, {}}, nullptr);
    browser->stop();  // before the report was delivered
    drain();
    EXPECT_EQ(recorder->log, std::vector<std::string>{"didStop"});
}

TEST_F(ServiceBrowsingTest, ResolvesToSocketAddresses) {
    auto a = registry->publish({"local.", "_ZorvoRemote._tcp.", "Mac", 41660, {}}, nullptr);
    auto service = NetService::create("local.", "_ZorvoRemote._tcp.", "Mac", registry);
    service->setDelegate(recorder);
    service->resolveWithTimeout(12.0);
    drain();
    EXPECT_EQ(recorder->log, std::vector<std::string>{"resolved 127.0.0.1:41660"});
    ASSERT_EQ(service->addresses().size(), 1u);
    sockaddr_in sin{};
    // The size is checked before the copy, so memcpy reads exactly one sockaddr_in. Copying into a
    // local structure also avoids reading the raw bytes through a pointer that may not be aligned
    // for it.
    ASSERT_EQ(service->addresses()[0].size(), sizeof sin);
    std::memcpy(&sin, service->addresses()[0].data(), sizeof sin);
    EXPECT_EQ(sin.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sin.sin_port), 41660);
    // Port and address are stored in network byte order, while INADDR_LOOPBACK is a host order
    // constant, hence the conversion.
    EXPECT_EQ(ntohl(sin.sin_addr.s_addr), INADDR_LOOPBACK);
    service->stop();
    // No drain comes before this check: stop() reports to the delegate before it returns, even
    // when the resolve has already succeeded.
    EXPECT_EQ(recorder->log.back(), "serviceStopped");
}

TEST_F(ServiceBrowsingTest, UnknownServiceFailsAndASilentOneTimesOut) {
    auto missing = NetService::create("local.", "_rfb._tcp.", "Nobody", registry);
    missing->setDelegate(recorder);
    missing->resolveWithTimeout(12.0);
    drain();
    // The registry answers for a name it does not know, so the failure arrives within the short
    // drain and carries the not-found code, not the timeout one.
    EXPECT_EQ(recorder->log, std::vector<std::string>{"notResolved " + std::to_string(kNetServicesNotFoundError)});

    // A publisher that never calls back. Only the timeout kept by NetService itself can end a
    // resolve made through it.
    class Silent : public ServicePublisher {
    public:
        std::shared_ptr<PublishedService> publish(const ServiceDescription&, PublishCallback,
                                                  std::shared_ptr<DispatchQueue>) override {
            return nullptr;
        }
        std::shared_ptr<ServiceBrowse> browse(const std::string&, const std::string&, BrowseCallback,
                                              std::shared_ptr<DispatchQueue>) override {
            return nullptr;
        }
        void resolve(const std::string&, const std::string&, const std::string&, ResolveCallback,
                     std::shared_ptr<DispatchQueue>) override {}
    };
    recorder->log.clear();
    auto silent = NetService::create("local.", "_rfb._tcp.", "Asleep", std::make_shared<Silent>());
    silent->setDelegate(recorder);
    silent->resolveWithTimeout(12.0);
    // Stops just short of the 12 s limit, where nothing may be reported yet. The next 0.02 s bring
    // the total to 12.01 s and the timeout with it.
    RunLoop::main().advance(11.99);
    EXPECT_TRUE(recorder->log.empty());
    RunLoop::main().advance(0.02);
    EXPECT_EQ(recorder->log, std::vector<std::string>{"notResolved " + std::to_string(kNetServicesTimeoutError)});
    silent->stop();
    EXPECT_EQ(recorder->log.back(), "serviceStopped") << "a failed resolve still reports its stop";
}

TEST_F(ServiceBrowsingTest, StoppedResolveIgnoresItsLateResult) {
    auto a = registry->publish({"local.", "_rfb._tcp.", "Mac", 5900, {}}, nullptr);
    auto service = NetService::create("local.", "_rfb._tcp.", "Mac", registry);
    service->setDelegate(recorder);
    service->resolveWithTimeout(12.0);
    service->stop();
    // The drain lets a result that was already on its way arrive, and the 13 s after it pass the
    // 12 s timeout. Neither may reach the delegate once stop() has been called.
    drain();
    RunLoop::main().advance(13);
    EXPECT_EQ(recorder->log, std::vector<std::string>{"serviceStopped"});
    service->stop();
    EXPECT_EQ(recorder->log.size(), 1u) << "nothing to stop twice";
}

// An empty domain equals "local.", and the type is compared without regard to case or a final dot.
// The name is compared exactly, so "Mac" and "mac" are different services.
TEST(ServiceIdentity, EqualityAndAddresses) {
    auto a = NetService::create("local.", "_rfb._tcp.", "Mac");
    EXPECT_TRUE(a->isEqual(*NetService::create("", "_RFB._tcp", "Mac")));
    EXPECT_FALSE(a->isEqual(*NetService::create("local.", "_ZorvoRemote._tcp.", "Mac")));
    EXPECT_FALSE(a->isEqual(*NetService::create("local.", "_rfb._tcp.", "mac")));
    // at(0) throws on an empty list, so an address that fails to parse fails the test instead of
    // reading past the end.
    EXPECT_EQ(socketAddressesForHostPort("10.0.0.1", 5900).at(0).size(), sizeof(sockaddr_in));
    EXPECT_EQ(socketAddressesForHostPort("fe80::1%lo", 5900).at(0).size(), sizeof(sockaddr_in6));
    EXPECT_TRUE(socketAddressesForHostPort("10.0.0.1", 0).empty());
    // 70000 is above the largest port, 65535. Cut down to 16 bits it would become 4464, so the
    // range has to be checked before the conversion.
    EXPECT_TRUE(socketAddressesForHostPort("10.0.0.1", 70000).empty());
    EXPECT_TRUE(socketAddressesForHostPort("", 5900).empty());
}

}  // namespace
}  // namespace zr::platform
