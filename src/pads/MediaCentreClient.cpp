#include "pads/MediaCentreClient.h"

#include <algorithm>

#include "pads/Base64Coding.h"
#include "platform/Check.h"
#include "platform/MainThreadPost.h"
#include "platform/RunLoop.h"
#include "ui/ImageCodec.h"
#include "ui/UIImage.h"

namespace zr {

namespace {

constexpr const char* kStartSelector = "startCommunicatingWithServer";
constexpr const char* kPollSelector = "updateCurrentlyPlaying";
constexpr const char* kVolumeRetrySelector = "doApi:GetVolume";
constexpr int kHttpNotFound = 404;
constexpr int kHttpUnauthorized = 401;

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

/// A command's name: its text before the first "(".
std::string_view commandName(std::string_view command) { return command.substr(0, command.find('(')); }

/// The text between a command's parentheses ("FileDownload(x)" gives "x").
std::string commandArgument(const std::string& command) {
    const std::size_t open = command.find('(');
    return open == std::string::npos || command.size() < open + 2 ? std::string()
                                                                  : command.substr(open + 1, command.size() - open - 2);
}

/// Whether two now-playing records name the same track (its file, and its title).
bool sameTrack(const MediaCentreItems& a, const MediaCentreItems& b) {
    const auto value = [](const MediaCentreItems& r, const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? std::string() : it->second;
    };
    return value(a, "Filename") == value(b, "Filename") && value(a, "Title") == value(b, "Title");
}

}  // namespace

/// Hands each request's callbacks to the client without keeping it alive: the screen's end
/// ends the client even with requests in flight.
class MediaCentreClient::Relay final : public platform::MyURLConnectionDelegate {
public:
    explicit Relay(std::weak_ptr<MediaCentreClient> client) : client_(std::move(client)) {}
    void connectionDidReceiveResponse(platform::MyURLConnection& c, const platform::URLResponse& r) override {
        if (auto client = client_.lock()) client->connectionDidReceiveResponse(c, r);
    }
    void connectionDidReceiveData(platform::MyURLConnection& c, const platform::Data& d) override {
        if (auto client = client_.lock()) client->connectionDidReceiveData(c, d);
    }
    void connectionDidFinishLoading(platform::MyURLConnection& c) override {
        if (auto client = client_.lock()) client->connectionDidFinishLoading(c);
    }
    void connectionDidFailWithError(platform::MyURLConnection& c, const platform::Error&) override {
        if (auto client = client_.lock()) client->connectionDidFailWithError(c);
    }

private:
    std::weak_ptr<MediaCentreClient> client_;
};

std::shared_ptr<MediaCentreClient> MediaCentreClient::create(std::weak_ptr<MediaCentreClientDelegate> delegate) {
    auto client = std::make_shared<MediaCentreClient>(Private{}, std::move(delegate));
    client->relay_ = std::make_shared<Relay>(client);
    return client;
}

MediaCentreClient::MediaCentreClient(Private, std::weak_ptr<MediaCentreClientDelegate> delegate)
    : delegate_(std::move(delegate)) {}

MediaCentreClient::~MediaCentreClient() {
    for (auto& c : urlConnections_) c->cancel();
}

// --- the screen's life ---

void MediaCentreClient::screenDidAppear(const std::string& ipAddress) {
    ZR_DCHECK_MAIN_THREAD();
    screenShows_ = true;
    ipAddress_ = ipAddress;
    startCommunicatingWithServer();
}

void MediaCentreClient::screenWillDisappear() {
    ZR_DCHECK_MAIN_THREAD();
    screenShows_ = false;
    stopCommunicating();
}

void MediaCentreClient::applicationDidEnterBackground() {
    ZR_DCHECK_MAIN_THREAD();
    cancelScheduled();
}

void MediaCentreClient::applicationWillEnterForeground(bool stayConnected) {
    ZR_DCHECK_MAIN_THREAD();
    if (stayConnected && screenShows_) startCommunicatingWithServer();
}

void MediaCentreClient::reconnectCompleted(std::string ipAddress) {
    platform::postToMainIfAlive(weak_from_this(), [ipAddress = std::move(ipAddress)](MediaCentreClient& client) {
        client.ipAddress_ = ipAddress;
        if (client.screenShows_) client.startCommunicatingWithServer();
    });
}

// --- sending ---

bool MediaCentreClient::doApi(const std::string& command) {
    ZR_DCHECK_MAIN_THREAD();
    const auto url = mediaCentreCommandURL(ipAddress_, port_, command);
    if (!url) return false;
    const std::string_view name = commandName(command);
    if (std::any_of(urlConnections_.begin(), urlConnections_.end(),
                    [&](const auto& c) { return commandName(c->url) == name; }))
        return false;
    platform::URLRequest request;
    request.url = *url;
    request.timeoutInterval = kRequestTimeout;
    // A media centre that trickles its reply must not hold the request past its time-out.
    request.timeoutCoversWholeRequest = true;
    auto connection = platform::MyURLConnection::connectionWithRequest(std::move(request), relay_);
    if (!connection) return false;
    connection->url = command;
    connection->data.clear();
    urlConnections_.push_back(std::move(connection));
    return true;
}

void MediaCentreClient::schedule(const char* selector, double delay, void (MediaCentreClient::*action)()) {
    std::weak_ptr<MediaCentreClient> weak = weak_from_this();
    platform::RunLoop::main().performAfterDelay(platform::Target(weak), selector, {}, delay, [weak, action] {
        if (auto client = weak.lock()) ((*client).*action)();
    });
}

void MediaCentreClient::cancelScheduled() {
    auto& loop = platform::RunLoop::main();
    const platform::Target me(weak_from_this());
    loop.cancelPreviousPerformRequestsWithTarget(me, kStartSelector);
    loop.cancelPreviousPerformRequestsWithTarget(me, kPollSelector);
    loop.cancelPreviousPerformRequestsWithTarget(me, kVolumeRetrySelector);
}

void MediaCentreClient::startCommunicatingWithServer() {
    ZR_DCHECK_MAIN_THREAD();
    cancelScheduled();
    if (!ipAddress_.empty() && isValidMediaCentrePort(port_)) {
        doApi("GetVolume");
        doApi("GetCurrentlyPlaying");
        schedule(kPollSelector, kPollInterval, &MediaCentreClient::updateCurrentlyPlaying);
    } else {
        // Wait for the address and the port; a port that is no port counts as none.
        schedule(kStartSelector, kStartRetryInterval, &MediaCentreClient::startCommunicatingWithServer);
    }
}

void MediaCentreClient::updateCurrentlyPlaying() {
    ZR_DCHECK_MAIN_THREAD();
    doApi("GetCurrentlyPlaying");
    doApi("GetGUIStatus()");
    schedule(kPollSelector, kPollInterval, &MediaCentreClient::updateCurrentlyPlaying);
}

void MediaCentreClient::stopCommunicating() {
    cancelScheduled();
    auto connections = std::move(urlConnections_);
    urlConnections_.clear();
    for (auto& c : connections) c->cancel();
    // A cancelled "SetVolume" reports nothing: the next slider move must not wait for it.
    volumeUpdateInProgress_ = false;
    volumeUpdateQueued_ = false;
}

// --- volume ---

void MediaCentreClient::updateVolume() {
    ZR_DCHECK_MAIN_THREAD();
    if (volumeUpdateInProgress_) {
        volumeUpdateQueued_ = true;
        return;
    }
    volumeUpdateInProgress_ = true;
    sendVolumeCommand();
}

void MediaCentreClient::sendVolumeCommand() {
    auto delegate = delegate_.lock();
    const auto command = mediaCentreVolumeCommand(delegate ? delegate->mediaCentreSliderValue() : 0.0);
    if (!command) {
        // A position that is no number is no volume: nothing is in flight.
        volumeUpdateInProgress_ = false;
        return;
    }
    if (!doApi(*command)) volumeUpdateInProgress_ = false;
}

// --- replies ---

void MediaCentreClient::connectionDidReceiveResponse(platform::MyURLConnection& c,
                                                     const platform::URLResponse& response) {
    c.data.clear();
    if (response.statusCode == kHttpUnauthorized) {
        connectionDidReceiveAuthenticationChallenge(c);
    } else if (response.statusCode == kHttpNotFound ||
               response.expectedContentLength() > static_cast<std::int64_t>(kMediaCentreMaxReplyBytes)) {
        failed(c);
    }
}

void MediaCentreClient::connectionDidReceiveData(platform::MyURLConnection& c, const platform::Data& data) {
    // A reply past the bound is no reply: the request ends here and its socket closes, rather
    // than reading on (and polling on top of it) for as long as the peer sends.
    if (data.size() > kMediaCentreMaxReplyBytes - std::min(c.data.size(), kMediaCentreMaxReplyBytes)) {
        failed(c);
        return;
    }
    c.data.insert(c.data.end(), data.begin(), data.end());
}

void MediaCentreClient::failed(platform::MyURLConnection& c) {
    auto keep = c.shared_from_this();
    c.cancel();
    c.data = platform::Data{};
    connectionDidFailWithError(c);
}

void MediaCentreClient::connectionDidFinishLoading(platform::MyURLConnection& c) {
    auto keep = c.shared_from_this();
    // No longer in flight: what the reply sends next (a queued volume) is a new request.
    forget(c);
    errorCount_ = 0;
    const std::string& command = c.url;
    const auto framed = framedMediaCentreReply(command, c.data);
    auto delegate = delegate_.lock();
    if (startsWith(command, "GetCurrentlyPlaying")) {
        nowPlayingReceived(parseMediaCentreItems(framed.value_or(std::string())));
    } else if (startsWith(command, "GetGUIStatus")) {
        guiStatusReceived(parseMediaCentreItems(framed.value_or(std::string())));
    } else if (startsWith(command, "GetVolume")) {
        const auto volume = framed ? mediaCentreVolumeValue(*framed) : std::nullopt;
        if (volume && delegate) delegate->mediaCentreVolumeRead(*volume);
    } else if (startsWith(command, "SetVolume")) {
        if (volumeUpdateQueued_) {
            volumeUpdateQueued_ = false;
            sendVolumeCommand();
        } else {
            volumeUpdateInProgress_ = false;
        }
    } else if (startsWith(command, "FileDownload")) {
        artworkReceived(commandArgument(command), framed);
    }
}

void MediaCentreClient::nowPlayingReceived(MediaCentreItems record) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // A new track may bring the cover that failed before (the next song of the same album):
    // it is tried once more.
    if (!refusedThumb_.empty() && currentInfo_ && !sameTrack(*currentInfo_, record)) refusedThumb_.clear();
    const auto thumb = record.find("Thumb");
    // The picture the screen holds is current only when it is this cover's: after a cover
    // failed, the screen still holds an earlier one, hidden.
    const bool artworkCurrent = delegate->mediaCentreArtworkHoldsImage() && thumb != record.end() && currentInfo_ &&
                                !shownThumb_.empty() && shownThumb_ == thumb->second;
    // A cover that failed once (refused, no picture, its request failed or timed out) is not
    // fetched again on every poll; a cover still on its way is not asked for twice.
    if (!artworkCurrent && thumb != record.end() && thumb->second != refusedThumb_ &&
        doApi("FileDownload(" + thumb->second + ")")) {
        MediaCentreItems withThumb = currentInfo_.value_or(MediaCentreItems{});
        withThumb["Thumb"] = thumb->second;
        currentInfo_ = std::move(withThumb);
        delegate->mediaCentreHideLabels();
    }
    const auto filename = record.find("Filename");
    const bool nothingPlaying = filename != record.end() && filename->second == "[Nothing Playing]";
    if (!currentInfo_ || *currentInfo_ != record) {
        currentInfo_ = std::move(record);
        delegate->mediaCentreNowPlayingChanged();
    }
    if (nothingPlaying) {
        currentInfo_.reset();
        shownThumb_.clear();
        delegate->mediaCentreSetWallpaper(nullptr);
        delegate->mediaCentreNowPlayingChanged();
    }
}

