// The scripted media centre (tests/peers/media_centre_server.py) on loopback: its port, the
// state a test sets, and the commands it has received, in order. Stopped on destruction.
// Also the pictures its artwork replies carry: drawn here and written as PNG files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/PythonPeer.h"
#include "platform/RunLoop.h"
#include "ui/CGContext.h"
#include "ui/ImageCodec.h"

namespace zr::testing {

class MediaCentrePeer {
public:
    MediaCentrePeer() : peer_("media_centre_server.py", {}) {}

    bool running() const { return peer_.running(); }
    std::string port() const { return peer_.port(); }

    /// Merges `jsonMembers` (the members of a JSON object, without braces) into the state.
    void set(const std::string& jsonMembers) { answer("{\"set\": {" + jsonMembers + "}}"); }
    /// Every command answers normally again.
    void clearFailures() { answer("{\"clear\": true}"); }

    /// The commands seen so far, after waiting (real time, at most `seconds`) for `n` of them.
    const std::vector<std::string>& waitForCommands(std::size_t n, double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (commands_.size() < n) {
            const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !readOne(left)) break;
        }
        return commands_;
    }
    /// The commands seen so far, after a short real wait for stragglers.
    const std::vector<std::string>& commands(double settleSeconds = 0.15) {
        while (readOne(settleSeconds)) {}
        return commands_;
    }
    /// The commands received since the last call of `taken` (after a short wait), sorted:
    /// requests in flight together reach the peer in any order.
    std::vector<std::string> taken(double settleSeconds = 0.15) {
        commands(settleSeconds);
        std::vector<std::string> fresh(commands_.begin() + static_cast<std::ptrdiff_t>(taken_), commands_.end());
        taken_ = commands_.size();
        std::sort(fresh.begin(), fresh.end());
        return fresh;
    }

    /// The most requests the peer served at once since the last `resetMostOpen`.
    std::int64_t mostOpen() {
        commands();
        return mostOpen_;
    }
    void resetMostOpen() {
        commands();
        mostOpen_ = 0;
    }

private:
    bool readOne(double seconds) {
        auto line = peer_.readLine(seconds);
        if (!line) return false;
        const platform::Value v = objectFromJSONString(*line);
        if (v["command"].isString()) commands_.push_back(v["command"].stringValue());
        if (auto open = v["open"].asInteger()) mostOpen_ = std::max(mostOpen_, *open);
        if (v["answer"].isString()) {
            answered_ = true;
            EXPECT_EQ(v["answer"].stringValue(), "ok") << "the media-centre peer refused a command";
        }
        return true;
    }
    void answer(const std::string& json) {
        ASSERT_EQ(json.find('\n'), std::string::npos) << "one line per command";
        answered_ = false;
        ASSERT_TRUE(peer_.sendLine(json));
        while (!answered_ && readOne(30.0)) {}  // a busy machine's peer may take seconds
        ASSERT_TRUE(answered_) << "the media-centre peer did not take " << json << " (log " << peer_.logPath() << ")";
    }

    PythonPeer peer_;
    std::vector<std::string> commands_;
    std::size_t taken_ = 0;
    std::int64_t mostOpen_ = 0;
    bool answered_ = false;
};

/// Draws a picture of `width` x `height` pixels (two colours, so its orientation shows) and
/// writes it as PNG to `path`.
inline void writeTestPicture(const std::filesystem::path& path, int width, int height, double red) {
    auto context = ui::CGContext::createBitmapPixels(width, height);
    context->setRGBFillColor(red, 0.4, 0.2, 1);
    context->fillRect({{0, 0}, {static_cast<double>(width), static_cast<double>(height)}});
    context->setRGBFillColor(1, 1, 1, 1);
    context->fillRect({{0, 0}, {static_cast<double>(width) / 4, static_cast<double>(height) / 4}});
    const auto png = ui::encodePNG(*context->makeImage());
    ASSERT_TRUE(png.ok());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.value().data()), static_cast<std::streamsize>(png.value().size()));
}

}  // namespace zr::testing
