// The choice a full server makes for a newcomer, rule by rule, on the states connections are in
// when a machine is busy as well as when it keeps up: a head waiting to be read, a request on its
// way that a busy client or a lost packet holds back, heads fed in line by line, a kept-alive
// connection opened again and not yet idle, addresses that have had their moment and newcomers
// that have waited theirs. Each row names the places (their address and what they have done),
// the newcomer last, and what must give way and why; the crowd each row stands for is named in
// it. What the server remembers of addresses between choices is shown after the table.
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
    /// The address has had its moment (RoomPlace::hadItsMoment).
    bool hadItsMoment = false;
};

struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<Held> places;  // the newcomer last
    int goes;                  // index into places; -1: the newcomer is refused
    Reason reason;
    RoomRule rule;
    /// The newcomer's address has waited its moment (RoomPlace::waitedItsMoment).
    bool newcomerWaited = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RoomChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(RoomChoiceTest, TheRightOneGivesWay) {
    const Case& c = GetParam();
    std::vector<RoomPlace> places;
    for (const auto& held : c.places) places.push_back({held.activity, held.host, false, held.hadItsMoment});
    places.back().isNewcomer = true;
    places.back().waitedItsMoment = c.newcomerWaited;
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
     -1, Reason::RequestsJustBegun, RoomRule::AMoment},
    {"a newcomer that has waited its moment already is given a place: the oldest head only begun goes, not "
     "the desktop's upload",
     4,
     {{"desktop", transfer(9000)}, {"desktop", transfer(2000)}, {"heads", stalledHead(1)},
      {"heads2", stalledHead(2)}, {"person", silent(0)}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere, true},
    {"nor for a crowd's newcomer that has waited its moment: one of the crowd's heads goes", 4,
     {{"desktop", transfer(9000)}, {"desktop", transfer(2000)}, {"heads", stalledHead(1)},
      {"heads2", stalledHead(2)}, {"heads3", silent(0)}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere, true},
    {"with only bodies just begun beside it, a waited newcomer takes the slowest upload of the most", 4,
     {{"desktop", transfer(9000)}, {"desktop", transfer(2000)}, {"heads", bodyJustBegun()},
      {"heads2", bodyJustBegun()}, {"person", silent(0)}},
     1, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay, true},
    {"heads opened again by addresses that have had their moment are slow: one goes", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(0.2), true},
      {"heads2", stalledHead(0.5), true}, {"person", silent(0)}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"as for their own newcomers: one of theirs goes, not the desktop's upload", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(0.2), true},
      {"heads2", stalledHead(0.5), true}, {"heads3", silent(0), true}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"and one is idle once it has done nothing past the grace", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", stalledHead(kGrace), true},
      {"heads2", stalledHead(0.5), true}, {"heads3", silent(0), true}},
     2, Reason::LeastDone, RoomRule::DoneNothing},
    {"requests waiting to be read are not judged, nor a reason to refuse: the transfer of the most goes", 4,
     {{"desktop", transfer()}, {"desktop", transfer()}, {"heads", headUnread()}, {"heads2", headUnread()},
      {"person", silent(0)}},
     0, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"all the places of the most waiting to be read: the newcomer waits a moment", 4,
     {{"desktop", headUnread()}, {"desktop", headUnread()}, {"heads", transfer()}, {"person", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::AMoment},
    {"and once it has waited its moment, one of them goes", 4,
     {{"desktop", headUnread()}, {"desktop", headUnread()}, {"heads", transfer()}, {"person", silent(0)}},
     0, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay, true},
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
    {"heads renewed on new connections beside trickles, their addresses within their moment: the person "
     "waits a moment",
     6,
     {{"trickler", transfer(3000)}, {"trickler", transfer(3000)}, {"trickler", transfer(3000)},
      {"renew1", stalledHead(1.5)}, {"renew2", silent(2.5)}, {"person", transfer()}, {"person", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::AMoment},
    {"the same addresses once they have had their moment: the oldest of their heads goes", 6,
     {{"trickler", transfer(3000)}, {"trickler", transfer(3000)}, {"trickler", transfer(3000)},
      {"renew1", stalledHead(1.5), true}, {"renew2", silent(2.5), true}, {"person", transfer()},
      {"person", silent(0)}},
     4, Reason::LeastDone, RoomRule::SlowElsewhere},
    {"the person's form on its way is not cut for a crowd's newcomer whose address holds its share", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", silent(0.3)},
      {"crowd1", silent(0.1)}, {"crowd1", silent(0.2)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.1)},
      {"crowd1", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::AMoment},
    {"nor by one that has waited its moment: what waits for the form is the form's own moment", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", silent(0.3)},
      {"crowd1", silent(0.1)}, {"crowd1", silent(0.2)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.1)},
      {"crowd1", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::AMoment, true},
    {"nor the person's head waiting to be read, while the crowd's connections opened again are not yet idle", 8,
     {{"person", transfer()}, {"person", transfer()}, {"person", transfer()}, {"person", headUnread()},
      {"crowd1", silent(0.1)}, {"crowd1", silent(0.2)}, {"crowd2", silent(0.1)}, {"crowd2", silent(0.1)},
      {"crowd1", silent(0)}},
     -1, Reason::RequestsJustBegun, RoomRule::AMoment},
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
    {"a storm's connections from an address that has had its moment go first, before a transfer", 4,
     {{"storm", silent(0.5), true}, {"storm", silent(0.2), true}, {"storm", transfer(), true}, {"person", transfer()},
      {"person", silent(0)}},
     0, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"uploads trickling just above the slow floor from one address: the person's newcomer takes the slowest", 4,
     {{"crowd", transfer(1100)}, {"crowd", transfer(1300)}, {"crowd", transfer(1200)}, {"person", transfer()},
      {"person", silent(0)}},
     0, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"downloads that surged, then trickle below the slow floor: the person on their address takes one", 3,
     {{"crowd", slowBody()}, {"crowd", slowBody()}, {"crowd", transfer()}, {"crowd", silent(0)}},
     0, Reason::LeastDone, RoomRule::OneAddress},
    {"the address holding the most gives its slowest transfer to a fourth address", 6,
     {{"a", transfer(9000)}, {"a", transfer(2000)}, {"b", transfer()}, {"b", transfer()}, {"c", transfer()},
      {"c", transfer()}, {"d", silent(0)}},
     1, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"the addresses holding the most give up what costs least of any of them: a request only begun before a "
     "transfer",
     4,
     {{"t", transfer()}, {"t", transfer()}, {"u", silent(0.5)}, {"u", silent(0.4)}, {"p", silent(0)}},
     2, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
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
    {"a person's slow head is not cut for the newcomer of a crowd holding the most: the newcomer is refused", 4,
     {{"a", transfer()}, {"a", transfer()}, {"b", streamingHead(3.6), true}, {"c", slowBody()}, {"a", silent(0)}},
     -1, Reason::AddressPastShare, RoomRule::NewcomersAddressHoldsMost},
    {"and the person's next request, its address having had its moment, takes a transfer of the crowd's", 9,
     {{"a", transfer(3000)}, {"a", transfer(3000)}, {"a", transfer(3000)}, {"b", transfer(3000)},
      {"b", transfer(3000)}, {"b", transfer(2900)}, {"c", transfer(3000)}, {"c", transfer(3000)},
      {"c", transfer(3000)}, {"person", silent(0), true}},
     5, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay},
    {"a slow body of another address at its share goes before a transfer", 5,
     {{"a", transfer()}, {"a", transfer()}, {"a", transfer()}, {"b", slowBody()}, {"c", transfer()},
      {"d", silent(0)}},
     3, Reason::LeastDone, RoomRule::SlowElsewhere},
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
    // An address that has had its moment: its heads, and the silences before them, are slow; a
    // body begun is a body, whoever sends it, and nothing done is still nothing.
    EXPECT_EQ(roomCost(stalledHead(0.1), true), RoomCost::Slow);
    EXPECT_EQ(roomCost(silent(0.1), true), RoomCost::Slow);
    EXPECT_EQ(roomCost(bodyJustBegun(), true), RoomCost::JustBegun);
    EXPECT_EQ(roomCost(silent(kGrace), true), RoomCost::Nothing);
}

// What the server remembers of an address between its choices: how long the address's requests
// have spent arriving, over all its connections, and whether it has waited a moment already;
// both given back within a minute or two, and the memory bounded in addresses.
TEST(RoomMemory, AMomentIsAnAddresssNotAConnectionsAndIsGivenBack) {
    RoomMemory memory(4);
    const auto at = [](double seconds) { return platform::nanosFromSeconds(1000 + seconds); };
    const double moment = RoomMemory::kMomentSeconds;
    // A person's requests arrive at once, connection after connection: the moment stays.
    for (int i = 0; i < 100; ++i) memory.noteArrival("person", 0.002, at(i * 0.1));
    EXPECT_FALSE(memory.hadItsMoment("person", 0.01, at(10)));
    // Heads of 2.5 s, each on a new connection: the second has used it up, whatever the
    // connections; and so do its connections held now, counted with what went before.
    memory.noteArrival("renew", 2.5, at(0));
    EXPECT_FALSE(memory.hadItsMoment("renew", 0, at(2.5)));
    EXPECT_TRUE(memory.hadItsMoment("renew", 0.7, at(2.5)));
    memory.noteArrival("renew", 2.5, at(2.5));
    EXPECT_TRUE(memory.hadItsMoment("renew", 0, at(2.5)));
    // Given back at a moment a minute: within a minute or two of its last, the address has it again.
    EXPECT_FALSE(memory.hadItsMoment("renew", 0, at(2.5 + 2 * RoomMemory::kMemorySeconds)));
    // One slow head of a person's: the moment is used for a while, then given back.
    memory.noteArrival("phone", moment + 0.6, at(0));
    EXPECT_TRUE(memory.hadItsMoment("phone", 0, at(1)));
    EXPECT_FALSE(memory.hadItsMoment("phone", 0, at(RoomMemory::kMemorySeconds)));

    // Told to wait a moment: for a moment it may be told so again, then not for the rest of the
    // minute, then the count begins afresh.
    memory.noteToldToWait("waiting", at(0));
    memory.noteToldToWait("waiting", at(1));
    EXPECT_FALSE(memory.waitedItsMoment("waiting", at(moment - 0.1)));
    EXPECT_TRUE(memory.waitedItsMoment("waiting", at(moment)));
    EXPECT_TRUE(memory.waitedItsMoment("waiting", at(RoomMemory::kMemorySeconds - 1)));
    EXPECT_FALSE(memory.waitedItsMoment("waiting", at(RoomMemory::kMemorySeconds)));
    memory.noteToldToWait("waiting", at(RoomMemory::kMemorySeconds + 1));
    EXPECT_FALSE(memory.waitedItsMoment("waiting", at(RoomMemory::kMemorySeconds + 2)));

    // Bounded: newcomers of many addresses forget those least worth remembering, not a crowd's.
    for (int i = 0; i < 20; ++i) memory.noteArrival("passer" + std::to_string(i), 0.001, at(5));
    memory.noteArrival("renew", 2 * moment, at(5));
    for (int i = 20; i < 40; ++i) memory.noteArrival("passer" + std::to_string(i), 0.001, at(5));
    EXPECT_TRUE(memory.hadItsMoment("renew", 0, at(5)));
}

}  // namespace
}  // namespace zr
