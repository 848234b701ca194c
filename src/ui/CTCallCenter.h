// The telephony call centre: tells the program about phone calls (one coming
// in, one being dialled, connected, ended) so that it can pause what it sends
// to the computer while the user is on the phone.
//
// There is no telephone on the desktop, so calls are simulated: the device
// simulator (or a test) calls simulateCallEvent. As on the phone, the handler
// runs on the call centre's own thread (a serial dispatch queue, never the
// main thread), one event after the other in the order they were simulated.
// A handler that must touch the UI hops to the main thread itself.
//
// Call identity: an incoming or dialling event starts a new call with a new
// `callID`; connected and disconnected events belong to the call in progress
// (a new one when none is), and a disconnected event ends it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zr::platform {
class DispatchQueue;
}

namespace zr::ui {

inline constexpr const char* kCTCallStateIncoming = "CTCallStateIncoming";
inline constexpr const char* kCTCallStateDialing = "CTCallStateDialing";
inline constexpr const char* kCTCallStateConnected = "CTCallStateConnected";
inline constexpr const char* kCTCallStateDisconnected = "CTCallStateDisconnected";

struct CTCall {
    std::string callState;  // one of the kCTCallState... texts
    std::string callID;     // the same for every event of one call
};

class CTCallCenter {
public:
    static CTCallCenter& shared();

    /// The handler for every later event (replacing the previous one; an
    /// empty function removes it). Any thread.
    void setCallEventHandler(std::function<void(const CTCall&)> handler);
    /// Queues one event for the call centre's thread and returns at once.
    /// Any thread.
    void simulateCallEvent(const std::string& state);
    /// Waits until every event simulated so far has been handled. Must not
    /// be called from a handler, nor while a handler waits for the caller's
    /// thread (a handler that performs on the main thread without waiting is
    /// fine).
    void waitUntilDelivered();
    /// The ID of the call in progress ("" when none).
    std::string currentCallID() const;

    /// Forgets the handler and the call in progress.
    void resetForTesting();

private:
    CTCallCenter();

    mutable std::mutex mutex_;
    std::function<void(const CTCall&)> handler_;  // guarded by mutex_
    std::string currentCallID_;                   // guarded by mutex_
    std::shared_ptr<platform::DispatchQueue> queue_;
};

}  // namespace zr::ui
