// MyURLConnection: a URL connection that carries its caller's bookkeeping for one download
// (a row index, a file name, a URL string and the bytes received so far), so that one
// delegate can run several downloads at once and tell them apart in its callbacks.
//
// And sendAsynchronousRequestSuccessBlockFailureBlock: fire a request on a thread of its own
// and hand the outcome to one of two handlers, on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/URLConnection.h"

namespace zr::platform {

class MyURLConnection;

/// Callbacks of a MyURLConnection, on the creating thread's run loop, with the connection as
/// argument so the delegate can read its bookkeeping.
class MyURLConnectionDelegate {
public:
    virtual ~MyURLConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(MyURLConnection&, const URLResponse&) {}
    virtual void connectionDidReceiveData(MyURLConnection&, const Data&) {}
    virtual void connectionDidFinishLoading(MyURLConnection&) {}
    virtual void connectionDidFailWithError(MyURLConnection&, const Error&) {}
};

/// A delegate that hands every callback to an object held weakly (one that must not be kept
/// alive by its download), by the same member names; nothing is called once it is gone.
template <class T>
class WeakMyURLConnectionDelegate final : public MyURLConnectionDelegate {
public:
    explicit WeakMyURLConnectionDelegate(std::weak_ptr<T> target) : target_(std::move(target)) {}
    void connectionDidReceiveResponse(MyURLConnection& c, const URLResponse& r) override {
        if (auto t = target_.lock()) t->connectionDidReceiveResponse(c, r);
    }
    void connectionDidReceiveData(MyURLConnection& c, const Data& d) override {
        if (auto t = target_.lock()) t->connectionDidReceiveData(c, d);
    }
    void connectionDidFinishLoading(MyURLConnection& c) override {
        if (auto t = target_.lock()) t->connectionDidFinishLoading(c);
    }
    void connectionDidFailWithError(MyURLConnection& c, const Error& e) override {
        if (auto t = target_.lock()) t->connectionDidFailWithError(c, e);
    }

private:
    std::weak_ptr<T> target_;
};

class MyURLConnection : public std::enable_shared_from_this<MyURLConnection> {
    struct Private {};

public:
    /// initWithRequest:delegate: — starts loading at once. The delegate is held until the
    /// connection finishes, fails or is cancelled. With a request's timeoutInterval, the
    /// connection fails with kURLErrorTimedOut once that long passes (on the creating run
    /// loop's clock) without the response or a piece of the body; with
    /// timeoutCoversWholeRequest, once that long passes from the start, whatever arrived.
    static std::shared_ptr<MyURLConnection> connectionWithRequest(URLRequest request,
                                                                  std::shared_ptr<MyURLConnectionDelegate> delegate);
    explicit MyURLConnection(Private) {}
    MyURLConnection(const MyURLConnection&) = delete;
    MyURLConnection& operator=(const MyURLConnection&) = delete;

    /// No callback follows. Creating thread only.
    void cancel();

    // Bookkeeping, owned by the caller (set and read on the creating thread).
    std::int64_t index = 0;
    std::string filename;
    std::string url;
    Data data;

private:
    class Relay;
    std::shared_ptr<URLConnection> connection_;
    std::weak_ptr<Relay> relay_;
};

/// Success: (body, response), the request finished (any HTTP status). Failure: (body, error).
using URLSuccessHandler = std::function<void(const Data& body, const URLResponse& response)>;
using URLFailureHandler = std::function<void(const Data& body, const Error& error)>;

/// +sendAsynchronousRequest:successBlock:failureBlock: — returns at once; the request runs on
/// a new detached thread, which then calls exactly one handler (on that thread).
void sendAsynchronousRequestSuccessBlockFailureBlock(URLRequest request, URLSuccessHandler success,
                                                     URLFailureHandler failure);

}  // namespace zr::platform
