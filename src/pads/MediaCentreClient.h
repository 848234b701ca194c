// The media-centre remote's second channel: a small HTTP client that polls the media centre on
// the connected computer (its "xbmcHttp" command interface) for volume, now playing, cover
// artwork and window state, and sets its volume. The remote screen (BoxeeViewController) owns
// one and shows what it reports through MediaCentreClientDelegate.
//
// Every request is bounded: 5 s from its start to its last byte, and kMediaCentreMaxReplyBytes
// of body; past either it is cancelled (its socket closed) and counts as a failure. At most one
// request of each command is in flight. A cover larger than kMaxArtworkSide is scaled down to it
// while it is decoded; only one past kMaxArtworkSourceSide is refused from its header. A cover
// that failed (refused, no picture, a request that failed or timed out) is not asked for again
// until the track or its cover changes, so a slow media centre is not sent the same doomed
// request on every poll.
//
// One polling chain per client: every start first cancels whatever start, poll or retry is
// pending, so appearing again, returning to the foreground or reconnecting never runs a second
// chain. The client knows whether its screen shows: the foreground and a reconnection start the
// chain only then.
//
// Threads: main thread only, except `reconnectCompleted`, which may be called on any thread
// and hands its work to the main thread. Requests, their callbacks and the timers all run on
// the main run loop (delayed performs, cancelled by target and selector).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pads/MediaCentreReplies.h"
#include "platform/MyURLConnection.h"

namespace zr {

namespace ui {
class UIImage;
}

/// What the client asks of its screen. Called on the main thread.
class MediaCentreClientDelegate {
public:
    virtual ~MediaCentreClientDelegate() = default;
    /// The volume slider's position now.
    virtual double mediaCentreSliderValue() = 0;
    /// "GetVolume" answered: the slider moves there, animated.
    virtual void mediaCentreVolumeRead(float volume) = 0;
    /// The artwork view holds a picture (a cleared wallpaper keeps its picture, only hidden).
    virtual bool mediaCentreArtworkHoldsImage() = 0;
    /// A new cover is on its way: the gesture labels make room.
    virtual void mediaCentreHideLabels() = 0;
    /// The now-playing record changed: the title is rebuilt from `currentInfo`.
    virtual void mediaCentreNowPlayingChanged() = 0;
    /// The artwork to show; null clears it.
    virtual void mediaCentreSetWallpaper(std::shared_ptr<ui::UIImage> image) = 0;
    /// The gesture mode the media centre's window asks for (`updateGestures:`).
    virtual void mediaCentreApplyMode(int mode) = 0;
    /// A dialog wants text typed.
    virtual void mediaCentreRaiseKeyboard() = 0;
    /// The web server wants credentials: the slider stops working.
    virtual void mediaCentreAuthenticationRequired() = 0;
    /// One of the client's two alerts (at most one per client).
    virtual void mediaCentreShowAlert(const std::string& title, const std::string& message) = 0;
    /// The screen's title (the profile name): a "plex" profile reads window numbers.
    virtual std::string mediaCentreScreenTitle() = 0;
};

class MediaCentreClient : public std::enable_shared_from_this<MediaCentreClient> {
    struct Private {};

public:
    static constexpr double kRequestTimeout = 5.0;
    static constexpr double kPollInterval = 2.0;
    static constexpr double kStartRetryInterval = 3.0;
    /// Failures in a row that stop the polling.
    static constexpr int kMaxErrors = 9;
    /// The widest and tallest cover shown, in pixels; a larger one is scaled down to it.
    static constexpr std::uint32_t kMaxArtworkSide = 2048;
    /// The widest and tallest cover read at all; a larger one is refused from its header.
    static constexpr std::uint32_t kMaxArtworkSourceSide = 8192;

    static std::shared_ptr<MediaCentreClient> create(std::weak_ptr<MediaCentreClientDelegate> delegate);
    explicit MediaCentreClient(Private, std::weak_ptr<MediaCentreClientDelegate> delegate);
    ~MediaCentreClient();
    MediaCentreClient(const MediaCentreClient&) = delete;
    MediaCentreClient& operator=(const MediaCentreClient&) = delete;

