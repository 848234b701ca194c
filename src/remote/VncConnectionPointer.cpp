// VncConnection: the pointer, its buttons and the wheel. Moves are summed and throttled
// (PointerThrottle); on RFB servers they go out as pointer messages through the message
// writer, on the ZorvoConnect server as "mouseMove", "mousePress" and "mouseScroll" lines.
// These run on their callers' threads (touch-view queues, the main thread, the macro runner).
#include <algorithm>
#include <cmath>

#include "platform/Check.h"
#include "remote/RfbMessages.h"
#include "remote/VncConnection.h"

namespace zr {

using platform::Value;

namespace {

constexpr std::uint8_t kButtonLeft = 1;
constexpr std::uint8_t kButtonMiddle = 2;
constexpr std::uint8_t kButtonRight = 4;
constexpr std::uint8_t kWheelUp = 8;
constexpr std::uint8_t kWheelDown = 16;
constexpr std::uint8_t kWheelLeft = 32;
constexpr std::uint8_t kWheelRight = 64;
/// A relative ZorvoVNC coordinate that means "no motion".
constexpr int kRelativeCentre = 32768;

}  // namespace

// --- pointer messages ---

bool VncConnection::sendPointerEvent(MessageWriter& writer) {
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
    return writer.send(m);
}

bool VncConnection::sendButtonEvent(MessageWriter& writer) {
    if (isZorvoVNC_) mouseX_ = mouseY_ = kRelativeCentre;  // no motion; held-back motion is dropped
    return sendPointerEvent(writer);
}

void VncConnection::sendPointerEvent() {
    MessageWriter writer(*this);
    sendPointerEvent(writer);
}

void VncConnection::sendButtonEvent() {
    MessageWriter writer(*this);
    sendButtonEvent(writer);
}

// --- moves ---

void VncConnection::moveMouseByXAndY(int dx, int dy) {
    {
        MessageWriter writer(*this);
        // Summed always (in 64 bits, then kept within int), so no burst of moves can overflow.
        auto add = [](int a, int b) {
            return static_cast<int>(std::clamp<long long>(static_cast<long long>(a) + b, -(1 << 30), 1 << 30));
        };
        mouseX_ = add(mouseX_, dx);
        mouseY_ = add(mouseY_, dy);
        if (isZorvoServer_) {
            // The companion server gets this call's own motion; moves inside the interval are not sent.
            if (!throttle_.tryBegin()) return;
        } else {
            if (!throttle_.tryBegin()) {
                // Held back: summed into the next message, which goes out at the latest when the
                // interval has passed.
                pointerPending_ = true;
                scheduleFlushLocked(writer.lock());
                return;
            }
            if (isZorvoVNC_) {
                mouseX_ = std::clamp(mouseX_ + kRelativeCentre, 0, 65535);
                mouseY_ = std::clamp(mouseY_ + kRelativeCentre, 0, 65535);
            } else {
                mouseX_ = std::min(std::max(mouseX_, 0), std::max(maxScreenX_ - 1, 0));
                mouseY_ = std::min(std::max(mouseY_, 0), std::max(maxScreenY_ - 1, 0));
            }
            sendPointerEvent(writer);
            return;
        }
    }
    sendCompanionLine(Value::dictionary({{"id", "mouseMove"}, {"dx", dx}, {"dy", dy}}));
}

void VncConnection::scheduleFlushLocked(const Lock&) {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    socketQueue_->after(throttle_.flushDelay(), [weak = weak_from_this()] {
        if (auto c = weak.lock()) c->flushPointer();
    });
}

void VncConnection::flushPointer() {
    ZR_DCHECK_ON_QUEUE(socketQueue_);
    bool pending;
    {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        pending = pointerPending_ && connStatus_.load() == kStatusConnected;
    }
    if (pending) moveMouseByXAndY(0, 0);
}

// --- buttons ---

std::uint8_t VncConnection::leftBit() const { return kButtonLeft; }
std::uint8_t VncConnection::rightBit() const { return swapMouse23_ ? kButtonMiddle : kButtonRight; }
std::uint8_t VncConnection::middleBit() const { return swapMouse23_ ? kButtonRight : kButtonMiddle; }

void VncConnection::changeButton(std::uint8_t bit, bool down) {
    MessageWriter writer(*this);
    if (down) buttonMask_ |= bit;
    else buttonMask_ &= static_cast<std::uint8_t>(~bit);
    sendButtonEvent(writer);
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

void VncConnection::pressMouseLeft() { mouseButton("lButton", &VncConnection::leftBit, true); }
void VncConnection::releaseMouseLeft() { mouseButton("lButton", &VncConnection::leftBit, false); }
void VncConnection::pressMouseRight() { mouseButton("rButton", &VncConnection::rightBit, true); }
void VncConnection::releaseMouseRight() { mouseButton("rButton", &VncConnection::rightBit, false); }
void VncConnection::pressMouseMiddle() { mouseButton("mButton", &VncConnection::middleBit, true); }
void VncConnection::releaseMouseMiddle() { mouseButton("mButton", &VncConnection::middleBit, false); }

void VncConnection::clickButton(std::uint8_t bit) {
    MessageWriter writer(*this);
    buttonMask_ |= bit;
    const bool pressed = sendButtonEvent(writer);
    buttonMask_ &= static_cast<std::uint8_t>(~bit);
    if (pressed) sendButtonEvent(writer);
}

// --- wheel ---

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

void VncConnection::sidewaysStep(std::uint8_t zorvoBit, std::uint8_t macShiftedBit) {
    bool zorvo, mac;
    {
        std::lock_guard lock(mutex_);
        zorvo = isZorvoVNC_;
        mac = isMac_;
    }
    if (zorvo) {
        clickButton(zorvoBit);
    } else if (mac) {
        // A Mac scrolls sideways with SHIFT held on the vertical wheel.
        pressKey("SHIFT");
        clickButton(macShiftedBit);
        releaseKey("SHIFT");
    }
}

void VncConnection::scrollMouseLeft() {
    if (!companionWheel("dx", -1)) sidewaysStep(kWheelLeft, kWheelUp);
}

void VncConnection::scrollMouseRight() {
    if (!companionWheel("dx", 1)) sidewaysStep(kWheelRight, kWheelDown);
}

}  // namespace zr
