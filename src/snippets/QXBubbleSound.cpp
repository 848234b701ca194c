/*
 * Writes the built-in sound bytes to a temporary file, registers that file as a system sound and
 * plays it on request. The constructor goes through these steps in order and stops at the first
 * failure, which leaves an object that is silent but can still be used and destroyed. One shared
 * instance is made on first demand under a mutex and let go when the application terminates; its
 * destructor then deletes the file and disposes of the sound.
 */
#include "snippets/QXBubbleSound.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "snippets/QXLogging.h"

namespace zr {

namespace {
// Guards sharedSound and the observing flag in bubbleSound.
std::mutex sharedMutex;
std::shared_ptr<QXBubbleSound> sharedSound;
}  // namespace

QXBubbleSound::QXBubbleSound() {
    // mkstemp makes and opens the file in one step: no name another
    // process could take between choosing it and writing it.
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string path = (folder / "com.quillex.app.XXXXXXXX").string();
    // mkstemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
        QXLog("Error creating bubble sound file: " + std::string(std::strerror(errno)));
        return;
    }
    ::close(fd);
    // Set before the bytes are written, so that the destructor removes the file even when the
    // writing or the registration fails.
    bubbleSoundURL_ = path;
    // The name is ours now; the bytes go in whole, and stay private to the user.
    auto written = platform::writeFileAtomically(
        bubbleSoundURL_, std::span<const std::uint8_t>(kBubbleSoundAIFF, kBubbleSoundAIFFSize), 0600);
    if (!written) {
        QXLog("Error writing bubble sound file: " + written.error().localizedDescription());
        return;
    }
    ui::OSStatus status = ui::AudioServicesCreateSystemSoundID(bubbleSoundURL_, &bubbleSoundID_);
    if (status != ui::kAudioServicesNoError) {
        QXLog("AudioServicesCreateSystemSoundID error: " + std::to_string(status));
        return;
    }
    // Set only after every step has succeeded. bloop and the destructor look at it before they use
    // the sound's ID.
    registered_ = true;
}

QXBubbleSound::~QXBubbleSound() {
    if (!bubbleSoundURL_.empty()) {
        // The error_code form of remove reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove(bubbleSoundURL_, ec);
        if (ec) QXLog("Error deleting bubble sound file: " + ec.message());
    }
    if (registered_) ui::AudioServicesDisposeSystemSoundID(bubbleSoundID_);
}

std::shared_ptr<QXBubbleSound> QXBubbleSound::bubbleSound() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSound) {
        sharedSound = std::make_shared<QXBubbleSound>();
        // The flag outlives the instance: a sound made again after appWillTerminate does not add a
        // second observer.
        static bool observing = false;
        if (!observing) {
            observing = true;
            platform::NotificationCenter::defaultCenter().addObserver(
                {}, "UIApplicationWillTerminateNotification", {},
                [](const platform::Notification&) { QXBubbleSound::appWillTerminate(); });
        }
    }
    return sharedSound;
}

void QXBubbleSound::appWillTerminate() {
    // Declared outside the locked block, so the file is deleted after the mutex is free. A caller
    // that still holds the pointer keeps the sound alive until it lets go.
    std::shared_ptr<QXBubbleSound> released;
    {
        std::lock_guard lock(sharedMutex);
        released = std::move(sharedSound);
    }
}

void QXBubbleSound::bloop() {
    if (registered_) ui::AudioServicesPlaySystemSound(bubbleSoundID_);
}

}  // namespace zr
