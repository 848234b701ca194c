// System sounds (the platform's AudioToolbox system sound services): a short
// sound file is registered once and then played without blocking the
// caller.
//
// The calls go to the installed SystemSoundService. The program uses
// AlsaSystemSoundService (AIFF files, 16-bit PCM, played on a thread of its
// own through ALSA's default device; without a device it plays nothing).
// Tests install a RecordingSystemSoundService and read what was played.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zr::ui {

using SystemSoundID = std::uint32_t;
using OSStatus = std::int32_t;

inline constexpr OSStatus kAudioServicesNoError = 0;
inline constexpr OSStatus kAudioServicesBadSpecifierSizeError = -1;  // unreadable or unsupported file
inline constexpr OSStatus kAudioServicesUnsupportedPropertyError = 0x7074793F;  // 'pty?'
inline constexpr OSStatus kAudioServicesSystemSoundUnspecifiedError = -1500;

class SystemSoundService {
public:
    virtual ~SystemSoundService() = default;
    virtual OSStatus createSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID) = 0;
    virtual void playSystemSound(SystemSoundID id) = 0;
    virtual OSStatus disposeSystemSoundID(SystemSoundID id) = 0;

    // The installed service (an AlsaSystemSoundService until one is installed).
    static std::shared_ptr<SystemSoundService> current();
    // Installs `service` (null reinstalls the ALSA one); returns the previous one.
    static std::shared_ptr<SystemSoundService> install(std::shared_ptr<SystemSoundService> service);
};

OSStatus AudioServicesCreateSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID);
void AudioServicesPlaySystemSound(SystemSoundID id);
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID id);

// Remembers registrations and plays; plays nothing. Thread-safe.
class RecordingSystemSoundService : public SystemSoundService {
public:
    OSStatus createSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID) override;
    void playSystemSound(SystemSoundID id) override;
    OSStatus disposeSystemSoundID(SystemSoundID id) override;

    std::vector<SystemSoundID> played() const;
    // The file registered under `id` (empty when unknown or disposed).
    std::filesystem::path fileOf(SystemSoundID id) const;
    std::size_t registeredCount() const;

private:
    mutable std::mutex mutex_;
    SystemSoundID next_ = 4096;
    std::map<SystemSoundID, std::filesystem::path> sounds_;
    std::vector<SystemSoundID> played_;
};

class AlsaSystemSoundService : public SystemSoundService {
public:
    OSStatus createSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID) override;
    void playSystemSound(SystemSoundID id) override;
    OSStatus disposeSystemSoundID(SystemSoundID id) override;

    struct Pcm {
        unsigned channels = 0;
        unsigned rate = 0;
        std::vector<std::int16_t> samples;  // interleaved, native byte order
    };
    // Reads a 16-bit PCM AIFF file; null for anything else.
    static std::shared_ptr<const Pcm> readAiff(const std::vector<std::uint8_t>& bytes);

private:
    std::mutex mutex_;
    SystemSoundID next_ = 4096;
    std::map<SystemSoundID, std::shared_ptr<const Pcm>> sounds_;
};

}  // namespace zr::ui
