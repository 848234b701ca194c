// The media-centre client's reading and writing of the command interface, without a network:
// addresses and escaping, reply framing and items, the mode a GUI status asks for, the volume
// command and the title lines. The client's own tests repeat the important rows against the
// scripted media centre.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pads/MediaCentreReplies.h"

namespace zr {
namespace {


TEST(MediaCentreReplies, CommandAddresses) {
    struct Row {
        const char* name;
        std::string host, port, command;
        std::optional<std::string> expected;
    };
    const std::string path = "/xbmcCmds/xbmcHttp?command=";
    const std::vector<Row> rows = {
        {"plain command", "10.0.0.5", "8080", "GetVolume", "http://10.0.0.5:8080" + path + "GetVolume"},
        {"parentheses, colon and slashes stay", "h", "80", "FileDownload(special://thumbs/a.tbn)",
         "http://h:80" + path + "FileDownload(special://thumbs/a.tbn)"},
        {"space, hash, ampersand and plus escaped", "h", "80", "FileDownload(a b#c&d+e.jpg)",
         "http://h:80" + path + "FileDownload(a%20b%23c%26d%2Be.jpg)"},
        {"UTF-8 escaped bytewise", "h", "80", "FileDownload(\xC3\xA9)", "http://h:80" + path + "FileDownload(%C3%A9)"},
        {"IPv6 host in brackets", "::1", "8080", "GetVolume", "http://[::1]:8080" + path + "GetVolume"},
        {"host cannot reach elsewhere", "a/b@c", "80", "GetVolume", "http://a%2Fb%40c:80" + path + "GetVolume"},
        {"no host", "", "80", "GetVolume", std::nullopt},
        {"no port", "h", "", "GetVolume", std::nullopt},
        {"port zero", "h", "0", "GetVolume", std::nullopt},
        {"port above 65535", "h", "65536", "GetVolume", std::nullopt},
        {"highest port", "h", "65535", "GetVolume", "http://h:65535" + path + "GetVolume"},
        {"port with sign", "h", "+80", "GetVolume", std::nullopt},
        {"port with letters", "h", "80a", "GetVolume", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mediaCentreCommandURL(row.host, row.port, row.command), row.expected);
    }
}

TEST(MediaCentreReplies, FramingAndItems) {
    struct Row {
        const char* name;
        std::string command;
        std::string body;
        MediaCentreItems expected;
    };
    const std::vector<Row> rows = {
        {"items",
         "GetCurrentlyPlaying",
         "<html>\n<li>Type:Audio\n<li>Title:Song\n</html>\n",
         {{"Type", "Audio"}, {"Title", "Song"}}},
        {"text before the tag dropped",
         "GetGUIStatus()",
         "junk<p><html>\n<li>ActiveWindow:10000\n</html>\n",
         {{"ActiveWindow", "10000"}}},
        {"colons in values kept",
         "GetCurrentlyPlaying",
         "<html>\n<li>Time:01:02:03\n<li>Filename:smb://host/x.avi\n</html>\n",
         {{"Time", "01:02:03"}, {"Filename", "smb://host/x.avi"}}},
        {"no colon, or nothing after it: nothing stored",
         "GetCurrentlyPlaying",
         "<html>\n<li>Lonely\n<li>Empty:\n<li>Blank:   \n<li>x\n</html>\n",
         {}},
        {"later item wins", "GetCurrentlyPlaying", "<html>\n<li>Title:A\n<li>Title:B\n</html>\n", {{"Title", "B"}}},
        {"spaces trimmed around key and value",
         "GetCurrentlyPlaying",
         "<html>\n<li>  Show Title : Pilot \n</html>\n",
         {{"Show Title", ": Pilot"}}},
        {"no tag: empty", "GetCurrentlyPlaying", "<li>Type:Audio\n", {}},
        {"shorter than the frame: empty", "GetCurrentlyPlaying", "<html>", {}},
        {"not UTF-8: empty", "GetCurrentlyPlaying", "<html>\n<li>Type:\xFF\xFE\n</html>\n", {}},
        {"empty body", "GetGUIStatus()", "", {}},
        {"multibyte characters in the frame",
         "GetCurrentlyPlaying",
         "<html>\n<li>Title:Café\n</html>\n",
         {{"Title", "Café"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto framed = framedMediaCentreReply(row.command, platform::dataFromString(row.body));
        EXPECT_EQ(parseMediaCentreItems(framed.value_or("")), row.expected);
    }
    // Volume and artwork frames drop one character more after the tag; volume four more.
    EXPECT_EQ(framedMediaCentreReply("GetVolume", platform::dataFromString("<html>\n<li>50</html>\n")), "50");
    EXPECT_EQ(framedMediaCentreReply("FileDownload(x)", platform::dataFromString("<html>\nQUJD</html>\n")), "QUJD");
    EXPECT_EQ(framedMediaCentreReply("GetVolume", platform::dataFromString("<html>\n<li></html>")), std::nullopt);
    EXPECT_EQ(mediaCentreVolumeValue("50"), 50.0f);
    EXPECT_EQ(mediaCentreVolumeValue("Error:x"), std::nullopt);
    EXPECT_EQ(mediaCentreVolumeValue("nan"), std::nullopt);
    platform::Data huge(kMediaCentreMaxReplyBytes + 1, 'A');
    EXPECT_EQ(framedMediaCentreReply("FileDownload(x)", huge), std::nullopt) << "bounded before decoding";
}

TEST(MediaCentreReplies, GuiStatusToMode) {
    struct Row {
        const char* name;
        MediaCentreItems status;
        std::string title;
        int counterBefore;
        std::optional<int> mode;
        int counterAfter;
        bool keyboard;
    };
    const std::vector<Row> rows = {
        {"first dialog report: no switch", {{"OpenDialog", "10101"}}, "XBMC", 0, std::nullopt, 1, false},
        {"second dialog report: navigation", {{"OpenDialog", "10101"}}, "XBMC", 1, 0, 2, false},
        {"keyboard dialog raises the keyboard", {{"OpenDialog", "10103"}}, "XBMC", 0, std::nullopt, 1, true},
        {"and again on the next report", {{"OpenDialog", "10103"}}, "XBMC", 1, 0, 2, true},
        {"the other keyboard dialog", {{"OpenDialog", "10408"}}, "XBMC", 0, std::nullopt, 1, true},
        {"full-screen video", {{"ActiveWindowName", "Fullscreen video"}}, "XBMC", 0, 1, 0, false},
        {"audio window", {{"ActiveWindowName", "Audio visualisation"}}, "XBMC", 0, 2, 0, false},
        {"anything else navigates", {{"ActiveWindowName", "Home"}}, "XBMC", 0, 0, 0, false},
        {"plex profile reads window numbers",
         {{"ActiveWindowName", "Player"}, {"ActiveWindow", "12005"}},
         "PLEX Media",
         0,
         1,
         0,
         false},
        {"plex audio number", {{"ActiveWindow", "10050"}}, "plex", 0, 2, 0, false},
        {"others do not", {{"ActiveWindow", "12005"}}, "XBMC", 0, 0, 0, false},
        {"window name wins over the number",
         {{"ActiveWindowName", "Audio"}, {"ActiveWindow", "12005"}},
         "Plex",
         0,
         2,
         0,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = interpretGuiStatus(row.status, row.title, row.counterBefore);
        EXPECT_EQ(out.mode, row.mode);
        EXPECT_EQ(out.openDialogCounter, row.counterAfter);
        EXPECT_EQ(out.raiseKeyboard, row.keyboard);
    }
}

TEST(MediaCentreReplies, VolumeCommand) {
    struct Row {
        double slider;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {39.6, "SetVolume(0)"},   {40.4, "SetVolume(40)"}, {40.0, "SetVolume(40)"},      {0.0, "SetVolume(0)"},
        {99.7, "SetVolume(100)"}, {-5.0, "SetVolume(0)"},  {std::nan(""), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slider);
        EXPECT_EQ(mediaCentreVolumeCommand(row.slider), row.expected);
    }
}

TEST(MediaCentreReplies, TitleLines) {
    struct Row {
        const char* name;
        std::optional<MediaCentreItems> info;
        MediaCentreTitleLines expected;
    };
    const std::vector<Row> rows = {
        {"audio",
         MediaCentreItems{{"Type", "Audio"}, {"Artist", "A"}, {"Title", "T"}, {"Album", "L"}},
         {"A", "T", "L"}},
        {"episode",
         MediaCentreItems{{"Type", "Video"}, {"Show Title", "S"}, {"Title", "T"}, {"Season", "2"}, {"Episode", "5"}},
         {"S", "T", "Season 2 Episode 5"}},
        {"episode without its number: no placeholder",
         MediaCentreItems{{"Type", "Video"}, {"Title", "T"}, {"Season", "2"}},
         {"", "T", "Season 2 Episode "}},
        {"film",
         MediaCentreItems{{"Type", "Video"}, {"Director", "D"}, {"Title", "T"}, {"Year", "1999"}},
         {"D", "T", "1999"}},
        {"film with gaps: studio, Video, file name",
         MediaCentreItems{{"Type", "Video"}, {"Studio", "St"}, {"Filename", "smb://srv/films\\dir/x.mkv"}},
         {"St", "x.mkv", "Video"}},
        {"stream keeps its whole address",
         MediaCentreItems{{"Type", "Video"}, {"Filename", "http://h/a/b.flv"}},
         {"", "http://h/a/b.flv", "Video"}},
        {"flash stream",
         MediaCentreItems{{"Type", "Video"}, {"Filename", "flash://x/y"}},
         {"", "flash://x/y", "Video"}},
        {"picture",
         MediaCentreItems{{"Type", "Picture"}, {"Filename", "C:\\pics\\cat.jpg"}},
         {"", "cat.jpg", "Picture"}},
        {"unknown type", MediaCentreItems{{"Type", "Game"}}, {"", "Living Room", ""}},
        {"nothing plays", std::nullopt, {"", "Living Room", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mediaCentreTitleLines(row.info ? &*row.info : nullptr, "Living Room"), row.expected);
    }
}

}  // namespace
}  // namespace zr
