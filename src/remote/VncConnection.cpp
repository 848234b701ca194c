#include "remote/VncConnection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"
#include "platform/Utf16.h"
#include "remote/KeyTables.h"
#include "remote/RfbHandshake.h"
#include "remote/RfbMessages.h"
#include "remote/RfbReader.h"

namespace zr {

using platform::Value;

namespace {

constexpr std::int32_t kTagFirstLine = 1;
constexpr std::int32_t kTagPasswordReply = 2;
constexpr std::uint8_t kButtonLeft = 1;
constexpr std::uint8_t kButtonMiddle = 2;
constexpr std::uint8_t kButtonRight = 4;
constexpr std::uint8_t kWheelUp = 8;
constexpr std::uint8_t kWheelDown = 16;
constexpr std::uint8_t kWheelLeft = 32;
constexpr std::uint8_t kWheelRight = 64;
constexpr std::uint8_t kZorvoKeyCode = 23;
constexpr std::uint8_t kZorvoUnicode = 24;
constexpr int kRelativeCentre = 32768;

void postOnMain(std::string name, Value userInfo = {}) {
    platform::RunLoop::performOnMainThread(
        [name = std::move(name), userInfo = std::move(userInfo)] {
            platform::NotificationCenter::defaultCenter().postNotificationName(name, {}, userInfo);
        },
        false);
}

std::uint16_t portFromString(const std::string& port) {
    // The string's integer value (leading blanks and sign allowed, digits up to the first
    // other character), cut to 16 bits.
    return static_cast<std::uint16_t>(std::strtoll(port.c_str(), nullptr, 10));
}

}  // namespace

// The connection's own duplicate of the socket's descriptor, shared by the writers and the
// reader thread; closed when the last of them lets go.
struct VncConnection::Wire {
    explicit Wire(int descriptor) : fd(descriptor), stream(descriptor) {}
    ~Wire() { ::close(fd); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    /// Ends the connection for everyone using the descriptor (wakes a blocked receive).
    void shutdown() const { ::shutdown(fd, SHUT_RDWR); }
    const int fd;
    FdStream stream;
};

// What the reader thread does with the server's messages.
class VncConnection::Reader final : public rfb::ServerMessageHandler {
public:
    explicit Reader(std::weak_ptr<VncConnection> connection) : connection_(std::move(connection)) {}
    void extensionFrameReceived(std::uint8_t subtype, const std::vector<std::uint8_t>& payload) override {
        if (subtype == 0) {
            platform::RunLoop::performOnMainThread(
                [weak = connection_] {
                    if (auto c = weak.lock()) c->displayUpgradeAlert();
                },
                false);
        } else if (subtype == 3 && payload.size() >= 2) {
            const double volume = static_cast<float>(payload[1] / 255.0);
            platform::RunLoop::performOnMainThread(
                [weak = connection_, volume] {
                    if (auto c = weak.lock()) c->postVolumeNotification(volume);
                },
                false);
        }
    }
    void framebufferUpdateReceived() override {
        if (auto c = connection_.lock()) ++c->framebufferUpdates_;
    }
    void desktopSizeChanged(std::uint16_t width, std::uint16_t height) override {
        if (auto c = connection_.lock()) {
            std::lock_guard lock(c->mutex_);
            c->maxScreenX_ = width;
            c->maxScreenY_ = height;
        }
    }

private:
    std::weak_ptr<VncConnection> connection_;
};

void VncConnectionEnvironment::connectionLost(VncConnection& connection) {
    if (connection.isConnected()) connection.disconnect();
}

// ---------------------------------------------------------------------------------------
// Life

std::shared_ptr<VncConnection> VncConnection::create(std::weak_ptr<VncConnectionEnvironment> environment,
                                                     std::weak_ptr<VncConnectionSettings> settings) {
    return std::make_shared<VncConnection>(Private{}, std::move(environment), std::move(settings));
}

VncConnection::VncConnection(Private, std::weak_ptr<VncConnectionEnvironment> environment,
                             std::weak_ptr<VncConnectionSettings> settings)
    : environment_(std::move(environment)),
      settings_(std::move(settings)),
      socketQueue_(platform::DispatchQueue::create("com.zorvo.remote.connection")) {}

VncConnection::~VncConnection() {
    Closing closing;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        closing.socket = std::move(socket_);
        closing.wire = std::move(wire_);
    }
    finishClosing(closing);
}

// ---------------------------------------------------------------------------------------
// Connecting

void VncConnection::closeLocked(Lock& lock, Closing* closing) {
    if (buttonMask_ != 0) {
        // No button stays pressed on the computer.
        buttonMask_ = 0;
        sendButtonEventLocked(lock);
    }
    ++generation_;
    closing->socket = std::move(socket_);
    closing->wire = std::move(wire_);
    connStatus_ = kStatusIdle;
    pointerPending_ = false;
}

void VncConnection::finishClosing(Closing& closing) {
    // Shutting the connection down wakes a reader blocked in a receive; the descriptor itself
    // is closed when its last user lets go.
    if (closing.wire) closing.wire->shutdown();
    if (closing.socket) {
        closing.socket->synchronouslySetDelegateDelegateQueue({}, nullptr);
        closing.socket->disconnect();
    }
}

std::shared_ptr<QueueSocket> VncConnection::replaceSocket() {
    // Whatever the previous connection was doing (connecting, in the handshake, connected),
    // it ends here, reader and all, and reports nothing more. The credentials the caller has
    // just set stay.
    Closing closing;
    std::shared_ptr<QueueSocket> sock;
    {
        Lock lock(mutex_);
        closeLocked(lock, &closing);
        isMac_ = isZorvoVNC_ = isZorvoServer_ = false;
        socket_ = QueueSocket::create(weak_from_this(), socketQueue_);
        sock = socket_;
        lossReported_ = false;
    }
    finishClosing(closing);
    return sock;
}

void VncConnection::connectToHostOnPort(const std::string& host, const std::string& port) {
    setHostName(host);
    const auto sock = replaceSocket();
    std::optional<platform::Error> error;
    if (!sock->connectToHostOnPortWithTimeout(host, portFromString(port), kConnectTimeout, &error)) {
        // Refused at once (an empty host name, for instance): still a failure to report.
        postConnectionFailureNotification({});
        return;
    }
    sock->readDataToDataWithTimeoutMaxLengthTag(QueueSocket::LFData(), kFirstLineTimeout, kFirstLineMaxLength,
                                                kTagFirstLine);
}

void VncConnection::connectToService(const std::string& serviceName, const std::vector<Data>& addresses) {
    if (addresses.empty()) {
        platform::NotificationCenter::defaultCenter().postNotificationName("ConnectionFailure");
        return;
    }
    const auto ipv4 = std::find_if(addresses.begin(), addresses.end(), [](const Data& a) { return a.size() == 16; });
    const Data address = ipv4 != addresses.end() ? *ipv4 : addresses.front();
    setHostName(serviceName);
    connectToAddress(address);
}

void VncConnection::connectToAddress(const Data& address) {
    const auto sock = replaceSocket();
    std::optional<platform::Error> error;
    if (!sock->connectToAddressWithTimeout(address, kConnectTimeout, &error)) {
        postConnectionFailureNotification({});
        return;
    }
    sock->readDataToDataWithTimeoutMaxLengthTag(QueueSocket::LFData(), kFirstLineTimeout, kFirstLineMaxLength,
                                                kTagFirstLine);
}

bool VncConnection::isCurrentSocket(const SocketPtr& sock) const {
    std::lock_guard lock(mutex_);
    return sock && sock == socket_;
}

void VncConnection::socketDidConnectToHostPort(const SocketPtr& sock, const std::string&, std::uint16_t) {
    sock->performBlock([&sock] {
        const int fd = sock->socketFD();
        if (fd < 0) return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    });
}

void VncConnection::socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>&) {
    if (!isCurrentSocket(sock)) return;
    switch (connStatus_.load()) {
        case kStatusIdle:
            postConnectionFailureNotification({});
            {
                // The attempt is over: forget the socket so that it reports nothing more.
                std::lock_guard lock(mutex_);
                if (socket_ == sock) socket_.reset();
            }
            break;
        case kStatusAuthenticating:
            disconnect();
            break;
        default:
            connectionLostFrom(generation_.load());
            break;
    }
}

