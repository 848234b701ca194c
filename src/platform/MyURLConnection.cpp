#include "platform/MyURLConnection.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"

namespace zr::platform {

/// Forwards the platform connection's callbacks with the MyURLConnection as argument. It
/// holds the MyURLConnection (and the caller's delegate) for the transfer's life, as the
/// platform connection holds its delegate. It also keeps the request's time-out: a timer on
/// the creating run loop, moved on by every callback (unless it bounds the whole request),
/// that cancels the transfer and reports kURLErrorTimedOut when it fires.
class MyURLConnection::Relay final : public URLConnectionDelegate, public std::enable_shared_from_this<Relay> {
public:
    Relay(std::shared_ptr<MyURLConnection> owner, std::shared_ptr<MyURLConnectionDelegate> delegate,
          TimeInterval timeout, bool wholeRequest)
        : owner_(std::move(owner)), delegate_(std::move(delegate)), timeout_(timeout), wholeRequest_(wholeRequest) {}
    ~Relay() override { stopTimer(); }

    void startTimer() {
        if (timeout_ <= 0) return;
        timer_ = Timer::scheduledTimer(timeout_, false, [weak = weak_from_this()](Timer&) {
            if (auto self = weak.lock()) self->timedOut();
        });
    }
    void stopTimer() {
        if (timer_) timer_->invalidate();
        timer_.reset();
    }

    void connectionDidReceiveResponse(URLConnection&, const URLResponse& response) override {
        moveTimer();
        if (delegate_) delegate_->connectionDidReceiveResponse(*owner_, response);
    }
    void connectionDidReceiveData(URLConnection&, const Data& data) override {
        moveTimer();
        if (delegate_) delegate_->connectionDidReceiveData(*owner_, data);
    }
    void connectionDidFinishLoading(URLConnection&) override {
        stopTimer();
        if (delegate_) delegate_->connectionDidFinishLoading(*owner_);
    }
    void connectionDidFailWithError(URLConnection&, const Error& error) override {
        stopTimer();
        if (delegate_) delegate_->connectionDidFailWithError(*owner_, error);
    }

private:
    void moveTimer() {
        if (timer_ && !wholeRequest_) timer_->setFireDate(Clock::current().now() + nanosFromSeconds(timeout_));
    }
    void timedOut() {
        // Cancelling drops the platform connection's hold on this relay: keep it for the report.
        auto keep = shared_from_this();
        timer_.reset();
        if (owner_->connection_) owner_->connection_->cancel();
        if (delegate_)
            delegate_->connectionDidFailWithError(
                *owner_, Error::withDescription(kURLErrorDomain, kURLErrorTimedOut, "The request timed out."));
    }

    std::shared_ptr<MyURLConnection> owner_;
    std::shared_ptr<MyURLConnectionDelegate> delegate_;
    TimeInterval timeout_;
    bool wholeRequest_;
    std::shared_ptr<Timer> timer_;
};

std::shared_ptr<MyURLConnection> MyURLConnection::connectionWithRequest(
    URLRequest request, std::shared_ptr<MyURLConnectionDelegate> delegate) {
    auto self = std::make_shared<MyURLConnection>(Private{});
    self->url = request.url;
    auto relay = std::make_shared<Relay>(self, std::move(delegate), request.timeoutInterval,
                                         request.timeoutCoversWholeRequest);
    self->connection_ = URLConnection::connectionWithRequest(std::move(request), relay);
    self->relay_ = relay;
    if (self->connection_) relay->startTimer();
    return self;
}

void MyURLConnection::cancel() {
    if (auto relay = relay_.lock()) relay->stopTimer();
    if (connection_) connection_->cancel();
}

void sendAsynchronousRequestSuccessBlockFailureBlock(URLRequest request, URLSuccessHandler success,
                                                     URLFailureHandler failure) {
    Thread::detachNewThread(
        [request = std::move(request), success = std::move(success), failure = std::move(failure)] {
            URLResponse response;
            auto body = URLConnection::sendSynchronousRequest(request, &response);
            if (!body) {
                if (failure) failure(Data{}, body.error());
            } else if (success) {
                success(*body, response);
            }
        },
        "URLRequest");
}

}  // namespace zr::platform
