// The companion servers' wire of VncConnection: the ZorvoConnect line protocol (greeting,
// password check, client lines, replies by tag) and the ZorvoVNC extension frames (strings,
// volume). The pointer and key operations choose these through `companion()`/`isZorvoVNC_`.
//
// Replies are untrusted: each line is read with a maximum length, and every field's type is
// checked before use (a field of the wrong type counts as absent).
#include <algorithm>
#include <array>
#include <cmath>

#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"
#include "platform/Check.h"
#include "platform/Hex.h"
#include "platform/MainThreadPost.h"
#include "platform/NotificationCenter.h"
#include "platform/Utf16.h"
#include "remote/Des.h"
#include "remote/RfbMessages.h"
#include "remote/VncConnection.h"

namespace zr {

using platform::Value;

namespace {

constexpr std::int32_t kTagLine = 0;
constexpr std::int32_t kTagPassword = 2;
constexpr std::int32_t kTagVolume = 3;
constexpr std::int32_t kTagMacAddresses = 4;
constexpr double kPasswordTimeout = 5.0;
constexpr double kMacAddressesTimeout = 10.0;
constexpr double kNoTimeout = -1.0;
/// Longest reply line accepted; a longer one ends the read with an error.
constexpr std::size_t kReplyMaxLength = 64 * 1024;
constexpr std::uint8_t kFrameString = 2;
constexpr std::uint8_t kFrameVolume = 3;
constexpr std::size_t kChallengeLength = 16;

/// The JSON object of a line, or null when the line is no JSON object.
Value parseObject(const Data& line) {
    Value v = objectFromJSONData(line);
    return v.isDictionary() ? v : Value();
}

/// The string at `key`, or nullopt when it is absent or not a string.
std::optional<std::string> stringField(const Value& object, const char* key) {
    const Value& v = object[key];
    if (!v.isString()) return std::nullopt;
    return v.stringValue();
}

}  // namespace

// --- Hex text and the VNC response ---

std::string VncConnection::hexStringFromData(const Data& data) { return platform::hexString(data, true); }

std::optional<Data> VncConnection::dataFromHexString(const std::string& hex) {
    Data out;
    const std::size_t n = hex.size() / 2;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = platform::hexDigitValue(hex[2 * i]);
        const int lo = platform::hexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

Data VncConnection::vncEncryptDataWithPassword(const Data& challenge, const std::string& password) {
    std::uint8_t block[16] = {};
    std::copy_n(challenge.begin(), std::min(challenge.size(), sizeof block), block);
    // The companion server's key is the low 8 bits of each of the first eight UTF-16 units
    // (the RFB key uses a character set instead: VncAuthSecurity::keyFromPassword).
    std::array<std::uint8_t, 8> key{};
    const std::u16string units = platform::utf8ToUtf16(password);
    for (std::size_t i = 0; i < units.size() && i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(units[i]);
    const auto response = vncEncryptChallenge(block, key.data());
    return Data(response.begin(), response.end());
}

// --- Writing ---

bool VncConnection::companion() const {
    std::lock_guard lock(mutex_);
    return isZorvoServer_;
}

void VncConnection::sendCompanionLine(const Value& command) {
    std::optional<Data> json = JSONData(command);
    if (!json) return;
    json->push_back(0x0D);
    json->push_back(0x0A);
    std::shared_ptr<QueueSocket> sock;
    {
        std::lock_guard lock(mutex_);
        sock = socket_;
    }
    if (sock) sock->writeDataWithTimeoutTag(std::move(*json), kNoTimeout, kTagLine);
}

bool VncConnection::sendZorvoFrame(std::uint8_t subtype, const std::vector<std::uint8_t>& payload) {
    if (payload.size() > rfb::kMaxExtensionPayload) return false;
    const std::vector<std::uint8_t> frame = rfb::extensionFrame(subtype, payload);
    MessageWriter writer(*this);
    writer.send(frame);
    return true;
}

void VncConnection::queueCompanionRead(const std::shared_ptr<QueueSocket>& sock, double timeout, std::int32_t tag) {
    if (sock) sock->readDataToDataWithTimeoutMaxLengthTag(QueueSocket::CRLFData(), timeout, kReplyMaxLength, tag);
}

// --- Strings and volume ---

void VncConnection::sendString(const std::string& text) {
    if (!isZorvoVNC()) return;
    const std::u16string units = platform::utf8ToUtf16(text);
    if (1 + 2 * units.size() > rfb::kMaxExtensionPayload) return;  // does not fit the frame: refused whole
    std::vector<std::uint8_t> payload{0};
    payload.reserve(1 + 2 * units.size());
    for (char16_t u : units) {
        payload.push_back(static_cast<std::uint8_t>(u >> 8));
        payload.push_back(static_cast<std::uint8_t>(u));
    }
    sendZorvoFrame(kFrameString, payload);
}

bool VncConnection::getVolume() {
    bool server, vnc;
    std::shared_ptr<QueueSocket> sock;
    {
        std::lock_guard lock(mutex_);
        server = isZorvoServer_;
        vnc = isZorvoVNC_;
        sock = socket_;
    }
    if (server) {
        sendCompanionLine(Value::dictionary({{"id", "volumeGet"}}));
        queueCompanionRead(sock, kNoTimeout, kTagVolume);
        return true;
    }
    if (vnc) {
        sendZorvoFrame(kFrameVolume, {0});
        return true;
    }
    return false;
}

void VncConnection::setVolume(double volume) {
    // A volume outside 0..1 (or not a number) would wrap around in the byte: clamped.
    const double v = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    bool server, vnc;
    {
        std::lock_guard lock(mutex_);
        server = isZorvoServer_;
        vnc = isZorvoVNC_;
    }
    if (server) {
        sendCompanionLine(Value::dictionary({{"id", "volumeSet"}, {"value", v}}));
    } else if (vnc) {
        sendZorvoFrame(kFrameVolume, {1, static_cast<std::uint8_t>(static_cast<unsigned>(v * 255.0))});
    }
}

void VncConnection::requestMACAddresses() {
    std::shared_ptr<QueueSocket> sock;
    {
        std::lock_guard lock(mutex_);
        if (!isZorvoServer_) return;
        sock = socket_;
        macAddressRequests_.push_back(hostName_.value_or(std::string()));
    }
    sendCompanionLine(Value::dictionary({{"id", "macAddressesGet"}}));
    queueCompanionRead(sock, kMacAddressesTimeout, kTagMacAddresses);
}

// --- Greeting and replies (on socketQueue_) ---

bool VncConnection::companionGreeting(const SocketPtr& sock, const Data& line, std::uint64_t generation) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    const Value greeting = parseObject(line);
    if (greeting.isNull()) return false;
    const std::optional<std::string> authentication = stringField(greeting, "authentication");
    if (!authentication || (*authentication != "none" && *authentication != "vnc")) return false;
    const std::optional<std::string> os = stringField(greeting, "server-os");
    const bool mac = os && os->rfind("Mac OS X", 0) == 0;
    if (*authentication == "none") {
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_.load()) return true;
            isZorvoServer_ = true;
            isMac_ = mac;
            password_ = std::string();
        }
        successStep(generation);
        return true;
    }
    // "vnc": a challenge of exactly 16 bytes in hexadecimal, or the greeting is refused.
    const std::optional<std::string> hex = stringField(greeting, "authentication-challenge");
    const std::optional<Data> challenge = hex ? dataFromHexString(*hex) : std::nullopt;
    if (!challenge || challenge->size() != kChallengeLength || hex->size() != 2 * kChallengeLength) return false;
    std::string pw;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_.load()) return true;
        isZorvoServer_ = true;
        isMac_ = mac;
        connStatus_ = kStatusAuthenticating;
        pw = password_.value_or(std::string());
    }
    const Data response = vncEncryptDataWithPassword(*challenge, pw);
    sendCompanionLine(Value::dictionary({{"id", "handshake"}, {"authentication-response", hexStringFromData(response)}}));
    queueCompanionRead(sock, kPasswordTimeout, kTagPassword);
    return true;
}

