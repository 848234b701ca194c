#include "platform/MyURLConnection.h"

#include "platform/Thread.h"

namespace zr::platform {

/// Forwards the platform connection's callbacks with the MyURLConnection as argument. It
/// holds the MyURLConnection (and the caller's delegate) for the transfer's life, as the
/// platform connection holds its delegate.
class MyURLConnection::Relay final : public URLConnectionDelegate {
public:
    Relay(std::shared_ptr<MyURLConnection> owner, std::shared_ptr<MyURLConnectionDelegate> delegate)
        : owner_(std::move(owner)), delegate_(std::move(delegate)) {}
    void connectionDidReceiveResponse(URLConnection&, const URLResponse& response) override {
        if (delegate_) delegate_->connectionDidReceiveResponse(*owner_, response);
    }
    void connectionDidReceiveData(URLConnection&, const Data& data) override {
        if (delegate_) delegate_->connectionDidReceiveData(*owner_, data);
    }
    void connectionDidFinishLoading(URLConnection&) override {
        if (delegate_) delegate_->connectionDidFinishLoading(*owner_);
    }
    void connectionDidFailWithError(URLConnection&, const Error& error) override {
        if (delegate_) delegate_->connectionDidFailWithError(*owner_, error);
    }

private:
    std::shared_ptr<MyURLConnection> owner_;
    std::shared_ptr<MyURLConnectionDelegate> delegate_;
};

std::shared_ptr<MyURLConnection> MyURLConnection::connectionWithRequest(
    URLRequest request, std::shared_ptr<MyURLConnectionDelegate> delegate) {
    auto self = std::make_shared<MyURLConnection>(Private{});
    self->url = request.url;
    self->connection_ =
        URLConnection::connectionWithRequest(std::move(request), std::make_shared<Relay>(self, std::move(delegate)));
    return self;
}

void MyURLConnection::cancel() {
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