std::optional<double> VncConnection::socketShouldTimeoutReadWithTagElapsedBytesDone(const SocketPtr& sock,
                                                                                     std::int32_t tag, double,
                                                                                     std::size_t) {
    if (tag == kTagPasswordReply && isCurrentSocket(sock)) {
        // The companion server never answered the password check.
        postConnectionFailureNotification(Value::dictionary({{"error", "password"}}));
        disconnect();
    }
    return 0.0;
}

std::optional<double> VncConnection::socketShouldTimeoutWriteWithTagElapsedBytesDone(const SocketPtr&, std::int32_t,
                                                                                      double, std::size_t) {
    return 0.0;
}

void VncConnection::socketDidReadDataWithTag(const SocketPtr& sock, const Data& data, std::int32_t tag) {
    if (!isCurrentSocket(sock)) return;
    if (tag != kTagFirstLine) {
        companionReply(sock, data, tag, generation_.load());
        return;
    }
    const std::string line(data.begin(), data.end());
    if (line.rfind("RFB", 0) == 0) {
        startRfb(sock, line, generation_.load());
        return;
    }
    if (companionGreeting(sock, data, generation_.load())) return;
    postConnectionFailureNotification({});
    disconnect();
}

// ---------------------------------------------------------------------------------------
// RFB set-up (on socketQueue_)