void MediaCentreClient::guiStatusReceived(const MediaCentreItems& status) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    const GuiStatusOutcome outcome = interpretGuiStatus(status, delegate->mediaCentreScreenTitle(), openDialogCounter_);
    openDialogCounter_ = outcome.openDialogCounter;
    if (outcome.mode) delegate->mediaCentreApplyMode(*outcome.mode);
    if (outcome.raiseKeyboard) delegate->mediaCentreRaiseKeyboard();
}

void MediaCentreClient::artworkReceived(const std::string& thumb, const std::optional<std::string>& framed) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    std::shared_ptr<ui::UIImage> image;
    if (framed && framed->size() >= 2) {
        const platform::Data bytes = dataFromBase64String(*framed);
        // The cover fills a phone's screen: a larger one is scaled down while it is decoded,
        // so its full size is never held; one far larger (a few KB of PNG can claim
        // 100 000 x 100 000 pixels) is refused before anything is allocated for it.
        if (!bytes.empty()) {
            auto decoded = ui::decodeImageFitting(bytes, kMaxArtworkSide, kMaxArtworkSourceSide);
            if (decoded) image = ui::UIImage::imageWithCGImageScale(*decoded);
        }
        // A picture without pixels is no picture.
        if (image && (image->size().width <= 0 || image->size().height <= 0)) image.reset();
        if (!image) refusedThumb_ = thumb;
    }
    if (image) refusedThumb_.clear();
    shownThumb_ = image ? thumb : std::string();
    delegate->mediaCentreSetWallpaper(std::move(image));
}

