/*
 * Turns simulated call states into events and hands them to one handler on a serial queue. The
 * call's ID is settled under the mutex when the event is simulated. The handler is looked up only
 * when the event is delivered, so one set in between receives it.
 */
#include "ui/CTCallCenter.h"

#include "platform/Dispatch.h"
#include "platform/Uuid.h"

namespace zr::ui {

CTCallCenter& CTCallCenter::shared() {
    static CTCallCenter center;
    return center;
}

CTCallCenter::CTCallCenter() : queue_(platform::DispatchQueue::create("telephony.call-events")) {}

void CTCallCenter::setCallEventHandler(std::function<void(const CTCall&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void CTCallCenter::simulateCallEvent(const std::string& state) {
    CTCall call;
    call.callState = state;
    {
        std::lock_guard lock(mutex_);
        bool starts = state == kCTCallStateIncoming || state == kCTCallStateDialing;
        // A disconnected event without a call also gets a new ID, which is cleared again just
        // below.
        if (starts || currentCallID_.empty()) currentCallID_ = platform::newUUIDString();
        call.callID = currentCallID_;
        if (state == kCTCallStateDisconnected) currentCallID_.clear();
    }
    queue_->async([this, call] {
        std::function<void(const CTCall&)> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        // Called without the lock, so that a handler may set a new handler.
        if (handler) handler(call);
    });
}

void CTCallCenter::waitUntilDelivered() { queue_->sync([] {}); }

std::string CTCallCenter::currentCallID() const {
    std::lock_guard lock(mutex_);
    return currentCallID_;
}

void CTCallCenter::resetForTesting() {
    // Must come before the lock: queued events take the same mutex.
    waitUntilDelivered();
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
    currentCallID_.clear();
}

}  // namespace zr::ui