void VncConnection::startRfb(const SocketPtr& sock, const std::string& firstLine, std::uint64_t generation) {
    // From here on the RFB code owns the byte stream: the socket must neither read nor close
    // at the end of the stream. The setting is queued before anything is sent to the server,
    // so it is in force before the server's next bytes can arrive.
    sock->setAutoDisconnectOnClosedReadStream(false);
    int fd = -1;
    sock->performBlock([&sock, &fd] {
        const int own = sock->socketFD();
        if (own >= 0) fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    });
    if (fd < 0) {
        postConnectionFailureNotification({});
        disconnect();
        return;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    auto wire = std::make_shared<Wire>(fd);
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_.load()) return;  // disconnected meanwhile
        serverProtocolVersion_ = firstLine;
        wire_ = wire;
    }
    std::optional<std::string> pw;
    {
        std::lock_guard lock(mutex_);
        pw = password_;
    }
    const int result = doHandshake(pw.value_or(std::string()));
    if (generation != generation_.load()) return;  // a local disconnect ended the handshake
    switch (result) {
        case rfb::kHandshakeSuccess:
            successStep(generation);
            break;
        case rfb::kHandshakePasswordRejected:
            postConnectionFailureNotification(Value::dictionary({{"error", "password"}}));
            disconnect();  // a refused login leaves nothing half open (reported once)
            break;
        case rfb::kHandshakeArdRefused:
            postConnectionFailureNotification(Value::dictionary({{"error", "ARD"}}));
            disconnect();
            break;
        default:
            postConnectionFailureNotification({});
            disconnect();
            break;
    }
}

int VncConnection::doHandshake(const std::string& password) {
    std::shared_ptr<Wire> wire;
    rfb::Credentials credentials;
    std::string serverVersion;
    double timeout;
    {
        std::lock_guard lock(mutex_);
        wire = wire_;
        credentials.username = username_;
        credentials.password = password_;
        serverVersion = serverProtocolVersion_;
        timeout = handshakeTimeout_;
    }
    if (!wire) return rfb::kHandshakeFailure;
    wire->stream.setTimeouts(timeout, timeout);
    const rfb::HandshakeOutcome out = rfb::doHandshake(wire->stream, serverVersion, credentials, password);
    // After the handshake the server may stay silent for as long as it likes; sends stay bounded.
    wire->stream.setTimeouts(0, timeout);
    std::lock_guard lock(mutex_);
    clientProtocolVersion_ = out.clientVersion;
    isMac_ = out.isMac;
    isZorvoVNC_ = out.isZorvoVNC;
    if (out.result == rfb::kHandshakeSuccess) {
        maxScreenX_ = out.width;
        maxScreenY_ = out.height;
        bitsPerPixel_ = out.bitsPerPixel;
        buttonMask_ = 0;
        mouseX_ = isZorvoVNC_ ? 0 : 19;
        mouseY_ = isZorvoVNC_ ? 0 : 29;
    }
    return out.result;
}

void VncConnection::successStep(std::uint64_t generation) {
    std::shared_ptr<QueueSocket> sock;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_.load()) return;
        connStatus_ = kStatusConnected;
        sock = socket_;
    }
    startReader(generation);
    const std::optional<std::string> host = sock ? sock->connectedHost() : std::nullopt;
    const std::optional<Data> address = sock ? sock->connectedAddress() : std::nullopt;
    {
        std::lock_guard lock(mutex_);
        ipAddress_ = host.value_or(std::string());
    }
    moveMouseByXAndY(1, 1);
    auto last = std::make_shared<platform::MapDictionary>();
    {
        std::lock_guard lock(mutex_);
        if (address) last->setObjectForKey(*address, "address");
        if (username_) last->setObjectForKey(*username_, "username");
        if (password_) last->setObjectForKey(*password_, "password");
        if (hostName_) last->setObjectForKey(*hostName_, "hostname");
    }
    if (auto env = environment_.lock()) env->setLastConnection(Value(std::shared_ptr<platform::Dictionary>(last)));
    platform::RunLoop::performOnMainThread(
        [weak = weak_from_this()] {
            if (auto c = weak.lock()) c->postConnectionSuccessNotification();
        },
        false);
}

