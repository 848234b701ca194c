#include "remote/VncConnection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Check.h"
#include "platform/MainThreadPost.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/RunLoop.h"
#include "platform/Thread.h"
#include "remote/RfbHandshake.h"
#include "remote/RfbMessages.h"
#include "remote/RfbReader.h"

namespace zr {

using platform::Value;

namespace {

constexpr std::int32_t kTagFirstLine = 1;
constexpr std::int32_t kTagPasswordReply = 2;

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
    /// `companion`: the connection's security type is the ZorvoVNC server's, the only one
    /// whose extension frames mean anything.
    Reader(std::weak_ptr<VncConnection> connection, bool companion)
        : connection_(std::move(connection)), companion_(companion) {}
    ~Reader() override {
        if (ignored_ > 1)
            std::fprintf(stderr, "VncConnection: %llu extension frames of a server without the ZorvoVNC "
                                 "security type were ignored\n", static_cast<unsigned long long>(ignored_));
    }
    // Any server can send the bytes of an extension frame; only the companion's are taken,
    // another's are read past (they are framed by their length) and logged.
    // What a frame asks of the main thread is coalesced: a server sending frames as fast as
    // the wire goes costs this thread's time, never a block per frame on the main thread.
    // The upgrade notice is raised once a connection (a server repeating it would bring the
    // alert back as soon as it is dismissed); the volume on its way is the latest reported.
    void extensionFrameReceived(std::uint8_t subtype, std::span<const std::uint8_t> payload) override {
        if (!companion_) {
            if (ignored_++ == 0)
                std::fprintf(stderr, "VncConnection: ignoring extension frames (subtype %u) from a server "
                                     "without the ZorvoVNC security type\n", static_cast<unsigned>(subtype));
            return;
        }
        if (subtype == 0) {
            if (upgradeRaised_) return;
            upgradeRaised_ = true;
            platform::postToMainIfAlive(connection_, [](VncConnection& c) { c.displayUpgradeAlert(); });
        } else if (subtype == 3 && payload.size() >= 2) {
            auto c = connection_.lock();
            if (!c || c->pendingVolume_.exchange(payload[1]) >= 0) return;
            platform::postToMainIfAlive(connection_, [](VncConnection& c) {
                const int latest = c.pendingVolume_.exchange(-1);
                if (latest >= 0) c.postVolumeNotification(static_cast<float>(latest / 255.0));
            });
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
    const bool companion_;
    // Reader thread only.
    bool upgradeRaised_ = false;
    std::uint64_t ignored_ = 0;
};

void VncConnectionEnvironment::connectionLost(VncConnection& connection) {
    if (connection.isConnected()) connection.disconnect();
}

// --- Life ---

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

// --- Connecting ---

void VncConnection::closeLocked(MessageWriter& writer, Closing* closing) {
    if (buttonMask_ != 0) {
        // No button stays pressed on the computer. A failed send reports nothing: the
        // generation moves on below.
        buttonMask_ = 0;
        sendButtonEvent(writer);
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
        MessageWriter writer(*this);
        closeLocked(writer, &closing);
        isMac_ = isZorvoVNC_ = isZorvoServer_ = false;
        macAddressRequests_.clear();
        socket_ = QueueSocket::create(weak_from_this(), socketQueue_);
        sock = socket_;
        connectStartedAt_ = std::chrono::steady_clock::now();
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
        platform::NotificationCenter::defaultCenter().postNotificationName(kConnectionFailureNotification);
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

std::optional<VncConnection::SocketConnection> VncConnection::connectionOfSocket(const SocketPtr& sock) const {
    // The generation and the status change under the same lock as the socket, so read
    // together they are those of the socket's own connection. Read after the check, the
    // generation could already be that of the next connection (or of the idle time after a
    // report closed this one), whose loss nobody else would report.
    std::lock_guard lock(mutex_);
    if (!sock || sock != socket_) return std::nullopt;
    return SocketConnection{generation_.load(), connStatus_.load()};
}

void VncConnection::socketDidConnectToHostPort(const SocketPtr& sock, const std::string&, std::uint16_t) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    sock->performBlock([&sock] {
        const int fd = sock->socketFD();
        if (fd < 0) return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    });
}

void VncConnection::socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>&) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    const auto current = connectionOfSocket(sock);
    if (!current) return;
    switch (current->status) {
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
            connectionLostFrom(current->generation);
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
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    const auto current = connectionOfSocket(sock);
    if (!current) return;
    if (tag != kTagFirstLine) {
        companionReply(sock, data, tag, current->generation);
        return;
    }
    const std::string line(data.begin(), data.end());
    if (line.rfind("RFB", 0) == 0) {
        startRfb(sock, line, current->generation);
        return;
    }
    if (companionGreeting(sock, data, current->generation)) return;
    postConnectionFailureNotification({});
    disconnect();
}

// --- RFB set-up (on socketQueue_) ---

void VncConnection::startRfb(const SocketPtr& sock, const std::string& firstLine, std::uint64_t generation) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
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
    const rfb::HandshakeResult result = doHandshake(pw.value_or(std::string()));
    if (generation != generation_.load()) return;  // a local disconnect ended the handshake
    switch (result) {
        case rfb::HandshakeResult::Success:
            successStep(generation);
            break;
        case rfb::HandshakeResult::PasswordRejected:
            postConnectionFailureNotification(Value::dictionary({{"error", "password"}}));
            disconnect();  // a refused login leaves nothing half open (reported once)
            break;
        case rfb::HandshakeResult::ArdRefused:
            postConnectionFailureNotification(Value::dictionary({{"error", "ARD"}}));
            disconnect();
            break;
        case rfb::HandshakeResult::Failure:
            postConnectionFailureNotification({});
            disconnect();
            break;
    }
}

rfb::HandshakeResult VncConnection::doHandshake(const std::string& password) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    std::shared_ptr<Wire> wire;
    rfb::Credentials credentials;
    std::string serverVersion;
    double timeout;
    std::chrono::steady_clock::time_point deadline;
    {
        std::lock_guard lock(mutex_);
        wire = wire_;
        credentials.username = username_;
        credentials.password = password_;
        serverVersion = serverProtocolVersion_;
        timeout = handshakeTimeout_;
        deadline = connectStartedAt_.value_or(std::chrono::steady_clock::now()) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(handshakeDeadline_));
    }
    if (!wire) return rfb::HandshakeResult::Failure;
    wire->stream.setTimeouts(timeout, timeout);
    wire->stream.setDeadline(deadline);
    const rfb::HandshakeOutcome out = rfb::doHandshake(wire->stream, serverVersion, credentials, password);
    // After the handshake the server may stay silent for as long as it likes; sends stay bounded.
    wire->stream.setDeadline(std::nullopt);
    wire->stream.setTimeouts(0, timeout);
    std::lock_guard lock(mutex_);
    clientProtocolVersion_ = out.clientVersion;
    isMac_ = out.isMac;
    isZorvoVNC_ = out.isZorvoVNC;
    if (out.result == rfb::HandshakeResult::Success) {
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
    ZR_DCHECK_ON_QUEUE(socketQueue_);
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
    platform::postToMainIfAlive(weak_from_this(), [](VncConnection& c) { c.postConnectionSuccessNotification(); });
}

void VncConnection::startReader(std::uint64_t generation) {
    std::shared_ptr<Wire> wire;
    std::uint8_t bpp;
    bool companion;
    {
        std::lock_guard lock(mutex_);
        wire = wire_;
        bpp = bitsPerPixel_;
        companion = isZorvoVNC_;
    }
    if (!wire) return;
    std::weak_ptr<VncConnection> weak = weak_from_this();
    platform::Thread::detachNewThread(
        [weak, wire, bpp, generation, companion] {
            Reader handler(weak, companion);
            rfb::ServerMessageReader reader(wire->stream, bpp);
            for (;;) {
                const rfb::ReadResult result = reader.readMessage(handler);
                // A message that cannot be framed is no reason to drop the user's connection:
                // what follows is dropped unread, and the connection lasts until it ends.
                if (result == rfb::ReadResult::Unframed) reader.discardRest();
                if (result != rfb::ReadResult::Message) break;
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

bool VncConnection::claimLossReport(std::uint64_t generation) {
    // The highest generation whose loss has been claimed only grows, so of the reader, the
    // socket and any number of senders exactly one claims each connection's end.
    std::uint64_t claimed = lossReportedGeneration_.load();
    while (claimed < generation) {
        if (lossReportedGeneration_.compare_exchange_weak(claimed, generation)) return generation_.load() == generation;
    }
    return false;
}

void VncConnection::connectionLostFrom(std::uint64_t generation) {
    if (!claimLossReport(generation)) return;
    if (inBackground_.load()) {
        disconnect();
        return;
    }
    // Reported only while that connection is still the current one: by the time the main
    // thread runs, the user may have closed it or connected again.
    platform::postToMainIfAlive(weak_from_this(), [generation](VncConnection& c) {
        if (c.generation_.load() == generation) c.disconnectWithError();
    });
}

// --- Closing and reporting ---

void VncConnection::disconnect() {
    Closing closing;
    {
        MessageWriter writer(*this);
        closeLocked(writer, &closing);
        macAddressRequests_.clear();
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
    ZR_DCHECK_MAIN_THREAD();
    if (auto env = environment_.lock()) env->upgradeAlert();
}

void VncConnection::postConnectionSuccessNotification() {
    ZR_DCHECK_MAIN_THREAD();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.postNotificationName(kIsMacSettingChangedNotification);
    center.postNotificationName(kConnectionSuccessNotification);
}

void VncConnection::postConnectionFailureNotification(const Value& userInfo) {
    platform::RunLoop::performOnMainThread(
        [userInfo] {
            platform::NotificationCenter::defaultCenter().postNotificationName(kConnectionFailureNotification, {},
                                                                               userInfo);
        },
        false);
}

void VncConnection::postVolumeNotification(double volume) {
    ZR_DCHECK_MAIN_THREAD();
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kGetSystemVolumeNotification, platform::Object(Value::dictionary({{"volume", volume}})));
}

// --- Sending ---

VncConnection::MessageWriter::MessageWriter(VncConnection& connection)
    : connection_(connection), lock_(connection.mutex_), generation_(connection.generation_.load()) {}

VncConnection::MessageWriter::~MessageWriter() {
    lock_.unlock();
    if (failed_) connection_.sendFailed(generation_);
}

bool VncConnection::MessageWriter::send(std::span<const std::uint8_t> message) {
    if (failed_) return false;  // the stream is broken: nothing after a lost message
    if (connection_.connStatus_.load() != kStatusConnected || !connection_.wire_) return true;  // dropped silently
    failed_ = !connection_.wire_->stream.sendAll(message);
    return !failed_;
}

void VncConnection::sendFailed(std::uint64_t generation) {
    // Reported on the sender's thread, once per connection: the reader thread may be seeing
    // the same end at the same moment.
    if (claimLossReport(generation)) disconnectWithError();
}

void VncConnection::sendFrameBufferUpdateRequest() {
    MessageWriter writer(*this);
    writer.send(rfb::framebufferUpdateRequest(static_cast<std::uint16_t>(maxScreenX_),
                                              static_cast<std::uint16_t>(maxScreenY_)));
}

// --- Settings and properties ---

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
void VncConnection::setHandshakeDeadline(double seconds) {
    std::lock_guard lock(mutex_);
    handshakeDeadline_ = seconds;
}

}  // namespace zr
