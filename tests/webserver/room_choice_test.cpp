// The choice a full server makes for a newcomer, rule by rule, on the states connections are in
// when a machine is busy as well as when it keeps up: a head waiting to be read, a request on its
// way that a busy client or a lost packet holds back, heads fed in line by line, a kept-alive
// connection opened again and not yet idle. Each row names the places (their address and what
// they have done), the newcomer last, and what must give way and why.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "webserver/HTTPRoom.h"

namespace zr {
namespace {

using Activity = HTTPConnection::Activity;
using Reason = HTTPConnection::RoomReason;
constexpr double kGrace = HTTPConnection::kSilentGraceSeconds;

// What a connection may have done, as the server sees it when it chooses.
Activity transfer(double pace = 50000) {
    Activity a;
    a.seconds = 10;
    a.working = true;
    a.received = 1 << 20;
    a.bytesPerSecond = a.recentBytesPerSecond = pace;
    return a;
}
// Sent nothing for `seconds` since it was accepted (or opened again).
Activity silent(double seconds) {
    Activity a;
    a.seconds = a.quietSeconds = seconds;
    a.silent = a.readingHead = true;
    return a;
}
// One byte of a head, then nothing for `quiet` seconds.
Activity stalledHead(double quiet) {
    Activity a;
    a.seconds = a.quietSeconds = a.headSeconds = quiet;
    a.readingHead = a.stalled = true;
    a.received = 1;
    return a;
}
// A head that has arrived whole but waits for this (busy) server to read it.
Activity headUnread() {
    Activity a;
    a.seconds = 0.8;
    a.readingHead = a.unread = true;
    a.received = a.waiting = 300;
    return a;
}
// A head fed in a line at a time, 0.1 s apart: its heads so far have taken `headSeconds`.
Activity streamingHead(double headSeconds) {
    Activity a;
    a.seconds = std::min(headSeconds, 9.5);
    a.readingHead = a.stalled = true;
    a.quietSeconds = 0.05;
    a.headSeconds = headSeconds;
    a.received = static_cast<std::uint64_t>(headSeconds * 1200);
    a.bytesPerSecond = a.recentBytesPerSecond = 1200;
    return a;
}
// A body whose head was read a moment ago: too new to show its pace.
Activity bodyJustBegun() {
    Activity a;
    a.seconds = 0.3;
    a.received = 40000;
    a.bytesPerSecond = 40000;
    return a;
}
// A body arriving below the slow floor.
Activity slowBody() {
    Activity a;
    a.seconds = 20;
    a.received = 4000;
    a.bytesPerSecond = a.recentBytesPerSecond = 200;
    return a;
}
// Kept alive after its reply, idle for `seconds`.
Activity keptIdle(double seconds) {
    Activity a;
    a.seconds = seconds;
    a.answered = a.keptAliveIdle = a.readingHead = true;
    return a;
}

struct Held {
    const char* host;
    Activity activity;
    /// A head from this address came to nothing lately.
    bool headsCameToNothing = false;
};

struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<Held> places;  // the newcomer last
    int goes;                  // index into places; -1: the newcomer is refused
    Reason reason;
    RoomRule rule;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RoomChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(RoomChoiceTest, TheRightOneGivesWay) {
    const Case& c = GetParam();
    std::vector<RoomPlace> places;
    for (const auto& held : c.places) places.push_back({held.activity, held.host, false, held.headsCameToNothing});
    places.back().isNewcomer = true;
    const RoomChoice choice = chooseRoom(places, c.capacity);
    const std::size_t expected = c.goes < 0 ? places.size() - 1 : static_cast<std::size_t>(c.goes);
    EXPECT_EQ(choice.goes, expected) << "chose " << c.places[choice.goes].host << ", "
                                     << describeActivity(c.places[choice.goes].activity, choice.cost) << " ("
                                     << roomRuleName(choice.rule) << ")";
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_EQ(choice.rule, c.rule) << roomRuleName(choice.rule);
}

// One row a line of places: the table reads as the rules do.
// clang-format off
const Case kCases[] = {
    {"a kept-alive connection idle goes first, before one that has done nothing", 3,
     {{"crowd", silent(10)}, {"person", keptIdle(0.1)}, {"person", transfer()}, {"crowd", silent(0)}},
     1, Reason::LeastDone, RoomRule::IdleKeptAlive},
    {"one that has sent nothing past the grace goes, whoever holds it", 4,
     {{"person", transfer()}, {"person", silent(kGrace + 0.5)}, {"crowd", transfer()}, {"crowd", transfer()},
      {"crowd", silent(0)}},
     1, Reason::LeastDone, RoomRule::DoneNothing},
    {"a request held back by a busy client within the grace is not idle: the crowd's newcomer is refused", 4,
     {{"person", transfer()}, {"person", silent(kGrace - 0.5)}, {"crowd", transfer()}, {"crowd", transfer()},
      {"crowd", silent(0)}},
     -1, Reason::AddressPastShare, RoomRule::NewcomersAddressHoldsMost},
    {"a head begun and stopped past the grace has done nothing", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(kGrace + 1)},
      {"heads2", stalledHead(1)}, {"person", silent(0)}},
     2, Reason::LeastDone, RoomRule::DoneNothing},
    {"heads begun within the grace beside a desktop's uploads: the newcomer waits a moment", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(1)}, {"heads2", stalledHead(1)},
      {"person", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::BegunElsewhere},
    {"heads opened again by addresses whose heads came to nothing have had their moment: one goes", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(0.2), true},
      {"heads2", stalledHead(0.5), true}, {"person", silent(0)}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"their newcomers, though, take only a place that is idle", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(0.2), true},
      {"heads2", stalledHead(0.5), true}, {"heads3", silent(0), true}},
     -1, Reason::HeadsCameToNothing, RoomRule::HeadsCameToNothing},
    {"and one is idle once it has done nothing past the grace", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(kGrace), true},
      {"heads2", stalledHead(0.5), true}, {"heads3", silent(0), true}},
     2, Reason::LeastDone, RoomRule::DoneNothing},
    {"requests waiting to be read are not judged, nor a reason to refuse: the transfer of the most goes", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", headUnread()}, {"heads2", headUnread()},
      {"person", silent(0)}},
     0, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"heads streamed line by line past a head's time are slow, and go before a transfer", 8,
     {{"trickler", transfer(3000)}, {"trickler", transfer(3000)}, {"trickler", transfer(3000)},
      {"trickler", transfer(3000)}, {"streamer", streamingHead(5)}, {"streamer", streamingHead(8)},
      {"streamer", streamingHead(4)}, {"person", transfer()}, {"person", silent(0)}},
     5, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"a kept-alive connection's next head is slow when its heads before took long", 8,
     {{"trickler", transfer(3000)}, {"trickler", transfer(3000)}, {"trickler", transfer(3000)},
      {"trickler", transfer(3000)}, {"streamer", streamingHead(1)}, {"streamer", streamingHead(9.5 + 0.3)},
      {"streamer", streamingHead(2)}, {"person", transfer()}, {"person", silent(0)}},
     5, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"the person's form on its way is not cut for a crowd's newcomer whose address holds its share", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", silent(0.3)},
      {"crowd1", silent(0.1)}, {"crowd1", silent(0.2)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.1)},
      {"crowd1", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::HeadOnItsWay},
    {"nor the person's head waiting to be read, while the crowd's connections opened again are not yet idle", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", headUnread()},
      {"crowd1", silent(0.1)}, {"crowd1", silent(0.2)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.1)},
      {"crowd1", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::BegunElsewhere},
    {"once one of them is idle again it goes instead", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", headUnread()},
      {"crowd1", keptIdle(0)}, {"crowd1", silent(0.2)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.1)},
      {"crowd1", silent(0)}},
     4, Reason::LeastDone, RoomRule::IdleKeptAlive},
    {"a trickle's body begun, too new to show its pace, goes where most are held, for a newcomer at its share", 7,
     {{"trickler", transfer(3000)}, {"trickler", transfer(3000)}, {"trickler", transfer(3000)},
      {"trickler", bodyJustBegun()}, {"streamer", streamingHead(5)}, {"person", transfer()}, {"person", silent(0)},
      {"person", silent(0)}},
     3, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"a request waiting to be read behind a busy queue is not judged: a transfer of its address goes", 8,
     {{"person", transfer()}, {"person", transfer(2000)}, {"person", transfer()}, {"person", transfer()},
      {"person", headUnread()}, {"crowd1", silent(0.1)}, {"crowd2", stalledHead(0.1)}, {"crowd2", silent(0.2)},
      {"crowd3", silent(0)}},
     1, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"a newcomer of an address below its share takes the place of a request only begun where most are held", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", transfer()},
      {"person", silent(0.2)}, {"crowd1", silent(0.1)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.2)},
      {"crowd3", silent(0)}},
     4, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"the address holding the most gives its slowest transfer to a fourth address", 6,
     {{"a", transfer(9000)}, {"a", transfer(2000)}, {"b", transfer()}, {"b", transfer()}, {"c", transfer()},
      {"c", transfer()}, {"d", silent(0)}},
     1, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"a second newcomer of that address is refused: it holds as many as any", 6,
     {{"a", transfer()}, {"d", transfer()}, {"b", transfer()}, {"b", transfer()}, {"c", transfer()},
      {"c", transfer()}, {"d", silent(0)}},
     -1, Reason::AddressPastShare, RoomRule::NewcomersAddressHoldsMost},
    {"every place another address's, one apiece: the newcomer is refused", 3,
     {{"a", transfer()}, {"b", transfer()}, {"c", transfer()}, {"d", silent(0)}},
     -1, Reason::OnePlaceEachAddress, RoomRule::NewcomersAddressHoldsMost},
    {"a slow body of the newcomer's own address goes before its newcomer is refused", 4,
     {{"a", transfer()}, {"b", transfer()}, {"b", slowBody()}, {"c", transfer()}, {"b", silent(0)}},
     2, Reason::LeastDone, RoomRule::NewcomersAddressHoldsMost},
    {"a slow head of another address goes before the newcomer of the address holding the most is refused", 4,
     {{"a", transfer()}, {"a", transfer()}, {"b", stalledHead(0.5), true}, {"c", slowBody()}, {"a", silent(0)}},
     2, Reason::LeastDone, RoomRule::NewcomersAddressHoldsMost},
    {"a slow body of another address holding fewer does not", 4,
     {{"a", transfer()}, {"a", transfer()}, {"b", stalledHead(0.5)}, {"c", slowBody()}, {"a", silent(0)}},
     -1, Reason::AddressPastShare, RoomRule::NewcomersAddressHoldsMost},
    {"a slow body of another address at its share goes before a transfer", 5,
     {{"a", transfer()}, {"a", transfer()}, {"a", transfer()}, {"b", slowBody()}, {"c", transfer()},
      {"d", silent(0)}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"a request only begun of an address holding as many as the one giving way goes instead of its transfer", 4,
     {{"t", transfer()}, {"t", transfer()}, {"u", silent(0.5)}, {"u", silent(0.4)}, {"p", silent(0)}},
     2, Reason::LeastDone, RoomRule::BegunWhereMost},
    {"one address alone: a request only begun goes before the newcomer", 2,
     {{"a", transfer()}, {"a", silent(1)}, {"a", silent(0)}},
     1, Reason::LeastDone, RoomRule::OneAddress},
    {"one address alone, every place a transfer: the newcomer is refused", 2,
     {{"a", transfer()}, {"a", transfer()}, {"a", silent(0)}},
     -1, Reason::TransfersUnderWay, RoomRule::OneAddress},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rules, RoomChoiceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// What the choice sees of a connection decides its cost; the grace and a head's time are the
// edges between a request on its way and one that has done nothing or is slow.
TEST(RoomCost, EdgesOfTheGraceAndOfAHeadsTime) {
    EXPECT_EQ(roomCost(silent(kGrace - 0.01)), RoomCost::JustBegun);
    EXPECT_EQ(roomCost(silent(kGrace)), RoomCost::Nothing);
    EXPECT_EQ(roomCost(stalledHead(kGrace - 0.01)), RoomCost::JustBegun);
    EXPECT_EQ(roomCost(stalledHead(kGrace)), RoomCost::Nothing);
    EXPECT_EQ(roomCost(headUnread()), RoomCost::JustBegun);
    EXPECT_EQ(roomCost(streamingHead(HTTPConnection::kHeadArrivalSeconds - 0.01)), RoomCost::JustBegun);
    EXPECT_EQ(roomCost(streamingHead(HTTPConnection::kHeadArrivalSeconds)), RoomCost::Slow);
    EXPECT_EQ(roomCost(bodyJustBegun()), RoomCost::JustBegun);
    EXPECT_EQ(roomCost(slowBody()), RoomCost::Slow);
    EXPECT_EQ(roomCost(keptIdle(0)), RoomCost::NextRequest);
    EXPECT_EQ(roomCost(transfer()), RoomCost::Transfer);
    // An address whose head came to nothing lately has had its moment, for a head begun; a
    // connection of it that has sent nothing yet still has one.
    EXPECT_EQ(roomCost(stalledHead(0.1), true), RoomCost::Slow);
    EXPECT_EQ(roomCost(silent(0.1), true), RoomCost::JustBegun);
    // What leaves an address without its moment: part of a head read, not all of it.
    EXPECT_TRUE(headCameToNothing(stalledHead(0.1)));
    EXPECT_TRUE(headCameToNothing(streamingHead(1)));
    EXPECT_FALSE(headCameToNothing(headUnread()));
    Activity lineRead = headUnread();  // a head handed over a line at a time, the rest waiting
    lineRead.received = 300;
    lineRead.waiting = 250;
    EXPECT_FALSE(headCameToNothing(lineRead));
    EXPECT_FALSE(headCameToNothing(silent(kGrace)));
    EXPECT_FALSE(headCameToNothing(bodyJustBegun()));
}

}  // namespace
}  // namespace zr
