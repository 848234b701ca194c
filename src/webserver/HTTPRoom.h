// The choice a full server makes when a newcomer arrives: which connection gives its place up,
// or whether the newcomer is refused, and by which rule. It is made from what each connection
// has done (HTTPConnection::Activity) and the peers' addresses alone: no socket and no clock,
// so that every rule can be shown with a table of states (tests/webserver/room_choice_test.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webserver/HTTPConnection.h"

namespace zr {

/// What ending a connection costs its client, least first.
enum class RoomCost {
    /// Kept alive after its reply, with no byte of a next request: its client sends that
    /// request again on a new connection, as it does whenever a kept-alive one turns out closed.
    NextRequest,
    /// It sent nothing, or began a head and stopped, for longer than a request takes to come
    /// (HTTPConnection::kSilentGraceSeconds): nothing is lost.
    Nothing,
    /// A head still arriving after as long as a head takes to come
    /// (HTTPConnection::kHeadArrivalSeconds), on this head or over the heads before it; or a
    /// body or a reply going below the slow floor lately.
    Slow,
    /// A request on its way: nothing of it yet, or part of its head, within the time a request
    /// takes to come (read or still waiting to be read); or one too new to show its pace.
    JustBegun,
    /// A transfer under way (HTTPConnection::Activity::working).
    Transfer,
};

/// `headsCameToNothing`: a head from the same address came to nothing lately (RoomPlace).
RoomCost roomCost(const HTTPConnection::Activity& activity, bool headsCameToNothing = false);
/// Whether a connection ended (or a newcomer refused) in that state leaves its address's next
/// heads without a moment of their own: part of a head had come and no more was waiting (it
/// had stopped), or its heads had taken longer than a head takes. A client sends its head whole,
/// in a packet or two: it is read whole, or waits to be read.
bool headCameToNothing(const HTTPConnection::Activity& activity);

/// The rule that made a choice, in the order they are tried (HTTPRoom.cpp says why each).
enum class RoomRule {
    IdleKeptAlive,
    DoneNothing,
    HeadsCameToNothing,
    OneAddress,
    NewcomersAddressHoldsMost,
    GivesWay,
    SlowElsewhere,
    BegunWhereMost,
    HeadOnItsWay,
    BegunElsewhere,
};
const char* roomRuleName(RoomRule rule);

/// One connection holding a place, or the newcomer asking for one.
struct RoomPlace {
    HTTPConnection::Activity activity;
    /// The peer's address (the host alone).
    std::string_view host;
    bool isNewcomer = false;
    /// A connection of the same address was ended lately, or refused, with part of a head in
    /// (headCameToNothing): the address has had its moment. A head of its arriving now is slow,
    /// not a request only just begun, and a newcomer of its takes only a place that is idle. So
    /// a crowd that opens its connections again as they are ended can neither keep every place
    /// it holds "just begun" nor make the places it is given go round among its own.
    bool headsCameToNothing = false;
};

struct RoomChoice {
    /// The index of the connection that ends: the newcomer's when it is refused.
    std::size_t goes = 0;
    /// What ending it costs.
    RoomCost cost = RoomCost::NextRequest;
    HTTPConnection::RoomReason reason = HTTPConnection::RoomReason::LeastDone;
    RoomRule rule = RoomRule::IdleKeptAlive;
    /// When the newcomer is refused for a request only begun or for a connection that would go
    /// in its place: that one (the log names it).
    std::optional<std::size_t> spared;
};

/// Which of `places` (the connections holding places and the newcomer, exactly one of them
/// marked so; more than `capacity` in all) gives its place up when a server of `capacity`
/// places is full.
RoomChoice chooseRoom(std::span<const RoomPlace> places, std::size_t capacity);

/// A line for the log and for a test's failure: what a connection had done when it was judged,
/// and what ending it cost.
std::string describeActivity(const HTTPConnection::Activity& activity, RoomCost cost);

}  // namespace zr