void VncConnection::startReader(std::uint64_t generation) {
    std::shared_ptr<Wire> wire;
    std::uint8_t bpp;
    {
        std::lock_guard lock(mutex_);
        wire = wire_;
        bpp = bitsPerPixel_;
    }
    if (!wire) return;
    std::weak_ptr<VncConnection> weak = weak_from_this();
    platform::Thread::detachNewThread(
        [weak, wire, bpp, generation] {
            Reader handler(weak);
            rfb::ServerMessageReader reader(wire->stream, bpp);
            while (reader.readMessage(handler)) {
                auto c = weak.lock();
                if (!c || c->generation_.load() != generation) return;
            }
            if (auto c = weak.lock()) c->readerEnded(generation);
        },
        "RFB reader");
}

void VncConnection::readerEnded(std::uint64_t generation) {
    // A local disconnect moved the generation on: nothing to report.
    if (generation_.load() != generation) return;
    connectionLostFrom(generation);
}

void VncConnection::connectionLostFrom(std::uint64_t generation) {
    if (generation_.load() != generation || lossReported_.exchange(true)) return;
    if (inBackground_.load()) {
        disconnect();
        return;
    }
    platform::RunLoop::performOnMainThread(
        [weak = weak_from_this()] {
            if (auto c = weak.lock()) c->disconnectWithError();
        },
        false);
}

// ---------------------------------------------------------------------------------------
// Closing and reporting

void VncConnection::disconnect() {
    Closing closing;
    {
        Lock lock(mutex_);
        closeLocked(lock, &closing);
        useVncKeys_ = swapMouse23_ = isMac_ = isZorvoVNC_ = isZorvoServer_ = false;
        hostName_.reset();
        username_.reset();
        password_.reset();
        serverProtocolVersion_.clear();
        clientProtocolVersion_.clear();
        ipAddress_.clear();
    }
    finishClosing(closing);
}

void VncConnection::disconnectWithError() { reportError(); }

void VncConnection::reportError() {
    if (auto env = environment_.lock()) env->connectionLost(*this);
    else if (isConnected()) disconnect();
}

void VncConnection::displayUpgradeAlert() {
    if (auto env = environment_.lock()) env->upgradeAlert();
}

void VncConnection::postConnectionSuccessNotification() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.postNotificationName("IsMacSettingChanged");
    center.postNotificationName("ConnectionSuccess");
}

void VncConnection::postConnectionFailureNotification(const Value& userInfo) { postOnMain("ConnectionFailure", userInfo); }

void VncConnection::postVolumeNotification(double volume) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        "GetSystemVolume", platform::Object(Value::dictionary({{"volume", volume}})));
}

// ---------------------------------------------------------------------------------------
// Sending

bool VncConnection::sendLocked(const Lock&, const std::uint8_t* bytes, std::size_t count) {
    if (connStatus_.load() != kStatusConnected || !wire_) return true;  // dropped silently
    return wire_->stream.sendAll(bytes, count);
}

void VncConnection::afterSend(bool ok) {
    if (!ok) disconnectWithError();
}

void VncConnection::sendFrameBufferUpdateRequest() {
    Lock lock(mutex_);
    const auto m = rfb::framebufferUpdateRequest(static_cast<std::uint16_t>(maxScreenX_),
                                                 static_cast<std::uint16_t>(maxScreenY_));
    const bool ok = sendLocked(lock, m.data(), m.size());
    lock.unlock();
    afterSend(ok);
}

bool VncConnection::sendPointerEventLocked(const Lock& lock) {
    std::array<std::uint8_t, 6> m;
    if (isZorvoVNC_) {
        m = rfb::pointerEvent(rfb::kZorvoPointerEvent, buttonMask_, static_cast<std::uint16_t>(mouseX_),
                              static_cast<std::uint16_t>(mouseY_));
        mouseX_ = mouseY_ = 0;
    } else {
        m = rfb::pointerEvent(rfb::kPointerEvent, buttonMask_, static_cast<std::uint16_t>(mouseX_),
                              static_cast<std::uint16_t>(mouseY_));
    }
    pointerPending_ = false;
    return sendLocked(lock, m.data(), m.size());
}

void VncConnection::sendPointerEvent() {
    Lock lock(mutex_);
    const bool ok = sendPointerEventLocked(lock);
    lock.unlock();
    afterSend(ok);
}

