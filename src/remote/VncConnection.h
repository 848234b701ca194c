// VncConnection: the application's one remote connection. It opens a TCP connection to a
// computer through a QueueSocket, runs the RFB handshake when the computer's first line is an
// RFB version, reports success and failure by notification, and turns key names,
// characters, pointer moves, clicks and scrolls into RFB messages.
//
// Inside, the pieces are separate: the handshake (RfbHandshake, with one handler per
// security type in RfbSecurity), the client messages (RfbMessages), the server-message reader
// (RfbReader), the key tables (KeyTables) and the pointer throttle (PointerThrottle). The
// class itself is split by idea: connecting, the message writer and properties
// (VncConnection.cpp), the pointer (VncConnectionPointer.cpp), keys and characters
// (VncConnectionKeys.cpp), the companion servers' wire (VncConnectionCompanion.cpp), macros
// (VncConnectionMacros.cpp) and Wake-on-LAN (VncConnectionWakeOnLan.cpp).
//
// Threads and what guards what:
//  * Socket callbacks, the handshake and the success step run on `socketQueue_` (serial;
//    checked in debug trees). Notifications and alerts reach the main thread (checked).
//  * Input operations run on their callers' threads (main thread, touch-view queues).
//  * One reader thread per RFB connection receives server messages.
//  * `mutex_` guards every field below it in the class. Every RFB and ZorvoVNC message goes
//    out through one `MessageWriter`, which holds `mutex_` while the message is built and
//    written, so each goes out whole and in order.
//  * `connStatus_` and `generation_` are atomics as well, for the reader thread's checks;
//    `pendingVolume_` coalesces the volume reports the reader hands the main thread (the
//    reader raises the upgrade notice once a connection, on its own).
//  * The end of a connection may be seen by the reader, the socket and any sender at once;
//    `lossReportedGeneration_` lets exactly one of them report it. Each names the generation
//    it saw end: the reader and senders their own, a socket callback the one it read with its
//    socket check (never a later one, which a report may already have begun).
// The descriptor: once the first line says RFB, the socket's own reading is left idle (it
// reads nothing without a queued read and stays open at the end of the stream) and the
// connection works on its own duplicate of the descriptor (`Wire`), shared by the writers and
// the reader thread, closed only when the last of them lets go. A local disconnect shuts the
// connection down, which wakes the reader; the generation tells it that its connection ended,
// so it neither reports nor touches a later connection's descriptor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"
#include "remote/ConnectionRecords.h"
#include "remote/MacroString.h"
#include "remote/PointerThrottle.h"
#include "remote/RemoteConnection.h"
#include "remote/RfbSecurity.h"
#include "remote/SettingsConnection.h"
#include "sockets/QueueSocket.h"

