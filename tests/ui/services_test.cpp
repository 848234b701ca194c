// The UI layer's services for the snippet expansion: the undo manager, the
// file-backed named pasteboards and the system sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/Files.h"
#include "platform/TempDir.h"
#include "ui/AudioServices.h"
#include "ui/NamedPasteboardStore.h"
#include "ui/UndoManager.h"

using namespace zr;
using namespace zr::ui;

namespace {

TEST(UndoManagerTest, UndoRedoAndRegistrationSwitches) {
    UndoManager undo;
    std::string text = "a";
    // Each call registers its own inverse. Undoing set("b") therefore calls set("a"), which
    // registers a return to "b", and the manager keeps that one for redo. It is a std::function so
    // that the registered closure can refer to it by name.
    std::function<void(std::string)> set = [&](std::string to) {
        std::string from = text;
        text = to;
        // The old value is captured by copy because the local is gone by the time the action runs.
        undo.registerUndo([&, from] { set(from); });
        undo.setActionName("Edit");
    };
    set("b");
    EXPECT_EQ(undo.undoActionName(), "Edit");
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    // Must be dropped. If it were kept, the count below would be 2 and the undo would run this
    // action and fail the test.
    undo.registerUndo([] { FAIL() << "registered while disabled"; });
    undo.enableUndoRegistration();
    // Two disables need two enables; after the first enable, registration is still off.
    EXPECT_FALSE(undo.isUndoRegistrationEnabled()) << "switches nest";
    undo.enableUndoRegistration();
    EXPECT_EQ(undo.undoCount(), 1u);

    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Edit");
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(text, "b");
    EXPECT_TRUE(undo.canUndo());
    set("c");
    EXPECT_FALSE(undo.canRedo()) << "a new change ends the redo history";
    // A fresh manager has nothing to undo and reports that by returning false.
    EXPECT_FALSE(UndoManager().undo());
}

TEST(NamedPasteboardStoreTest, RoundTripsAndRefusesHostileNames) {
    zr::testing::TempDir home;
    auto pasteboards = std::make_shared<NamedPasteboardStore>(home.path() / "pasteboards");
    ASSERT_TRUE(pasteboards->writeString("com.example.board", kUTTypeUTF8PlainText, "hello"));
    std::vector<std::uint8_t> blob{1, 2, 3};
    ASSERT_TRUE(pasteboards->writeValue("com.example.board", "archivedDate", blob));
    // Found without permission to create, because the two writes above have already brought the
    // board into being.
    auto board = pasteboards->pasteboardWithNameCreate("com.example.board", false);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->string(), "hello");
    ASSERT_TRUE(board->dataForPasteboardType("archivedDate").asData());
    EXPECT_EQ(*board->dataForPasteboardType("archivedDate").asData(), blob);

    EXPECT_FALSE(pasteboards->pasteboardWithNameCreate("absent", false));
    // The same name that was just reported missing now yields a board, with no items in it.
    auto created = pasteboards->pasteboardWithNameCreate("absent", true);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->numberOfItems(), 0u);

    // Each bad string is tried as a board name and as a type. In the second attempt the board name
    // is a good one, so only the type can cause the refusal.
    for (std::string bad : {"../escape", "/abs", "a/b", "", ".."}) {
        EXPECT_FALSE(pasteboards->writeString(bad, "t", "x")) << bad;
        EXPECT_FALSE(pasteboards->writeString("ok", bad, "x")) << bad;
        EXPECT_FALSE(pasteboards->pasteboardWithNameCreate(bad, true)) << bad;
    }
    // From inside the pasteboards directory, "../escape" would land here, one level up.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "escape"));
}