bool VncConnection::sendButtonEventLocked(const Lock& lock) {
    if (isZorvoVNC_) mouseX_ = mouseY_ = kRelativeCentre;  // no motion; held-back motion is dropped
    return sendPointerEventLocked(lock);
}

void VncConnection::sendButtonEvent() {
    Lock lock(mutex_);
    const bool ok = sendButtonEventLocked(lock);
    lock.unlock();
    afterSend(ok);
}

// ---------------------------------------------------------------------------------------
// Pointer

void VncConnection::moveMouseByXAndY(int dx, int dy) {
    Lock lock(mutex_);
    // Summed always (in 64 bits, then kept within int), so no burst of moves can overflow.
    auto add = [](int a, int b) {
        return static_cast<int>(std::clamp<long long>(static_cast<long long>(a) + b, -(1 << 30), 1 << 30));
    };
    mouseX_ = add(mouseX_, dx);
    mouseY_ = add(mouseY_, dy);
    if (isZorvoServer_) {
        // The companion server gets this call's own motion; moves inside the interval are not sent.
        if (!throttle_.tryBegin()) return;
        lock.unlock();
        sendCompanionLine(Value::dictionary({{"id", "mouseMove"}, {"dx", dx}, {"dy", dy}}));
        return;
    }
    if (!throttle_.tryBegin()) {
        // Held back: summed into the next message, which goes out at the latest when the
        // interval has passed.
        pointerPending_ = true;
        scheduleFlushLocked(lock);
        return;
    }
    if (isZorvoVNC_) {
        mouseX_ = std::clamp(mouseX_ + kRelativeCentre, 0, 65535);
        mouseY_ = std::clamp(mouseY_ + kRelativeCentre, 0, 65535);
    } else {
        mouseX_ = std::min(std::max(mouseX_, 0), std::max(maxScreenX_ - 1, 0));
        mouseY_ = std::min(std::max(mouseY_, 0), std::max(maxScreenY_ - 1, 0));
    }
    const bool ok = sendPointerEventLocked(lock);
    lock.unlock();
    afterSend(ok);
}

void VncConnection::scheduleFlushLocked(const Lock&) {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    socketQueue_->after(throttle_.flushDelay(), [weak = weak_from_this()] {
        if (auto c = weak.lock()) c->flushPointer();
    });
}

void VncConnection::flushPointer() {
    bool pending;
    {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        pending = pointerPending_ && connStatus_.load() == kStatusConnected;
    }
    if (pending) moveMouseByXAndY(0, 0);
}

std::uint8_t VncConnection::rightBit() const { return swapMouse23_ ? kButtonMiddle : kButtonRight; }
std::uint8_t VncConnection::middleBit() const { return swapMouse23_ ? kButtonRight : kButtonMiddle; }

void VncConnection::changeButton(std::uint8_t bit, bool down) {
    Lock lock(mutex_);
    if (down) buttonMask_ |= bit;
    else buttonMask_ &= static_cast<std::uint8_t>(~bit);
    const bool ok = sendButtonEventLocked(lock);
    lock.unlock();
    afterSend(ok);
}

void VncConnection::mouseButton(const char* companionKey, std::uint8_t (VncConnection::*bit)() const, bool down) {
    std::uint8_t b;
    {
        std::lock_guard lock(mutex_);
        if (isZorvoServer_) b = 0;
        else b = (this->*bit)();
    }
    if (b == 0) {
        // The companion server names the button; no swap, the mask is left alone.
        sendCompanionLine(Value::dictionary({{"id", "mousePress"}, {companionKey, down ? "down" : "up"}}));
        return;
    }
    changeButton(b, down);
}
std::uint8_t VncConnection::leftBit() const { return kButtonLeft; }
void VncConnection::pressMouseLeft() { mouseButton("lButton", &VncConnection::leftBit, true); }
void VncConnection::releaseMouseLeft() { mouseButton("lButton", &VncConnection::leftBit, false); }
void VncConnection::pressMouseRight() { mouseButton("rButton", &VncConnection::rightBit, true); }
void VncConnection::releaseMouseRight() { mouseButton("rButton", &VncConnection::rightBit, false); }
void VncConnection::pressMouseMiddle() { mouseButton("mButton", &VncConnection::middleBit, true); }
void VncConnection::releaseMouseMiddle() { mouseButton("mButton", &VncConnection::middleBit, false); }

void VncConnection::clickButton(std::uint8_t bit) {
    Lock lock(mutex_);
    buttonMask_ |= bit;
    bool ok = sendButtonEventLocked(lock);
    buttonMask_ &= static_cast<std::uint8_t>(~bit);
    if (ok) ok = sendButtonEventLocked(lock);
    lock.unlock();
    afterSend(ok);
}