namespace zr {

class VncConnection;
struct ProfileLaunch;

/// What the connection needs from the application delegate. Every operation has a default
/// that does what an application without a user interface would.
class VncConnectionEnvironment {
public:
    virtual ~VncConnectionEnvironment() = default;
    /// The delegate's `connectionLost`: acts only while connected; posts "ConnectionLost",
    /// forgets the last connection, closes the connection and shows "Connection Error".
    /// Default: closes the connection.
    virtual void connectionLost(VncConnection& connection);
    /// The delegate's `upgradeAlert` ("Unsupported Feature").
    virtual void upgradeAlert() {}
    /// The ZorvoConnect server's MAC addresses, joined with ",", told after the connection has
    /// stored them as the "mac" of the computer's record (called on the connection's queue).
    virtual void macAddressesReceived(const std::string& /*joined*/) {}
    /// The delegate's `setLastConnection:` (called on the connection's queue).
    virtual void setLastConnection(const platform::Value& /*lastConnection*/) {}
    /// The computers' records ("Connections"), where the MAC addresses are kept. Default:
    /// none (nothing is looked up or written).
    virtual std::shared_ptr<ConnectionRecords> connectionRecords() { return nullptr; }
};

/// Settings the connection reads itself (the settings store pushes the others through
/// SettingsConnection). Defaults until the application wires the settings store.
class VncConnectionSettings {
public:
    virtual ~VncConnectionSettings() = default;
    /// The setting "Profile": the current profile's name, empty when none.
    virtual std::string currentProfile() const { return {}; }
};

class VncConnection final : public QueueSocketDelegate,
                            public SettingsConnection,
                            public RemoteConnection,
                            public std::enable_shared_from_this<VncConnection> {
    struct Private {};

public:
    /// Status values (`conn_status`).
    static constexpr int kStatusIdle = 0;
    static constexpr int kStatusAuthenticating = 1;
    static constexpr int kStatusConnected = 2;
    static constexpr double kConnectTimeout = 6.0;
    /// Bounds of the first line: the time to wait for it and its longest accepted length.
    static constexpr double kFirstLineTimeout = 10.0;
    static constexpr std::size_t kFirstLineMaxLength = 64 * 1024;
    /// Real-time bound of each handshake receive and of every send.
    static constexpr double kHandshakeTimeout = 10.0;
    /// Real-time bound of the whole way from connecting to the end of ServerInit: a server
    /// that paces its bytes just inside each receive's bound still ends here, as a failure.
    static constexpr double kHandshakeDeadline = 30.0;
    /// Scroll amount that makes one wheel step.
    static constexpr int kScrollStep = 45;

    /// init.
    static std::shared_ptr<VncConnection> create(std::weak_ptr<VncConnectionEnvironment> environment = {},
                                                 std::weak_ptr<VncConnectionSettings> settings = {});
    VncConnection(Private, std::weak_ptr<VncConnectionEnvironment> environment,
                  std::weak_ptr<VncConnectionSettings> settings);
    ~VncConnection() override;
    VncConnection(const VncConnection&) = delete;
    VncConnection& operator=(const VncConnection&) = delete;

    // --- connecting and closing ---------------------------------------------------------
    bool isConnected() const override { return connStatus_.load() == kStatusConnected; }
    int connStatus() const { return connStatus_.load(); }
    /// connectToHost:onPort: (the port string's integer value, cut to 16 bits).
    void connectToHostOnPort(const std::string& host, const std::string& port) override;
    /// connectToService: with a resolved service's name and addresses: the first IPv4 address
    /// (16 bytes), else the first address. Without addresses "ConnectionFailure" is posted at
    /// once, on the calling thread.
    void connectToService(const std::string& serviceName, const std::vector<Data>& addresses) override;
    /// connectToAddress: (a socket address, Linux or BSD layout).
    void connectToAddress(const Data& address) override;
    void disconnect() override;
    void disconnectWithError();
    void reportError();
    void displayUpgradeAlert();
    void postConnectionSuccessNotification();
    void postConnectionFailureNotification(const platform::Value& userInfo);
    void postVolumeNotification(double volume);

    // --- QueueSocketDelegate ------------------------------------------------------------
    void socketDidConnectToHostPort(const SocketPtr& sock, const std::string& host, std::uint16_t port) override;
    void socketDidDisconnectWithError(const SocketPtr& sock, const std::optional<platform::Error>& error) override;
    void socketDidReadDataWithTag(const SocketPtr& sock, const Data& data, std::int32_t tag) override;
    std::optional<double> socketShouldTimeoutReadWithTagElapsedBytesDone(const SocketPtr& sock, std::int32_t tag,
                                                                          double elapsed, std::size_t bytesDone) override;
    std::optional<double> socketShouldTimeoutWriteWithTagElapsedBytesDone(const SocketPtr& sock, std::int32_t tag,
                                                                           double elapsed,
                                                                           std::size_t bytesDone) override;

    // --- RFB ------------------------------------------------------------------------------
    /// doHandshake: on the current descriptor (on the socket queue).
    rfb::HandshakeResult doHandshake(const std::string& password);
    void sendFrameBufferUpdateRequest();
    void sendPointerEvent();
    void sendButtonEvent();

    // --- pointer, buttons, wheel ----------------------------------------------------------
    void moveMouseByXAndY(int dx, int dy) override;
    void pressMouseLeft() override;
    void releaseMouseLeft() override;
    void pressMouseRight() override;
    void releaseMouseRight() override;
    void pressMouseMiddle() override;
    void releaseMouseMiddle() override;
    /// scrollMouse: (x horizontal, y vertical; positive y scrolls down).
    void scrollMouse(double x, double y) override;
    void scrollMouseUp() override;
    void scrollMouseDown() override;
    void scrollMouseLeft() override;
    void scrollMouseRight() override;

    // --- key tables -----------------------------------------------------------------------
    std::uint16_t keyToKeyCode(const std::string& name) const;
    std::uint16_t keyToVKCode(const std::string& name) const;
    std::uint16_t keyToKeySym(const std::string& name) const;

    // --- keys and characters --------------------------------------------------------------
    void pressKeyCodeOnProfile(std::uint16_t code, bool onProfile);
    void releaseKeyCodeOnProfile(std::uint16_t code, bool onProfile);
    void pressKeySym(std::uint16_t keysym);
    void releaseKeySym(std::uint16_t keysym);
    /// A press and its release in one write (one packet): how a typed key goes.
    void tapKeySym(std::uint16_t keysym);
    void pressUnicharOnProfile(char16_t unit, bool onProfile);
    void releaseUnicharOnProfile(char16_t unit, bool onProfile);
    void pressKeyOnProfile(const std::string& name, bool onProfile) override;
    void releaseKeyOnProfile(const std::string& name, bool onProfile) override;
    void doKeyOnProfile(const std::string& name, bool onProfile) override;
    void doKeysOnProfileWithOption(const std::string& keys, bool onProfile, int option) override;
    void pressCharOnProfile(const std::string& character, bool onProfile);
    void releaseCharOnProfile(const std::string& character, bool onProfile);
    void doCharOnProfile(const std::string& character, bool onProfile);
    void doCharactersOnProfileWithOption(const std::string& text, bool onProfile, int option) override;
    void pressChar(const std::string& character) { pressCharOnProfile(character, false); }
    void releaseChar(const std::string& character) { releaseCharOnProfile(character, false); }
    void doChar(const std::string& character) { doCharOnProfile(character, false); }

    // --- Wake-on-LAN and MAC addresses (VncConnectionWakeOnLan.cpp) ------------------------
    /// sendMagicPacket: wakes the computer with the MAC text `mac` (see WakeOnLan.h); invalid
    /// text, no usable interface or a failed send end silently.
    void sendMagicPacket(const std::string& mac) override;
    /// ip2mac: the MAC text of an IPv4 address from the address-resolution table, or nothing.
    std::optional<std::string> ip2mac(const std::optional<std::string>& ip) const;
    /// getMACAddresses: once per computer, stores the computer's MAC addresses in its record
    /// ("mac"): on the ZorvoConnect server those it reports ("macAddressesGet", the reply
    /// written on the connection's queue), on other servers the one the address-resolution
    /// table knows. Does nothing without a host name.
    void getMACAddresses() override;
    static int hexDigitValue(char c);

    // --- macros, launches, URLs (VncConnectionMacros.cpp) ----------------------------------
    /// doMacro:withOption:onProfile: — runs a MacroString on the calling thread.
    void doMacroWithOptionOnProfile(const std::string& macro, int option, bool onProfile) override;
    /// doShortcut:onProfile:withOption: (the shortcut text without its brackets).
    void doShortcutOnProfileWithOption(const std::string& shortcut, bool onProfile, int option);
    /// The screens macro commands open; the calls reach it on the main thread. Held weakly.
    void setMacroPresenter(std::weak_ptr<MacroPresenter> presenter);
    /// sendUrl: asks the computer to open the URL (companion servers only).
    void sendUrl(const std::string& url) override;
    /// processHttpURL: a URL, optionally a blank and a body (then POST); "localhost" becomes
    /// the connected address. Fire and forget.
    void processHttpURL(const std::string& text);
    /// The request processHttpURL sends (without sending it).
    platform::URLRequest httpRequestForMacro(const std::string& text) const;

    // --- SettingsConnection -----------------------------------------------------------------
    std::string hostName() const override;
    void setSwapMouse23(bool swap) override;
    void setSendUnicode(bool sendUnicode) override;
    void setPointerEventUpdateInterval(double seconds) override;
    /// Launch requests go to the companion servers only; on a plain VNC server nothing is sent.
    void sendProfile(const std::string& profileName) override;

    // --- strings and volume (companion servers) ---------------------------------------------
    /// sendString: the ZorvoVNC string frame (UTF-16BE text after a 0 byte); nothing on other
    /// servers or while not connected. A text whose frame would not fit the 16-bit length
    /// (more than 32767 UTF-16 units) is refused whole: a cut path would launch the wrong program.
    void sendString(const std::string& text);
    /// getVolume: asks a companion server for the computer's volume ("GetSystemVolume" answers
    /// later); true on either companion server, false on a plain VNC server.
    bool getVolume() override;
    /// setVolume: (clamped to 0..1).
    void setVolume(double volume) override;
    /// The ZorvoConnect branch of getMACAddresses: sends "macAddressesGet" for the current
    /// host; a reply with addresses is written into that host's record and told to the
    /// environment's macAddressesReceived. Nothing on other servers.
    void requestMACAddresses();

    // --- companion-server password response ------------------------------------------------
    /// hexStringFromData: upper-case hexadecimal text.
    static std::string hexStringFromData(const Data& data);
    /// dataFromHexString: a final odd digit is ignored; nullopt on a character that is no digit.
    static std::optional<Data> dataFromHexString(const std::string& hex);
    /// vncEncryptData:withPassword: the 16-byte VNC response (challenge zero-padded to 16).
    static Data vncEncryptDataWithPassword(const Data& challenge, const std::string& password);

    // --- properties -----------------------------------------------------------------------
    void setHostName(std::optional<std::string> name);
    std::optional<std::string> username() const override;
    void setUsername(std::optional<std::string> name) override;
    std::optional<std::string> password() const override;
    void setPassword(std::optional<std::string> password) override;
    std::string ipAddress() const override;
    std::string serverProtocolVersion() const;
    std::string clientProtocolVersion() const;
    bool isMac() const override;
    void setIsMac(bool isMac) override;
    bool isZorvoVNC() const override;
    bool isZorvoServer() const override;
    bool sendUnicode() const;
    bool useVncKeys() const;
    void setUseVncKeys(bool use) override;
    bool swapMouse23() const;
    bool onProfile() const;
    bool inBackground() const override { return inBackground_.load(); }
    void setInBackground(bool background) override { inBackground_.store(background); }
    double pointerEventUpdateInterval() const;
    /// Monotonic time (seconds, installed clock) of the last pointer move sent.
    double lastPointerEventTime() const;
    int mouseX() const;
    int mouseY() const;
    int maxScreenX() const;
    int maxScreenY() const;
    std::uint8_t buttonMask() const;
    double hScrollBuffer() const;
    double vScrollBuffer() const;
    /// The real-time bound of handshake steps and sends (kHandshakeTimeout unless changed).
    void setHandshakeTimeout(double seconds);
    /// The real-time bound from connecting to the end of ServerInit (kHandshakeDeadline
    /// unless changed).
    void setHandshakeDeadline(double seconds);

    /// Number of framebuffer updates the reader has seen (the client never asks for screen
    /// contents itself; tests and benchmarks use an update to know the server caught up).
    std::uint64_t framebufferUpdatesReceived() const { return framebufferUpdates_.load(); }

    /// The serial queue of the socket callbacks and the handshake.
    const std::shared_ptr<platform::DispatchQueue>& socketQueue() const { return socketQueue_; }

private:
    void sendNamedKeyOnProfile(const std::string& name, bool down, bool onProfile);
    /// What a key message says: down, up, or both at once (a tap: one write for the pair).
    enum class Stroke { kPress, kRelease, kTap };
    /// A character as UTF-16 units (its first unit goes on the Unicode route).
    void sendCharOnProfile(const std::u16string& units, Stroke stroke, bool onProfile);
    struct Wire;
    class Reader;
    using Lock = std::unique_lock<std::mutex>;

    /// The one writer of client messages: holds `mutex_` from construction to destruction,
    /// so the caller builds its messages from the guarded fields and each goes out whole
    /// and in order. A message is sent only while connected (dropped silently otherwise);
    /// after a failed send nothing more goes out, and once the lock is released the loss is
    /// reported on this thread (once per connection).
    class MessageWriter {
    public:
        explicit MessageWriter(VncConnection& connection);
        ~MessageWriter();
        MessageWriter(const MessageWriter&) = delete;
        MessageWriter& operator=(const MessageWriter&) = delete;
        /// False when the message could not go out whole.
        bool send(std::span<const std::uint8_t> message);
        const Lock& lock() const { return lock_; }

    private:
        VncConnection& connection_;
        Lock lock_;
        const std::uint64_t generation_;
        bool failed_ = false;
    };

    /// What a closing connection hands over to be shut down outside the lock.
    struct Closing {
        std::shared_ptr<QueueSocket> socket;
        std::shared_ptr<Wire> wire;
    };
    /// Releases held buttons, ends the current generation and takes the socket and the wire.
    void closeLocked(MessageWriter& writer, Closing* closing);
    static void finishClosing(Closing& closing);
    std::shared_ptr<QueueSocket> replaceSocket();
    void startRfb(const SocketPtr& sock, const std::string& firstLine, std::uint64_t generation);
    void successStep(std::uint64_t generation);
    void startReader(std::uint64_t generation);
    void readerEnded(std::uint64_t generation);
    void connectionLostFrom(std::uint64_t generation);
    /// True for the one caller that reports the end of connection `generation` (and only
    /// while it is the current connection).
    bool claimLossReport(std::uint64_t generation);
    /// A send of connection `generation` failed: `disconnectWithError` on this thread, once.
    void sendFailed(std::uint64_t generation);
    bool isCurrentSocket(const SocketPtr& sock) const;
    /// What a socket callback acts on: the connection `sock` belongs to, taken together under
    /// `mutex_`, or nothing when `sock` is no longer the current socket.
    struct SocketConnection {
        std::uint64_t generation;
        int status;
    };
    std::optional<SocketConnection> connectionOfSocket(const SocketPtr& sock) const;

    /// The pointer message of the current position and mask (relative on ZorvoVNC).
    bool sendPointerEvent(MessageWriter& writer);
    /// The mask without motion.
    bool sendButtonEvent(MessageWriter& writer);
    /// Sets or clears `bit` of the button mask and sends a button event.
    void changeButton(std::uint8_t bit, bool down);
    void clickButton(std::uint8_t bit);
    void scheduleFlushLocked(const Lock&);
    void flushPointer();
    void sendKeyMessage(std::uint8_t type, Stroke stroke, std::uint32_t code, bool onProfile);
    /// A sideways wheel step on an RFB server: its own bit on ZorvoVNC, SHIFT and the
    /// vertical bit on a Mac, nothing on other computers.
    void sidewaysStep(std::uint8_t zorvoBit, std::uint8_t macShiftedBit);
    std::uint8_t leftBit() const;
    std::uint8_t rightBit() const;
    std::uint8_t middleBit() const;
    void mouseButton(const char* companionKey, std::uint8_t (VncConnection::*bit)() const, bool down);
    /// One wheel step as a companion line; false (nothing sent) on other servers.
    bool companionWheel(const char* axis, int step);
    /// A "keyCodePress" or "keyCharPress" line.
    void companionKey(const char* id, const std::string& key, bool down, bool onProfile);

    // --- ZorvoConnect line protocol (VncConnectionCompanion.cpp) ----------------------------
    // Writers of this class's other parts (launches, URLs, macros) use these two helpers for
    // the companion servers' wire.
    /// Writes one client line to the ZorvoConnect server: the command's compact JSON and CR LF
    /// queued as one write on the socket, so lines from several threads never mix. Does
    /// nothing without a socket. Callers test isZorvoServer first.
    void sendCompanionLine(const platform::Value& command);
    /// Sends one ZorvoVNC extension frame (0x58, subtype, 16-bit length, payload) by the RFB
    /// sending rule: only while connected, whole, `disconnectWithError` when it cannot go out.
    /// False when the payload is longer than 65535 bytes (nothing sent).
    bool sendZorvoFrame(std::uint8_t subtype, const std::vector<std::uint8_t>& payload);
    /// The greeting (first line that is not RFB); false when it is no companion greeting.
    bool companionGreeting(const SocketPtr& sock, const Data& line, std::uint64_t generation);
    /// A reply read with tag 2 (password), 3 (volume) or 4 (MAC addresses).
    void companionReply(const SocketPtr& sock, const Data& line, std::int32_t tag, std::uint64_t generation);
    /// Queues the read of one reply line (CR LF, bounded length).
    void queueCompanionRead(const std::shared_ptr<QueueSocket>& sock, double timeout, std::int32_t tag);
    bool companion() const;
    /// Rewrites the record `host` with the connection's login and `mac` (keeping its port,
    /// domain and service).
    void storeMacAddress(const std::string& host, const std::string& mac);

    const std::weak_ptr<VncConnectionEnvironment> environment_;
    const std::weak_ptr<VncConnectionSettings> settings_;
    const std::shared_ptr<platform::DispatchQueue> socketQueue_;
    std::atomic<int> connStatus_{kStatusIdle};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> inBackground_{false};
    /// The highest generation whose lost connection has been reported.
    std::atomic<std::uint64_t> lossReportedGeneration_{0};
    std::atomic<std::uint64_t> framebufferUpdates_{0};
    /// The latest volume byte the reader saw and the main thread has not yet posted; -1: none.
    std::atomic<int> pendingVolume_{-1};

    mutable std::mutex mutex_;
    std::shared_ptr<QueueSocket> socket_;
    std::shared_ptr<Wire> wire_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::optional<std::string> hostName_{std::string()};
    std::string ipAddress_;
    std::string serverProtocolVersion_;
    std::string clientProtocolVersion_;
    std::uint8_t bitsPerPixel_ = 0;
    int mouseX_ = 0;
    int mouseY_ = 0;
    int maxScreenX_ = 0;
    int maxScreenY_ = 0;
    std::uint8_t buttonMask_ = 0;
    bool isZorvoVNC_ = false;
    bool isZorvoServer_ = false;
    bool isMac_ = false;
    bool onProfile_ = false;
    bool sendUnicode_ = false;
    bool useVncKeys_ = false;
    bool swapMouse23_ = false;
    PointerThrottle throttle_;
    /// Motion held back by the throttle and not yet sent; a flush is scheduled for it.
    bool pointerPending_ = false;
    bool flushScheduled_ = false;
    double hScrollBuffer_ = 0;
    double vScrollBuffer_ = 0;
    double handshakeTimeout_ = kHandshakeTimeout;
    double handshakeDeadline_ = kHandshakeDeadline;
    /// When the current connection attempt began (the handshake's deadline counts from it).
    std::optional<std::chrono::steady_clock::time_point> connectStartedAt_;
    std::weak_ptr<MacroPresenter> macroPresenter_;
    /// Host names of the MAC-address requests sent to the ZorvoConnect server and not yet
    /// answered, in order (its replies come in the order of the requests).
    std::deque<std::string> macAddressRequests_;

    /// The presenter wrapped so its calls reach the main thread; null when none is set.
    std::unique_ptr<MacroPresenter> macroPresenterSnapshot() const;
    /// Plays parsed macro steps on the calling thread; `depth` counts the named macros this run
    /// is inside (bounded by MacroString::kMaxMacroDepth).
    void playMacroSteps(const std::vector<MacroStep>& steps, MacroPresenter* presenter, int depth);
    /// The action of the named macro: the current profile's macros.plist first, then
    /// global.plist; absent when no record's "text" equals `title`.
    std::optional<std::string> namedMacroAction(const std::string& title) const;
    /// Hands a launch or URL request to the companion line or the ZorvoVNC string frame.
    void sendLaunch(const ProfileLaunch& launch);
};

}  // namespace zr
