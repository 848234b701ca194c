// The expansion sound: our own short AIFF (generated at build time), written
// to a private temporary file (mkstemp) and registered as a system sound on
// first use; `bloop` plays it without blocking. The file is deleted when the
// shared instance goes (application termination).
#pragma once

#include <filesystem>
#include <memory>

#include "ui/AudioServices.h"

namespace zr {

extern const unsigned char kBubbleSoundAIFF[];
extern const std::size_t kBubbleSoundAIFFSize;

class QXBubbleSound {
public:
    QXBubbleSound();
    ~QXBubbleSound();
    QXBubbleSound(const QXBubbleSound&) = delete;
    QXBubbleSound& operator=(const QXBubbleSound&) = delete;

    static std::shared_ptr<QXBubbleSound> bubbleSound();
    // Releases the shared instance (which deletes the file).
    static void appWillTerminate();

    void bloop();

    const std::filesystem::path& bubbleSoundURL() const { return bubbleSoundURL_; }
    ui::SystemSoundID bubbleSoundID() const { return bubbleSoundID_; }
    bool isRegistered() const { return registered_; }

private:
    std::filesystem::path bubbleSoundURL_;
    ui::SystemSoundID bubbleSoundID_ = 0;
    bool registered_ = false;
};

}  // namespace zr