void VncConnection::scrollMouse(double x, double y) {
    int vertical = 0;
    int horizontal = 0;
    if (companion()) {
        // Every call, unbuffered, each amount truncated toward zero.
        auto whole = [](double v) {
            return std::isfinite(v) ? static_cast<long long>(std::clamp(std::trunc(v), -1e9, 1e9)) : 0LL;
        };
        sendCompanionLine(Value::dictionary({{"id", "mouseScroll"}, {"dx", whole(x)}, {"dy", whole(y)}}));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (std::isfinite(x)) hScrollBuffer_ += x;
        if (std::isfinite(y)) vScrollBuffer_ += y;
        if (std::abs(std::trunc(vScrollBuffer_)) >= kScrollStep) {
            vertical = vScrollBuffer_ > 0 ? 1 : -1;
            vScrollBuffer_ = 0;
        }
        if (std::abs(std::trunc(hScrollBuffer_)) >= kScrollStep) {
            horizontal = hScrollBuffer_ > 0 ? 1 : -1;
            hScrollBuffer_ = 0;
        }
    }
    if (vertical > 0) scrollMouseDown();
    else if (vertical < 0) scrollMouseUp();
    if (horizontal > 0) scrollMouseRight();
    else if (horizontal < 0) scrollMouseLeft();
}

bool VncConnection::companionWheel(const char* axis, int step) {
    if (!companion()) return false;
    sendCompanionLine(Value::dictionary({{"id", "mouseScroll"}, {axis, step}}));
    return true;
}

void VncConnection::scrollMouseUp() {
    if (!companionWheel("dy", 1)) clickButton(kWheelUp);
}
void VncConnection::scrollMouseDown() {
    if (!companionWheel("dy", -1)) clickButton(kWheelDown);
}

void VncConnection::scrollMouseLeft() {
    if (companionWheel("dx", -1)) return;
    bool zorvo, mac;
    {
        std::lock_guard lock(mutex_);
        zorvo = isZorvoVNC_;
        mac = isMac_;
    }
    if (zorvo) {
        clickButton(kWheelLeft);
    } else if (mac) {
        // A Mac scrolls sideways with SHIFT held on the vertical wheel.
        pressKey("SHIFT");
        clickButton(kWheelUp);
        releaseKey("SHIFT");
    }
}

void VncConnection::scrollMouseRight() {
    if (companionWheel("dx", 1)) return;
    bool zorvo, mac;
    {
        std::lock_guard lock(mutex_);
        zorvo = isZorvoVNC_;
        mac = isMac_;
    }
    if (zorvo) {
        clickButton(kWheelRight);
    } else if (mac) {
        pressKey("SHIFT");
        clickButton(kWheelDown);
        releaseKey("SHIFT");
    }
}

// ---------------------------------------------------------------------------------------
// Keys

std::uint16_t VncConnection::keyToKeyCode(const std::string& name) const { return zr::keyToKeyCode(name); }
std::uint16_t VncConnection::keyToVKCode(const std::string& name) const { return zr::keyToVKCode(name); }
std::uint16_t VncConnection::keyToKeySym(const std::string& name) const { return zr::keyToKeySym(name); }

void VncConnection::sendKeyMessage(std::uint8_t type, bool down, std::uint32_t code, bool onProfile) {
    Lock lock(mutex_);
    std::array<std::uint8_t, 8> m{};
    if (type == rfb::kKeyEvent) {
        m = rfb::keyEvent(down, code);
    } else {
        m[0] = type;
        m[1] = down ? (onProfile_ && onProfile ? 0x81 : 0x01) : 0x00;
        m[6] = static_cast<std::uint8_t>(code >> 8);
        m[7] = static_cast<std::uint8_t>(code);
    }
    const bool ok = sendLocked(lock, m.data(), m.size());
    lock.unlock();
    afterSend(ok);
}

void VncConnection::pressKeyCodeOnProfile(std::uint16_t code, bool onProfile) {
    sendKeyMessage(kZorvoKeyCode, true, code, onProfile);
}
void VncConnection::releaseKeyCodeOnProfile(std::uint16_t code, bool onProfile) {
    sendKeyMessage(kZorvoKeyCode, false, code, onProfile);
}
void VncConnection::pressKeySym(std::uint16_t keysym) { sendKeyMessage(rfb::kKeyEvent, true, keysym, false); }
void VncConnection::releaseKeySym(std::uint16_t keysym) { sendKeyMessage(rfb::kKeyEvent, false, keysym, false); }
void VncConnection::pressUnicharOnProfile(char16_t unit, bool onProfile) {
    sendKeyMessage(kZorvoUnicode, true, unit, onProfile);
}
void VncConnection::releaseUnicharOnProfile(char16_t unit, bool onProfile) {
    sendKeyMessage(kZorvoUnicode, false, unit, onProfile);
}

