/*
 * Registers short sound files under numeric ids and plays them through one process-wide service
 * that can be swapped at run time. The free functions fetch the current service under installMutex
 * and call it after that lock is released, while their shared_ptr keeps it alive even if another
 * thread installs a different one. Each service guards its own table with its own mutex and counts
 * ids itself, so an id has meaning only for the service that issued it.
 */
#include "ui/AudioServices.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/Files.h"

namespace zr::ui {

namespace {
std::mutex installMutex;
std::shared_ptr<SystemSoundService> installed;

using platform::loadBigEndian16;
using platform::loadBigEndian32;

// The 80-bit IEEE extended sample rate of an AIFF "COMM" chunk.
double extended80(const std::uint8_t* p) {
    // The value is mantissa * 2^(exponent - 16383 - 63), since the 64-bit mantissa carries its
    // integer bit explicitly. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48, so
    // the shift of -48 gives back 44100.
    int exponent = ((p[0] & 0x7F) << 8) | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = (mantissa << 8) | p[2 + i];
    if (exponent == 0 && mantissa == 0) return 0;
    double v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -v : v;
}
}  // namespace

std::shared_ptr<SystemSoundService> SystemSoundService::current() {
    std::lock_guard lock(installMutex);
    if (!installed) installed = std::make_shared<AlsaSystemSoundService>();
    return installed;
}

std::shared_ptr<SystemSoundService> SystemSoundService::install(std::shared_ptr<SystemSoundService> service) {
    std::lock_guard lock(installMutex);
    auto previous = std::move(installed);
    installed = service ? std::move(service) : std::make_shared<AlsaSystemSoundService>();
    return previous;
}

OSStatus AudioServicesCreateSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID) {
    return SystemSoundService::current()->createSystemSoundID(file, outID);
}
void AudioServicesPlaySystemSound(SystemSoundID id) { SystemSoundService::current()->playSystemSound(id); }
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID id) {
    return SystemSoundService::current()->disposeSystemSoundID(id);
}

// ---- Recording ----

OSStatus RecordingSystemSoundService::createSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID) {
    if (!outID) return kAudioServicesSystemSoundUnspecifiedError;
    if (!platform::fileExists(file)) return kAudioServicesBadSpecifierSizeError;
    std::lock_guard lock(mutex_);
    *outID = next_++;
    sounds_[*outID] = file;
    return kAudioServicesNoError;
}

void RecordingSystemSoundService::playSystemSound(SystemSoundID id) {
    std::lock_guard lock(mutex_);
    // Ids are logged in call order without a lookup, so unknown and disposed ones appear too.
    played_.push_back(id);
}

OSStatus RecordingSystemSoundService::disposeSystemSoundID(SystemSoundID id) {
    std::lock_guard lock(mutex_);
    return sounds_.erase(id) ? kAudioServicesNoError : kAudioServicesUnsupportedPropertyError;
}

std::vector<SystemSoundID> RecordingSystemSoundService::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::filesystem::path RecordingSystemSoundService::fileOf(SystemSoundID id) const {
    std::lock_guard lock(mutex_);
    auto it = sounds_.find(id);
    return it == sounds_.end() ? std::filesystem::path() : it->second;
}

std::size_t RecordingSystemSoundService::registeredCount() const {
    std::lock_guard lock(mutex_);
    return sounds_.size();
}

// ---- ALSA ----