// --- failures ---

void MediaCentreClient::connectionDidFailWithError(platform::MyURLConnection& c) {
    auto keep = c.shared_from_this();
    const std::string& command = c.url;
    if (startsWith(command, "SetVolume")) {
        volumeUpdateInProgress_ = false;
        volumeUpdateQueued_ = false;
    }
    if (startsWith(command, "FileDownload")) {
        // Asked again on the next poll it would fail the same way (a cover slower than the
        // time-out never arrives): it waits for another track or cover.
        refusedThumb_ = commandArgument(command);
    }
    if (startsWith(command, "GetVolume") && errorCount_ < kMaxErrors) {
        std::weak_ptr<MediaCentreClient> weak = weak_from_this();
        platform::RunLoop::main().performAfterDelay(platform::Target(weak), kVolumeRetrySelector, {}, kPollInterval,
                                                    [weak] {
                                                        if (auto client = weak.lock()) client->doApi("GetVolume");
                                                    });
    }
    errorCount_ += 1;
    forget(c);
    if (errorCount_ >= kMaxErrors) {
        // The media centre is gone or hostile: nothing more is scheduled and whatever is
        // still in flight is closed, until a start (appearing, reconnecting) tries again.
        stopCommunicating();
        showAlertOnce("Connection Error", "Unable to connect. Please make sure that the web server option is enabled.");
    }
}

void MediaCentreClient::connectionDidReceiveAuthenticationChallenge(platform::MyURLConnection& c) {
    auto keep = c.shared_from_this();
    c.cancel();
    platform::RunLoop::main().cancelPreviousPerformRequestsWithTarget(platform::Target(weak_from_this()),
                                                                      kPollSelector);
    if (auto delegate = delegate_.lock()) delegate->mediaCentreAuthenticationRequired();
    showAlertOnce("Authentication Not Supported",
                  "This server requires authentication, which is currently not supported. The gesture pad will "
                  "continue with reduced functionality.");
    forget(c);
}

void MediaCentreClient::showAlertOnce(const std::string& title, const std::string& message) {
    if (alertShown_) return;
    alertShown_ = true;
    if (auto delegate = delegate_.lock()) delegate->mediaCentreShowAlert(title, message);
}

void MediaCentreClient::forget(platform::MyURLConnection& c) {
    std::erase_if(urlConnections_, [&](const auto& p) { return p.get() == &c; });
}

}  // namespace zr
