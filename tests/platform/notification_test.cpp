/*
 * Pins down who a notification reaches, in what order and on which thread. Posting calls the
 * matching observers one after another on the posting thread, in the order they registered, and
 * returns when they are done. The center does not keep observers alive, so the tests hold them in
 * shared pointers and let them go to see the effect. Removal is the point after which a callback
 * can no longer run, even when another thread is in the middle of it.
 */
#include "platform/NotificationCenter.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace zr::platform;

namespace {

struct Observer {
    std::string name;
};

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderByNameAndObject) {
    NotificationCenter nc;
    auto o1 = std::make_shared<Observer>(Observer{"o1"});
    auto o2 = std::make_shared<Observer>(Observer{"o2"});
    auto o3 = std::make_shared<Observer>(Observer{"o3"});
    auto sender = std::make_shared<int>(1);
    std::vector<std::string> log;
    // Registered in the order o2, o1, o3, o1, so the logs below can tell registration order from
    // any order by observer.
    nc.addObserver(o2, "ConnectionSuccess", {}, [&](const Notification& n) { log.push_back("o2:" + n.name); });
    nc.addObserver(o1, "ConnectionSuccess", sender, [&](const Notification&) { log.push_back("o1:from-sender"); });
    nc.addObserver(o3, "", {}, [&](const Notification& n) { log.push_back("o3:" + n.name); });
    nc.addObserver(o1, "ConnectionFailure", {}, [&](const Notification& n) {
        log.push_back("o1:" + n.userInfo["error"].stringValue());
    });

    // Posted without a sender, so the observer that asked for a particular sender is left out.
    nc.postNotificationName("ConnectionSuccess");
    EXPECT_EQ(log, (std::vector<std::string>{"o2:ConnectionSuccess", "o3:ConnectionSuccess"}));
    log.clear();
    // With the sender given, o1 is called in its registered place, between o2 and o3.
    nc.postNotificationName("ConnectionSuccess", sender);
    EXPECT_EQ(log, (std::vector<std::string>{"o2:ConnectionSuccess", "o1:from-sender", "o3:ConnectionSuccess"}));
    log.clear();
    nc.postNotificationName("ConnectionFailure", {}, Value::dictionary({{"error", "password"}}));
    EXPECT_EQ(log, (std::vector<std::string>{"o3:ConnectionFailure", "o1:password"}));
}

TEST(NotificationCenter, RemovalAndAdditionDuringDelivery) {
    NotificationCenter nc;
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    auto c = std::make_shared<Observer>();
    std::vector<std::string> log;
    // Changes the registrations from inside a delivery. The first post logs only "a": b is gone
    // before its turn, and c, added meanwhile, waits for the next post. The second post then logs
    // only "c".
    nc.addObserver(a, "N", {}, [&](const Notification&) {
        log.push_back("a");
        nc.removeObserver(b);  // not yet called in this delivery: must not be
        nc.removeObserver(a);  // itself
        nc.addObserver(c, "N", {}, [&](const Notification&) { log.push_back("c"); });
    });
    nc.addObserver(b, "N", {}, [&](const Notification&) { log.push_back("b"); });
    nc.postNotificationName("N");
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    nc.postNotificationName("N");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST(NotificationCenter, DestroyedObserverIsNeverCalled) {
    NotificationCenter nc;
    auto o = std::make_shared<Observer>();
    int calls = 0;
    nc.addObserver(o, "N", {}, [&](const Notification&) { ++calls; });
    EXPECT_EQ(nc.observerCount(o), 1u);
    // Drops the last owner without calling removeObserver. The next post must skip the dead
    // registration, and the count afterwards shows that it has been cleared away.
    o.reset();
    nc.postNotificationName("N");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(nc.observerCount(), 0u);
}

TEST(NotificationCenter, RemoveByNameObjectAndIdAndBlockObservers) {
    NotificationCenter nc;
    auto o = std::make_shared<Observer>();
    std::vector<std::string> log;
    nc.addObserver(o, "X", {}, [&](const Notification&) { log.push_back("x"); });
    nc.addObserver(o, "Y", {}, [&](const Notification&) { log.push_back("y"); });
    // Has no observer object, so the returned id is what removes it.
    auto id = nc.addObserver({}, "Y", {}, [&](const Notification&) { log.push_back("block"); });
    // Takes away only the registration for "X"; the same observer still hears "Y".
    nc.removeObserver(o, "X");
    nc.postNotificationName("X");
    nc.postNotificationName("Y");
    EXPECT_EQ(log, (std::vector<std::string>{"y", "block"}));
    nc.removeObserverId(id);
    nc.removeObserver(o);
    nc.postNotificationName("Y");
    // The log keeps its two earlier entries, so neither registration was called again.
    EXPECT_EQ(log.size(), 2u);
}

TEST(NotificationCenter, DeliversOnThePostingThread) {
    auto& nc = NotificationCenter::defaultCenter();
    auto o = std::make_shared<Observer>();
    std::thread::id seen;
    nc.addObserver(o, "FromWorker", {}, [&](const Notification&) { seen = std::this_thread::get_id(); });
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        nc.postNotificationName("FromWorker");
    });
    // Joining first makes the values written by the worker visible here without a lock.
    t.join();
    EXPECT_EQ(seen, worker);
    nc.removeObserver(o);
}

TEST(NotificationCenter, RemovalFromAnotherThreadWaitsForARunningCallback) {
    NotificationCenter nc;
    auto o = std::make_shared<Observer>();
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false, release = false, callbackDone = false;
    nc.addObserver(o, "Slow", {}, [&](const Notification&) {
        std::unique_lock lk(m);
        inCallback = true;
        cv.notify_all();
        // Waiting gives up the mutex, so the test can set release while the callback is still
        // running.
        cv.wait(lk, [&] { return release; });
        callbackDone = true;
    });
    std::thread poster([&] { nc.postNotificationName("Slow"); });
    {
        std::unique_lock lk(m);
        // The callback must be running before the remover starts; otherwise removal could come
        // first and the callback would never run.
        cv.wait(lk, [&] { return inCallback; });
    }
    std::thread remover([&] {
        // Called without holding m, because the callback needs m to finish and removal waits for
        // the callback. The lock is taken only afterwards, to read the flag.
        nc.removeObserver(o);
        std::lock_guard g(m);
        EXPECT_TRUE(callbackDone);  // the observer may now die
    });
    {
        std::lock_guard g(m);
        release = true;
        cv.notify_all();
    }
    remover.join();
    poster.join();
}

}  // namespace
