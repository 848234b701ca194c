// A RemoteConnection that records every call as a line with the virtual time it came at and
// the thread it came on, for screen, pad and touch-view tests. Flags are settable; `getVolume`
// answers what the test set. Thread-safe (touch views call from their operation queues).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "remote/RemoteConnection.h"

namespace zr::testing {

// Stands in for a remote computer by turning each action a caller makes into one line of text. The
// overriding methods build that text from their own name and arguments and hand it to record(),
// which adds the time and thread and appends it to one list. calls(), texts() and clear() work on
// that list under the same mutex. Some setters and disconnect() also change what the getters
// answer later, while the plain state getters leave no line, so polling them does not disturb an
// expected sequence.
class RecordingConnection : public RemoteConnection {
public:
    // record() fills this with a braced list, so the order of the fields matters: text, time,
    // thread flag.
    struct Call {
        std::string text;   ///< e.g. "moveMouseByXAndY 3 -2", "doMacroWithOptionOnProfile [CMD+c] 0 1"
        double time;        ///< seconds on the installed clock
        bool onMainThread;  ///< whether it came on the main thread
    };

    // --- what the test reads ---
    std::vector<Call> calls() const {
        // The copy is made while the lock is held, so a test can walk the result while other
        // threads go on recording.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    /// The texts only, in order.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& c : calls_) out.push_back(c.text);
        return out;
    }
    // Drops the recorded calls only; flags, credentials and the background state stay as they are.
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // --- what the test sets ---
    bool connected = true;
    bool mac = false;
    bool zorvoVNC = false;
    bool zorvoServer = false;
    bool volumeAnswer = false;
    std::string host = "test-host";
    std::string address = "127.0.0.1";

    // --- state and credentials ---
    bool isConnected() const override { return connected; }
    bool isMac() const override { return mac; }
    // The comma runs the assignment first, then the recording: setIsMac(true) makes isMac() answer
    // true and leaves "setIsMac 1".
    void setIsMac(bool v) override { mac = v, record("setIsMac " + b(v)); }
    bool isZorvoVNC() const override { return zorvoVNC; }
    bool isZorvoServer() const override { return zorvoServer; }
    void setUseVncKeys(bool use) override { record("setUseVncKeys " + b(use)); }
    std::optional<std::string> username() const override { return username_; }
    // No name is recorded as "(nil)", an empty one as nothing after the space, so a test can tell
    // the two apart.
    void setUsername(std::optional<std::string> name) override { username_ = name, record("setUsername " + o(name)); }
    std::optional<std::string> password() const override { return password_; }
    void setPassword(std::optional<std::string> p) override { password_ = p, record("setPassword " + o(p)); }
    std::string hostName() const override { return host; }
    std::string ipAddress() const override { return address; }
    bool inBackground() const override { return background_; }
    void setInBackground(bool v) override { background_ = v, record("setInBackground " + b(v)); }

    // --- connecting ---
    void connectToHostOnPort(const std::string& h, const std::string& port) override {
        // Connecting leaves `connected` alone: after disconnect(), isConnected() stays false until
        // the test sets the flag again.
        record("connectToHostOnPort " + h + " " + port);
    }
    void connectToService(const std::string& name, const std::vector<platform::Data>& addrs) override {
        // Only the number of addresses is kept, not their bytes: two addresses end the line with
        // "2".
        record("connectToService " + name + " " + std::to_string(addrs.size()));
    }
    void connectToAddress(const platform::Data& a) override { record("connectToAddress " + std::to_string(a.size())); }
    void disconnect() override { connected = false, record("disconnect"); }
    void sendMagicPacket(const std::string& m) override { record("sendMagicPacket " + m); }
    void getMACAddresses() override { record("getMACAddresses"); }

    // --- pointer, buttons, wheel ---
    void moveMouseByXAndY(int dx, int dy) override {
        record("moveMouseByXAndY " + std::to_string(dx) + " " + std::to_string(dy));
    }
    void pressMouseLeft() override { record("pressMouseLeft"); }
    void releaseMouseLeft() override { record("releaseMouseLeft"); }
    void pressMouseRight() override { record("pressMouseRight"); }
    void releaseMouseRight() override { record("releaseMouseRight"); }
    void pressMouseMiddle() override { record("pressMouseMiddle"); }
    void releaseMouseMiddle() override { record("releaseMouseMiddle"); }
    void scrollMouse(double x, double y) override { record("scrollMouse " + num(x) + " " + num(y)); }
    void scrollMouseUp() override { record("scrollMouseUp"); }
    void scrollMouseDown() override { record("scrollMouseDown"); }
    void scrollMouseLeft() override { record("scrollMouseLeft"); }
    void scrollMouseRight() override { record("scrollMouseRight"); }

    // --- keys, characters, macros ---
    void pressKeyOnProfile(const std::string& n, bool p) override { record("pressKeyOnProfile " + n + " " + b(p)); }
    void releaseKeyOnProfile(const std::string& n, bool p) override { record("releaseKeyOnProfile " + n + " " + b(p)); }
    void doKeyOnProfile(const std::string& n, bool p) override { record("doKeyOnProfile " + n + " " + b(p)); }
    // The profile flag comes before the option here, but after it in doMacroWithOptionOnProfile:
    // with flag true and option 2 this line ends in "1 2", the macro's in "2 1".
    void doKeysOnProfileWithOption(const std::string& k, bool p, int opt) override {
        record("doKeysOnProfileWithOption " + k + " " + b(p) + " " + std::to_string(opt));
    }
    void doCharactersOnProfileWithOption(const std::string& t, bool p, int opt) override {
        record("doCharactersOnProfileWithOption " + t + " " + b(p) + " " + std::to_string(opt));
    }
    void doMacroWithOptionOnProfile(const std::string& m, int opt, bool p) override {
        record("doMacroWithOptionOnProfile " + m + " " + std::to_string(opt) + " " + b(p));
    }
    void sendProfile(const std::string& name) override { record("sendProfile " + name); }
    void sendUrl(const std::string& url) override { record("sendUrl " + url); }
    bool getVolume() override {
        record("getVolume");
        return volumeAnswer;
    }
    void setVolume(double v) override { record("setVolume " + num(v)); }

private:
    static std::string b(bool v) { return v ? "1" : "0"; }
    static std::string o(const std::optional<std::string>& s) { return s ? *s : "(nil)"; }
    static std::string num(double v) {
        char buf[32];
        // %g keeps six significant digits and drops trailing zeros: 2.0 becomes "2", 0.5 stays
        // "0.5", and 1234567 becomes "1.23457e+06". Expected texts must be written that way.
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    void record(std::string text) {
        std::lock_guard lock(mutex_);
        // The clock is read under the lock, so the times are taken in the order of the list. The
        // thread check runs on the caller's own thread, since nothing is queued.
        calls_.push_back({std::move(text), platform::Clock::current().nowSeconds(), platform::Thread::isMainThread()});
    }

    // Mutable because the const readers calls() and texts() lock it too.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::optional<std::string> username_, password_;
    bool background_ = false;
};

}  // namespace zr::testing
