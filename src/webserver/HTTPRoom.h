// The choice a full server makes when a newcomer arrives: which connection gives its place up,
// or whether the newcomer is refused, and by which rule. It is made from what each connection
// has done (HTTPConnection::Activity), the peers' addresses and what the server remembers of
// them (RoomMemory) alone: no socket and no clock, so that every rule can be shown with a table
// of states (tests/webserver/room_choice_test.cpp).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Clock.h"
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
    /// (HTTPConnection::kHeadArrivalSeconds), on this head or over the heads before it; a head
    /// (or the silence before one) of an address that has had its moment (RoomPlace); or a
    /// body or a reply going below the slow floor lately.
    Slow,
    /// A request on its way: nothing of it yet, or part of its head, within the time a request
    /// takes to come, from an address that has not had its moment; or a body too new to show
    /// its pace.
    JustBegun,
    /// A transfer under way (HTTPConnection::Activity::working).
    Transfer,
};

/// `hadItsMoment`: the connection's address has had its moment (RoomPlace).
RoomCost roomCost(const HTTPConnection::Activity& activity, bool hadItsMoment = false);

/// The rule that made a choice, in the order they are tried (HTTPRoom.cpp says why each).
enum class RoomRule {
    IdleKeptAlive,
    DoneNothing,
    OneAddress,
    NewcomersAddressHoldsMost,
    GivesWay,
    SlowElsewhere,
    AMoment,
};
const char* roomRuleName(RoomRule rule);

/// One connection holding a place, or the newcomer asking for one.
struct RoomPlace {
    HTTPConnection::Activity activity;
    /// The peer's address (the host alone).
    std::string_view host;
    bool isNewcomer = false;
    /// The address's requests have lately spent as long arriving, in all, as one request may
    /// (RoomMemory::hadItsMoment): its heads, and the silences before them, are slow, not
    /// requests only just begun, however many connections they are spread over. A client sends
    /// its request as it connects, so a person's address never comes near it; a crowd that
    /// holds places with requests that take their time, or opens new connections to do so
    /// again, soon does.
    bool hadItsMoment = false;
    /// The newcomer only: its address has been told to wait a moment for longer than a moment
    /// lately (RoomMemory::waitedItsMoment), and is not told so again: a place is made for it.
    bool waitedItsMoment = false;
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

/// What a server remembers of the addresses it has served, for its choices of room: how long
/// their requests have lately taken to arrive (the moment each address has), and when each was
/// first told to wait a moment. Bounded in entries; no clock of its own (times are given).
/// Used on the server's connection queue only.
class RoomMemory {
public:
    /// How long an address's requests may spend arriving, in all, before it has had its moment:
    /// as long as one request may take (HTTPConnection::kSilentGraceSeconds). It is given back
    /// at that much a minute, so an address that stops has its moment again within a minute.
    static constexpr double kMomentSeconds = HTTPConnection::kSilentGraceSeconds;
    static constexpr double kMemorySeconds = 60;

    explicit RoomMemory(std::size_t entries = 256) : entries_(entries) {}

    /// A connection of `host` ended, its requests having spent `seconds` arriving in all.
    void noteArrival(const std::string& host, double seconds, platform::MonoNanos now);
    /// Whether `host` has had its moment, counting `live` seconds its connections still held
    /// have spent arriving.
    bool hadItsMoment(std::string_view host, double live, platform::MonoNanos now) const;
    /// `host`'s newcomer was refused, told to wait a moment.
    void noteToldToWait(const std::string& host, platform::MonoNanos now);
    /// Whether `host` was first told to wait a moment longer than a moment ago, within the
    /// memory: a moment has not done, and it is not told so again until the memory is over.
    bool waitedItsMoment(std::string_view host, platform::MonoNanos now) const;

private:
    struct Entry {
        double arrived = 0;  // seconds, as of `at`
        platform::MonoNanos at = 0;
        platform::MonoNanos toldToWait = 0;  // 0: not lately
    };
    double arrivedNow(const Entry& e, platform::MonoNanos now) const;
    Entry& entry(const std::string& host, platform::MonoNanos now);
    std::size_t entries_;
    std::map<std::string, Entry, std::less<>> addresses_;
};

}  // namespace zr