// A small 16-bit AIFF: `frames` frames of `channels` channels at 8000 Hz.
std::vector<std::uint8_t> aiff(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits = 16) {
    std::vector<std::uint8_t> b;
    // AIFF numbers are big-endian, so the highest byte is pushed first.
    auto put32 = [&](std::uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s)); };
    auto put16 = [&](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v >> 8)); b.push_back(static_cast<std::uint8_t>(v)); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i])); };
    // Counts two bytes a sample whatever bits says, so asking for 8 bits alters only the header
    // field and not the layout.
    std::uint32_t soundBytes = frames * channels * 2;
    tag("FORM");
    // The form's size leaves out its own tag and size field: 4 for "AIFF", 26 for the COMM chunk
    // (8 + 18), and 16 for the SSND header with its offset and block size. Two channels of 10
    // frames hold 40 sound bytes, giving 86 here and 94 bytes in the file.
    put32(4 + 26 + 16 + soundBytes);
    tag("AIFF");
    tag("COMM");
    put32(18);
    put16(channels);
    put32(frames);
    put16(bits);
    // 8000 as an 80-bit extended number: 2^12 * 0.9765625 * 2 -> exponent 16383 + 12, mantissa 0xFA00...
    put16(16383 + 12);
    put32(0xFA000000u);
    put32(0);
    tag("SSND");
    put32(8 + soundBytes);
    put32(0);
    put32(0);
    // Samples are interleaved and rise by 100, so index 3, the second channel of the second frame,
    // holds 300.
    for (std::uint32_t i = 0; i < frames * channels; ++i) put16(static_cast<std::uint16_t>(i * 100));
    return b;
}

TEST(SystemSoundTest, AiffFilesAreReadAndDamagedOnesRefused) {
    auto good = aiff(2, 10);
    auto pcm = AlsaSystemSoundService::readAiff(good);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->channels, 2u);
    EXPECT_EQ(pcm->rate, 8000u);
    ASSERT_EQ(pcm->samples.size(), 20u);
    EXPECT_EQ(pcm->samples[3], 300);

    // Changes one byte in a copy. The offsets follow the layout built above: 8 is the first letter
    // of "AIFF", 16 the top byte of the COMM chunk's size, and 28 the top byte of the sample
    // rate's exponent, without which the rate is practically zero.
    auto damaged = [&](std::size_t at, std::uint8_t value) {
        auto copy = good;
        copy[at] = value;
        return copy;
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } rows[] = {
        {"empty", {}},
        {"truncated header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"not AIFF", damaged(8, 'X')},
        {"chunk longer than the file", damaged(16, 0x7F)},
        {"8-bit samples", aiff(2, 10, 8)},
        {"no sample rate", damaged(28, 0)},
        {"no channels", aiff(0, 10)},
        {"sound chunk cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 10)},
    };
    for (const auto& row : rows) EXPECT_FALSE(AlsaSystemSoundService::readAiff(row.bytes)) << row.name;

    zr::testing::TempDir dir;
    SystemSoundID id = 0;
    ASSERT_TRUE(platform::writeFileAtomically(dir / "junk.aiff", std::string("junk")));
    AlsaSystemSoundService alsa;
    EXPECT_NE(alsa.createSystemSoundID(dir / "junk.aiff", &id), kAudioServicesNoError);
    EXPECT_NE(alsa.createSystemSoundID(dir / "missing.aiff", &id), kAudioServicesNoError);
    ASSERT_TRUE(platform::writeFileAtomically(dir / "good.aiff", std::span<const std::uint8_t>(good)));
    EXPECT_EQ(alsa.createSystemSoundID(dir / "good.aiff", &id), kAudioServicesNoError);
    EXPECT_EQ(alsa.disposeSystemSoundID(id), kAudioServicesNoError);
    // Disposing forgets the id, so a second dispose is an error.
    EXPECT_NE(alsa.disposeSystemSoundID(id), kAudioServicesNoError);
}

TEST(SystemSoundTest, TheInstalledServiceReceivesTheCalls) {
    zr::testing::TempDir dir;
    // Not a valid AIFF file, yet registration succeeds below because the recording service does
    // not decode it.
    ASSERT_TRUE(platform::writeFileAtomically(dir / "s.aiff", std::string("x")));
    auto recording = std::make_shared<RecordingSystemSoundService>();
    // The installed service is global, so the previous one is kept and put back at the end. The
    // checks in between are EXPECTs, which let the test go on to that line after a failure.
    auto previous = SystemSoundService::install(recording);
    SystemSoundID id = 0;
    EXPECT_EQ(AudioServicesCreateSystemSoundID(dir / "s.aiff", &id), kAudioServicesNoError);
    AudioServicesPlaySystemSound(id);
    AudioServicesPlaySystemSound(id);
    EXPECT_EQ(recording->played(), (std::vector<SystemSoundID>{id, id}));
    EXPECT_EQ(recording->fileOf(id), dir / "s.aiff");
    EXPECT_EQ(AudioServicesDisposeSystemSoundID(id), kAudioServicesNoError);
    EXPECT_EQ(recording->registeredCount(), 0u);
    SystemSoundService::install(previous);
}

}  // namespace