void VncConnection::companionReply(const SocketPtr&, const Data& line, std::int32_t tag, std::uint64_t generation) {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    const Value reply = parseObject(line);
    const Value& value = reply.isNull() ? Value::null() : reply["value"];
    switch (tag) {
        case kTagPassword: {
            if (connStatus_.load() != kStatusAuthenticating) break;  // no password check pending
            // A reply that does not parse, or whose field is no boolean or number, fails the check.
            const Value& passed = reply.isNull() ? Value::null() : reply["authentication-passed"];
            const bool ok = (passed.isBool() || passed.isInteger() || passed.isReal()) && passed.boolValue();
            if (ok) {
                successStep(generation);
            } else {
                postConnectionFailureNotification(Value::dictionary({{"error", "password"}}));
                disconnect();  // a refused login leaves nothing half open
            }
            break;
        }
        case kTagVolume:
            if (value.isInteger() || value.isReal()) {
                const double v = std::clamp(value.doubleValue(), 0.0, 1.0);
                platform::postToMainIfAlive(weak_from_this(), [v](VncConnection& c) { c.postVolumeNotification(v); });
            }
            break;
        case kTagMacAddresses: {
            std::string host;
            {
                std::lock_guard lock(mutex_);
                if (macAddressRequests_.empty()) break;
                host = std::move(macAddressRequests_.front());
                macAddressRequests_.pop_front();
            }
            if (!value.isArray()) break;  // no addresses: nothing is written
            std::string joined;
            for (std::size_t i = 0; i < value.count(); ++i) {
                if (!value[i].isString() || value[i].stringValue().empty()) continue;
                if (!joined.empty()) joined += ",";
                joined += value[i].stringValue();
            }
            if (joined.empty()) break;
            if (!host.empty()) storeMacAddress(host, joined);
            if (auto env = environment_.lock()) env->macAddressesReceived(joined);
            break;
        }
        default:
            break;
    }
}

}  // namespace zr
