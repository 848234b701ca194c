// The server-message reader: framing by lengths, the extension frames, and refusals.
#include <gtest/gtest.h>

#include <random>
#include <span>

#include "MemoryStream.h"
#include "remote/RfbReader.h"

namespace zr::rfb {
namespace {

using testing::Bytes;
using testing::concat;
using testing::MemoryStream;

struct Recorded : ServerMessageHandler {
    int updates = 0, bells = 0, cutTexts = 0;
    std::vector<std::pair<int, Bytes>> frames;
    std::pair<int, int> size{0, 0};
    void framebufferUpdateReceived() override { ++updates; }
    void bellReceived() override { ++bells; }
    void cutTextReceived(std::uint32_t) override { ++cutTexts; }
    void desktopSizeChanged(std::uint16_t w, std::uint16_t h) override { size = {w, h}; }
    void extensionFrameReceived(std::uint8_t subtype, std::span<const std::uint8_t> payload) override {
        frames.emplace_back(subtype, Bytes(payload.begin(), payload.end()));
    }
};

/// Reads messages until the stream ends, as the reader thread does; returns what could not
/// be framed ("" when everything could).
std::string readAll(MemoryStream& s, Recorded& r, std::uint8_t bpp = 32) {
    ServerMessageReader reader(s, bpp);
    ReadResult result;
    while ((result = reader.readMessage(r)) == ReadResult::Message) {
    }
    if (result == ReadResult::Unframed) {
        reader.discardRest();
        EXPECT_EQ(s.unread(), 0u) << "the rest is dropped";
    }
    return result == ReadResult::Unframed ? reader.error() : "";
}

TEST(RfbReader, ReadsMessagesByTheirLengths) {
    // A cut text that contains 0x58 bytes, a bell, a raw update of 2x2 pixels, a colour map,
    // a volume report and an upgrade notice, all in one buffer.
    const Bytes input = concat({
        {3, 0, 0, 0, 0, 0, 0, 6, 'X', 0x58, 3, 0, 2, 0},
        {2},
        {0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0}, Bytes(16, 0x58),
        {1, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6},
        {0x58, 3, 0, 2, 0, 0xFF},
        {0x58, 0, 0, 0},
    });
    MemoryStream s(input);
    Recorded r;
    EXPECT_EQ(readAll(s, r), "");
    EXPECT_EQ(r.bells, 1);
    EXPECT_EQ(r.cutTexts, 1);
    EXPECT_EQ(r.updates, 1);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[0], (std::pair<int, Bytes>{3, {0, 0xFF}}));
    EXPECT_EQ(r.frames[1], (std::pair<int, Bytes>{0, {}}));
}

TEST(RfbReader, DesktopSizeAndRefusals) {
    MemoryStream resize({0, 0, 0, 1, 0, 0, 0, 0, 0x05, 0xA0, 0x03, 0x84, 0xFF, 0xFF, 0xFF, 0x21});
    Recorded r;
    EXPECT_EQ(readAll(resize, r), "");
    EXPECT_EQ(r.size, (std::pair<int, int>{1440, 900}));

    // What cannot be framed is reported as such (not as the end of the stream), after the
    // messages before it; the bell after it is dropped with the rest.
    const std::pair<const char*, Bytes> unframed[] = {
        {"unknown type", {2, 9, 1, 2, 3, 2}},
        {"encoding not asked for", {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 5, 2}},
        {"raw update without a pixel size", {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2}},
    };
    for (const auto& [what, bytes] : unframed) {
        MemoryStream s(bytes);
        Recorded rec;
        EXPECT_NE(readAll(s, rec, std::string(what).find("pixel") != std::string::npos ? 0 : 32), "") << what;
        EXPECT_EQ(rec.bells, 1) << what;
    }
    // A long cut text is framed by its length: skipped whole, and the stream goes on.
    Bytes longCut{3, 0, 0, 0, 0x00, 0x10, 0x00, 0x00};
    longCut.resize(longCut.size() + 0x100000, 'x');
    longCut.push_back(2);
    MemoryStream s(longCut);
    Recorded rec;
    EXPECT_EQ(readAll(s, rec), "");
    EXPECT_EQ(rec.cutTexts, 1);
    EXPECT_EQ(rec.bells, 1);
}

TEST(RfbReader, TruncatedAndRandomStreamsEndCleanly) {
    std::mt19937 rng(112);
    std::uniform_int_distribution<int> len(0, 64), byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        Bytes input(static_cast<std::size_t>(len(rng)));
        for (auto& b : input) b = static_cast<std::uint8_t>(byte(rng));
        if (!input.empty() && i % 2) input[0] = static_cast<std::uint8_t>(std::vector<int>{0, 1, 2, 3, 0x58}[i % 5]);
        MemoryStream s(input);
        Recorded r;
        readAll(s, r, i % 3 ? 32 : 8);  // ends (cleanly or with an error) and never crashes
    }
}

}  // namespace
}  // namespace zr::rfb