void VncConnection::pressKeyOnProfile(const std::string& name, bool onProfile) {
    sendNamedKeyOnProfile(name, true, onProfile);
}

void VncConnection::releaseKeyOnProfile(const std::string& name, bool onProfile) {
    sendNamedKeyOnProfile(name, false, onProfile);
}

// A key name goes out as a companion line, a ZorvoVNC key code (when the table knows it and
// VNC keys are not asked for), or a plain RFB keysym.
void VncConnection::sendNamedKeyOnProfile(const std::string& name, bool down, bool onProfile) {
    if (companion()) {
        companionKey("keyCodePress", name, down, onProfile);
        return;
    }
    bool vncKeys, zorvo, mac;
    {
        std::lock_guard lock(mutex_);
        vncKeys = useVncKeys_;
        zorvo = isZorvoVNC_;
        mac = isMac_;
    }
    if (!vncKeys && zorvo) {
        const std::uint16_t code = mac ? keyToKeyCode(name) : keyToVKCode(name);
        if (code != 0) {
            sendKeyMessage(kZorvoKeyCode, down, code, onProfile);
            return;
        }
    }
    sendKeyMessage(rfb::kKeyEvent, down, keyToKeySym(name), false);
}

void VncConnection::companionKey(const char* id, const std::string& key, bool down, bool onProfile) {
    auto line = std::make_shared<platform::MapDictionary>();
    line->setObjectForKey(Value(id), "id");
    line->setObjectForKey(Value(key), "key");
    line->setObjectForKey(Value(down), "down");
    // Only a press made for the launched profile says so; a release never does.
    if (down && onProfile) {
        if (std::string_view(id) == "keyCodePress") {
            line->setObjectForKey(Value(true), "switchToApp");
        } else if (auto settings = settings_.lock()) {
            const std::string profile = settings->currentProfile();
            if (!profile.empty()) line->setObjectForKey(Value(profile), "app");
        }
    }
    sendCompanionLine(Value(std::shared_ptr<platform::Dictionary>(line)));
}

void VncConnection::doKeyOnProfile(const std::string& name, bool onProfile) {
    pressKeyOnProfile(name, onProfile);
    releaseKeyOnProfile(name, onProfile);
}

void VncConnection::doKeysOnProfileWithOption(const std::string& keys, bool onProfile, int option) {
    if (option < 0 || option > 2) return;
    for (char16_t unit : platform::utf8ToUtf16(keys)) {
        const std::string name = platform::utf16ToUtf8(std::u16string(1, unit));
        if (option == 0 || option == 1) pressKeyOnProfile(name, onProfile);
        if (option == 0 || option == 2) releaseKeyOnProfile(name, onProfile);
    }
}

void VncConnection::pressCharOnProfile(const std::string& character, bool onProfile) {
    sendCharOnProfile(character, true, onProfile);
}

void VncConnection::releaseCharOnProfile(const std::string& character, bool onProfile) {
    sendCharOnProfile(character, false, onProfile);
}

// A character goes out as a companion line, a ZorvoVNC Unicode key (when the server takes
// Unicode and VNC keys are not asked for), or the RFB keysym of its name.
void VncConnection::sendCharOnProfile(const std::string& character, bool down, bool onProfile) {
    if (companion()) {
        companionKey("keyCharPress", character, down, onProfile);
        return;
    }
    bool vncKeys, unicode;
    {
        std::lock_guard lock(mutex_);
        vncKeys = useVncKeys_;
        unicode = isZorvoVNC_ && sendUnicode_;
    }
    if (!vncKeys && unicode) {
        const std::u16string units = platform::utf8ToUtf16(character);
        // A character beyond the Basic Multilingual Plane goes as its two units.
        for (char16_t unit : units) sendKeyMessage(kZorvoUnicode, down, unit, onProfile);
        return;
    }
    std::uint32_t keysym = keyToKeySym(character);
    // A character the table lacks would go as keysym 0 and be lost on the computer; X names
    // every character beyond Latin-1 by its Unicode keysym.
    if (keysym == 0) {
        if (const auto cp = platform::soleCodePoint(character); cp && *cp >= 0x100) keysym = 0x01000000u + *cp;
    }
    sendKeyMessage(rfb::kKeyEvent, down, keysym, false);
}