    // --- the screen's life ---
    /// The screen appeared: polling starts against `ipAddress`.
    void screenDidAppear(const std::string& ipAddress);
    /// The screen is about to go: polling stops and every request in flight is cancelled.
    void screenWillDisappear();
    /// The application went to the background: nothing more is scheduled.
    void applicationDidEnterBackground();
    /// The application came back: with "StayConnected" on and the screen showing, polling starts.
    void applicationWillEnterForeground(bool stayConnected);
    /// "ReconnectCompleted", on any thread: the new address is taken on the main thread and,
    /// while the screen shows, polling starts again.
    void reconnectCompleted(std::string ipAddress);

    // --- the Part's operations ---
    /// Sends one command; nothing without a host or a valid port, nor while a command of the
    /// same name (the text before its "(") is still in flight, so a hung media centre never
    /// piles up requests. Whether it was sent.
    bool doApi(const std::string& command);
    /// Begins the polling chain (cancelling any pending one).
    void startCommunicatingWithServer();
    /// One poll, and the next one scheduled.
    void updateCurrentlyPlaying();
    /// The volume slider moved.
    void updateVolume();
    /// Stops the chain and cancels every request in flight.
    void stopCommunicating();

    // --- state ---
    void setPort(std::string port) { port_ = std::move(port); }
    const std::string& port() const { return port_; }
    const std::string& ipAddress() const { return ipAddress_; }
    /// The last now-playing record; null when nothing plays or nothing is known.
    const MediaCentreItems* currentInfo() const { return currentInfo_ ? &*currentInfo_ : nullptr; }
    int errorCount() const { return errorCount_; }
    bool alertShown() const { return alertShown_; }
    bool volumeUpdateInProgress() const { return volumeUpdateInProgress_; }
    bool volumeUpdateQueued() const { return volumeUpdateQueued_; }
    int openDialogCounter() const { return openDialogCounter_; }
    /// `updateGestures:` starts counting dialogs again.
    void resetOpenDialogCounter() { openDialogCounter_ = 0; }
    std::size_t requestsInFlight() const { return urlConnections_.size(); }

    // Callbacks of the requests (through a relay that does not keep the client alive).
    void connectionDidReceiveResponse(platform::MyURLConnection& c, const platform::URLResponse& response);
    void connectionDidReceiveData(platform::MyURLConnection& c, const platform::Data& data);
    void connectionDidFinishLoading(platform::MyURLConnection& c);
    void connectionDidFailWithError(platform::MyURLConnection& c);

private:
    class Relay;
    void connectionDidReceiveAuthenticationChallenge(platform::MyURLConnection& c);
    void sendVolumeCommand();
    void schedule(const char* selector, double delay, void (MediaCentreClient::*action)());
    void cancelScheduled();
    void forget(platform::MyURLConnection& c);
    void showAlertOnce(const std::string& title, const std::string& message);
    void nowPlayingReceived(MediaCentreItems record);
    void guiStatusReceived(const MediaCentreItems& status);
    void artworkReceived(const std::string& thumb, const std::optional<std::string>& framed);
    void failed(platform::MyURLConnection& c);

    std::weak_ptr<MediaCentreClientDelegate> delegate_;
    std::shared_ptr<Relay> relay_;
    std::string ipAddress_;
    std::string port_;
    std::vector<std::shared_ptr<platform::MyURLConnection>> urlConnections_;
    std::optional<MediaCentreItems> currentInfo_;
    int errorCount_ = 0;
    bool alertShown_ = false;
    bool volumeUpdateInProgress_ = false;
    bool volumeUpdateQueued_ = false;
    int openDialogCounter_ = 0;
    bool screenShows_ = false;
    /// The last cover that failed (refused, no picture, its request failed): not fetched again
    /// while it stays the cover of the same track.
    std::string refusedThumb_;
    /// The cover whose picture the screen shows; empty when it shows none (a picture kept
    /// hidden behind a cleared wallpaper is none).
    std::string shownThumb_;
};

}  // namespace zr