std::shared_ptr<const AlsaSystemSoundService::Pcm> AlsaSystemSoundService::readAiff(
    const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "FORM", 4) != 0 || std::memcmp(bytes.data() + 8, "AIFF", 4) != 0)
        return nullptr;
    auto pcm = std::make_shared<Pcm>();
    unsigned bits = 0;
    std::uint32_t frames = 0;
    const std::uint8_t* sound = nullptr;
    std::size_t soundSize = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + pos;
        std::size_t size = loadBigEndian32(chunk + 4);
        // The loop condition keeps this subtraction from wrapping; adding size to pos instead
        // could overflow where size_t is 32 bits.
        if (size > bytes.size() - pos - 8) return nullptr;
        if (std::memcmp(chunk, "COMM", 4) == 0 && size >= 18) {
            pcm->channels = loadBigEndian16(chunk + 8);
            frames = loadBigEndian32(chunk + 10);
            bits = loadBigEndian16(chunk + 14);
            double rate = extended80(chunk + 16);
            // An exponent too large for a double yields infinity and fails here, before a cast to
            // unsigned that would be undefined.
            if (!(rate >= 1000 && rate <= 384000)) return nullptr;
            pcm->rate = static_cast<unsigned>(rate);
        } else if (std::memcmp(chunk, "SSND", 4) == 0 && size >= 8) {
            // Sample data follows the 8-byte header, this offset and a 4-byte field that is not
            // read, hence chunk + 16 + offset.
            std::size_t offset = loadBigEndian32(chunk + 8);
            if (offset > size - 8) return nullptr;
            sound = chunk + 16 + offset;
            soundSize = size - 8 - offset;
        }
        // Chunks are padded to even length: a size of 5 advances 14 bytes.
        pos += 8 + size + (size & 1);
    }
    // Tested after the loop because COMM and SSND may come in either order; a missing COMM leaves
    // bits at 0.
    if (bits != 16 || pcm->channels == 0 || pcm->channels > 8 || !sound) return nullptr;
    // The smaller of the declared and the stored length wins: 100 stereo frames declare 200
    // samples, but 300 bytes of data yield 150.
    std::size_t count = std::min<std::size_t>(std::size_t{frames} * pcm->channels, soundSize / 2);
    pcm->samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) pcm->samples[i] = static_cast<std::int16_t>(loadBigEndian16(sound + 2 * i));
    return pcm;
}

OSStatus AlsaSystemSoundService::createSystemSoundID(const std::filesystem::path& file, SystemSoundID* outID) {
    if (!outID) return kAudioServicesSystemSoundUnspecifiedError;
    auto bytes = platform::readFile(file);
    if (!bytes) return kAudioServicesBadSpecifierSizeError;
    auto pcm = readAiff(*bytes);
    if (!pcm) return kAudioServicesBadSpecifierSizeError;
    // Reading and decoding are finished before the lock is taken, so a slow file does not hold up
    // playSystemSound.
    std::lock_guard lock(mutex_);
    *outID = next_++;
    sounds_[*outID] = std::move(pcm);
    return kAudioServicesNoError;
}

void AlsaSystemSoundService::playSystemSound(SystemSoundID id) {
    std::shared_ptr<const Pcm> pcm;
    {
        std::lock_guard lock(mutex_);
        auto it = sounds_.find(id);
        if (it == sounds_.end()) return;
        pcm = it->second;
    }
    // The caller never waits: the sound plays on a detached thread that
    // keeps its own reference to the samples.
    std::thread([pcm] {
        snd_pcm_t* handle = nullptr;
        if (snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
        if (snd_pcm_set_params(handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, pcm->channels, pcm->rate, 1,
                               200000) == 0) {
            // readAiff refuses zero channels, so the division is defined; a trailing partial frame
            // is dropped.
            snd_pcm_uframes_t frames = pcm->samples.size() / pcm->channels;
            const std::int16_t* data = pcm->samples.data();
            while (frames > 0) {
                snd_pcm_sframes_t n = snd_pcm_writei(handle, data, frames);
                // A successful recovery returns 0, so the same frames are tried again; a short
                // write advances by what was accepted.
                if (n < 0) n = snd_pcm_recover(handle, static_cast<int>(n), 1);
                if (n < 0) break;
                frames -= static_cast<snd_pcm_uframes_t>(n);
                data += static_cast<std::size_t>(n) * pcm->channels;
            }
            // Waits for the queued frames to play; closing at once would cut off the end.
            snd_pcm_drain(handle);
        }
        snd_pcm_close(handle);
    }).detach();
}

OSStatus AlsaSystemSoundService::disposeSystemSoundID(SystemSoundID id) {
    std::lock_guard lock(mutex_);
    return sounds_.erase(id) ? kAudioServicesNoError : kAudioServicesUnsupportedPropertyError;
}

}  // namespace zr::ui