void VncConnection::doCharOnProfile(const std::string& character, bool onProfile) {
    if (platform::utf8ToUtf16(character).size() != 1) return;
    pressCharOnProfile(character, onProfile);
    releaseCharOnProfile(character, onProfile);
}

void VncConnection::doCharactersOnProfileWithOption(const std::string& text, bool onProfile, int option) {
    if (option < 0 || option > 2) return;
    // By code point: half a surrogate pair is no character (it would go as U+FFFD).
    for (const std::string& character : platform::splitCodePoints(text)) {
        if (option == 0 || option == 1) pressCharOnProfile(character, onProfile);
        if (option == 0 || option == 2) releaseCharOnProfile(character, onProfile);
    }
}

// ---------------------------------------------------------------------------------------
// Settings and properties

std::string VncConnection::hostName() const {
    std::lock_guard lock(mutex_);
    return hostName_.value_or(std::string());
}
void VncConnection::setHostName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    hostName_ = std::move(name);
}
void VncConnection::setSwapMouse23(bool swap) {
    std::lock_guard lock(mutex_);
    swapMouse23_ = swap;
}
void VncConnection::setSendUnicode(bool sendUnicode) {
    std::lock_guard lock(mutex_);
    sendUnicode_ = sendUnicode;
}
void VncConnection::setPointerEventUpdateInterval(double seconds) {
    std::lock_guard lock(mutex_);
    throttle_.setInterval(seconds);
}

std::optional<std::string> VncConnection::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}
void VncConnection::setUsername(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    username_ = std::move(name);
}
std::optional<std::string> VncConnection::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}
void VncConnection::setPassword(std::optional<std::string> password) {
    std::lock_guard lock(mutex_);
    password_ = std::move(password);
}
std::string VncConnection::ipAddress() const {
    std::lock_guard lock(mutex_);
    return ipAddress_;
}
std::string VncConnection::serverProtocolVersion() const {
    std::lock_guard lock(mutex_);
    return serverProtocolVersion_;
}
std::string VncConnection::clientProtocolVersion() const {
    std::lock_guard lock(mutex_);
    return clientProtocolVersion_;
}
bool VncConnection::isMac() const {
    std::lock_guard lock(mutex_);
    return isMac_;
}
void VncConnection::setIsMac(bool isMac) {
    std::lock_guard lock(mutex_);
    isMac_ = isMac;
}
bool VncConnection::isZorvoVNC() const {
    std::lock_guard lock(mutex_);
    return isZorvoVNC_;
}
bool VncConnection::isZorvoServer() const {
    std::lock_guard lock(mutex_);
    return isZorvoServer_;
}
bool VncConnection::sendUnicode() const {
    std::lock_guard lock(mutex_);
    return sendUnicode_;
}
bool VncConnection::useVncKeys() const {
    std::lock_guard lock(mutex_);
    return useVncKeys_;
}
void VncConnection::setUseVncKeys(bool use) {
    std::lock_guard lock(mutex_);
    useVncKeys_ = use;
}
bool VncConnection::swapMouse23() const {
    std::lock_guard lock(mutex_);
    return swapMouse23_;
}
bool VncConnection::onProfile() const {
    std::lock_guard lock(mutex_);
    return onProfile_;
}
double VncConnection::pointerEventUpdateInterval() const {
    std::lock_guard lock(mutex_);
    return throttle_.interval();
}
double VncConnection::lastPointerEventTime() const {
    std::lock_guard lock(mutex_);
    return throttle_.lastEventTime();
}
int VncConnection::mouseX() const {
    std::lock_guard lock(mutex_);
    return mouseX_;
}
int VncConnection::mouseY() const {
    std::lock_guard lock(mutex_);
    return mouseY_;
}
int VncConnection::maxScreenX() const {
    std::lock_guard lock(mutex_);
    return maxScreenX_;
}
int VncConnection::maxScreenY() const {
    std::lock_guard lock(mutex_);
    return maxScreenY_;
}
std::uint8_t VncConnection::buttonMask() const {
    std::lock_guard lock(mutex_);
    return buttonMask_;
}
double VncConnection::hScrollBuffer() const {
    std::lock_guard lock(mutex_);
    return hScrollBuffer_;
}
double VncConnection::vScrollBuffer() const {
    std::lock_guard lock(mutex_);
    return vScrollBuffer_;
}
void VncConnection::setHandshakeTimeout(double seconds) {
    std::lock_guard lock(mutex_);
    handshakeTimeout_ = seconds;
}

}  // namespace zr
