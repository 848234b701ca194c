#include "webserver/HTTPRoom.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

namespace zr {

using Activity = HTTPConnection::Activity;
using Reason = HTTPConnection::RoomReason;

RoomCost roomCost(const Activity& a, bool headsCameToNothing) {
    if (a.working) return RoomCost::Transfer;
    if (a.keptAliveIdle) return RoomCost::NextRequest;
    if ((a.silent || a.stalled) && a.quietSeconds >= HTTPConnection::kSilentGraceSeconds) return RoomCost::Nothing;
    if (a.readingHead)
        return a.received > 0 && (headsCameToNothing || a.headSeconds >= HTTPConnection::kHeadArrivalSeconds)
                   ? RoomCost::Slow
                   : RoomCost::JustBegun;
    // Past its head: a body arriving or a reply going below the slow floor, unless it is too new
    // to have shown its pace.
    if (!a.replying && a.seconds < HTTPConnection::kActivityLeastSeconds) return RoomCost::JustBegun;
    return RoomCost::Slow;
}

bool headCameToNothing(const Activity& a) {
    return a.readingHead && a.received > 0 && (a.stalled || a.headSeconds >= HTTPConnection::kHeadArrivalSeconds);
}

const char* roomRuleName(RoomRule rule) {
    switch (rule) {
        case RoomRule::IdleKeptAlive: return "a kept-alive connection idle";
        case RoomRule::DoneNothing: return "a connection that has done nothing";
        case RoomRule::HeadsCameToNothing: return "the newcomer's address's heads came to nothing lately";
        case RoomRule::OneAddress: return "one address alone: the one that has done least";
        case RoomRule::NewcomersAddressHoldsMost: return "the newcomer's address holds the most";
        case RoomRule::GivesWay: return "the address holding the most gives way";
        case RoomRule::SlowElsewhere: return "a slow one of another address at its share, before a request under way";
        case RoomRule::BegunWhereMost: return "a request only begun of an address holding the most, before a transfer";
        case RoomRule::HeadOnItsWay: return "a head on its way stays: the newcomer's address holds its share";
        case RoomRule::BegunElsewhere: return "requests only begun of addresses holding no more than the newcomer's";
    }
    return "?";
}

namespace {

// Within a cost, the one that goes first: kept-alive ones idle longest, those that did nothing
// quiet longest, slow ones slowest lately (then over their exchange), requests only begun the
// oldest (the nearest to showing what they are), transfers slowest lately and, of equals, the
// newest.
std::tuple<RoomCost, double, double, double> costKey(const Activity& a, RoomCost cost) {
    switch (cost) {
        case RoomCost::NextRequest: return {cost, -a.seconds, 0.0, 0.0};
        case RoomCost::Nothing: return {cost, -a.quietSeconds, 0.0, 0.0};
        case RoomCost::Slow: return {cost, a.recentBytesPerSecond, a.bytesPerSecond, -a.seconds};
        case RoomCost::JustBegun: return {cost, -a.seconds, 0.0, 0.0};
        case RoomCost::Transfer: return {cost, a.recentBytesPerSecond, a.seconds, 0.0};
    }
    return {cost, 0.0, 0.0, 0.0};
}

}  // namespace

RoomChoice chooseRoom(std::span<const RoomPlace> places, std::size_t capacity) {
    std::size_t newcomer = 0;
    std::map<std::string_view, std::size_t> held;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].isNewcomer) newcomer = i;
        ++held[places[i].host];
    }
    const std::string_view mine = places[newcomer].host;
    const std::size_t mineHeld = held[mine];
    std::vector<RoomCost> costs;
    for (const auto& p : places) costs.push_back(roomCost(p.activity, p.headsCameToNothing));
    const auto costOf = [&](std::size_t i) { return costs[i]; };
    // The place for which `eligible` holds with the least `key`, or none.
    const auto pick = [&](auto&& eligible, auto&& key) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < places.size(); ++i)
            if (eligible(i) && (!best || key(i) < key(*best))) best = i;
        return best;
    };
    // A request whose head waits to be read (a busy queue has not reached it) is not judged: it
    // may be a whole upload under way. It goes nowhere until it is read; the choice waits behind
    // its reading where it can (HTTPServer::makeRoomFor), and it counts for its address.
    const auto judged = [&](std::size_t i) {
        const auto& a = places[i].activity;
        return i == newcomer || costs[i] != RoomCost::JustBegun || !(a.readingHead && a.unread);
    };
    const auto pickEnding = [&](auto&& eligible, auto&& key) {
        return pick([&](std::size_t i) { return judged(i) && eligible(i); }, key);
    };
    const auto byCost = [&](std::size_t i) { return costKey(places[i].activity, costs[i]); };
    const auto ends = [&](std::size_t i, Reason reason, RoomRule rule) {
        return RoomChoice{i, costs[i], reason, rule};
    };
    const auto refuse = [&](Reason reason, RoomRule rule) { return ends(newcomer, reason, rule); };
    const auto other = [&](std::size_t i) { return i != newcomer; };

    // 1. A kept-alive connection idle after its reply, whoever holds it, idle longest first: its
    //    client sends its next request on a new connection, as it does whenever a kept-alive one
    //    turns out closed.
    if (auto i = pick([&](std::size_t i) { return other(i) && costOf(i) == RoomCost::NextRequest; }, byCost))
        return ends(*i, Reason::LeastDone, RoomRule::IdleKeptAlive);
    // 2. One that has sent nothing, or begun a head and stopped, for longer than a request takes
    //    to come, whoever holds it: nothing is on its way, and nothing is lost.
    if (auto i = pick([&](std::size_t i) { return other(i) && costOf(i) == RoomCost::Nothing; }, byCost))
        return ends(*i, Reason::LeastDone, RoomRule::DoneNothing);

    // 3. A newcomer of an address whose heads came to nothing lately has had its moment: it
    //    takes only a place that is idle (above), and displaces nobody doing something.
    if (places[newcomer].headsCameToNothing) return refuse(Reason::HeadsCameToNothing, RoomRule::HeadsCameToNothing);

    // 4. One address alone: the one that has done least goes, the newcomer last; a transfer under
    //    way never goes here (the newcomer is refused when only transfers hold places).
    if (held.size() == 1) {
        const auto i = pickEnding([&](std::size_t i) { return costOf(i) != RoomCost::Transfer; },
                                  [&](std::size_t i) {
                                      return std::pair{i == newcomer, byCost(i)};
                                  });
        if (!i || *i == newcomer) return refuse(Reason::TransfersUnderWay, RoomRule::OneAddress);
        return ends(*i, Reason::LeastDone, RoomRule::OneAddress);
    }

    // The places divided among the addresses that hold or want one, the newcomer's included: the
    // shares add up to the places, none rounded up past them, so with every place taken the
    // address holding the most is past its share (or, with more addresses than places, every
    // address holds one). An address holds its share when it
    // holds the whole places of it (one at least).
    const std::size_t share = std::max<std::size_t>(capacity / held.size(), 1);
    const auto atShare = [&](std::size_t i) { return held[places[i].host] >= share; };
    // The address holding the most, the newcomer counted; of equals, the newcomer's own.
    std::string_view over = mine;
    for (const auto& [host, count] : held)
        if (count > held[over]) over = host;
    const std::size_t most = held[over];
    // 5. The newcomer's address holds as many as any: a slow one of an address holding as many
    //    goes, or a slow head of any other (a head still arriving past a head's time, or of an
    //    address whose heads came to nothing: no request of a client's, however few places its
    //    address holds), else the newcomer is refused. No request under way is cut to give one
    //    address a place another held.
    if (over == mine) {
        if (auto i = pickEnding(
                [&](std::size_t i) {
                    return other(i) && costOf(i) == RoomCost::Slow &&
                           (held[places[i].host] == mineHeld || places[i].activity.readingHead);
                },
                byCost))
            return ends(*i, Reason::LeastDone, RoomRule::NewcomersAddressHoldsMost);
        return refuse(mineHeld <= 1 ? Reason::OnePlaceEachAddress : Reason::AddressPastShare,
                      RoomRule::NewcomersAddressHoldsMost);
    }

    // 6. Another address holds the most and gives way: the one of its own that costs least (when
    //    all its places wait to be read, the newcomer tries again in a moment).
    const auto found = pickEnding([&](std::size_t i) { return places[i].host == over; }, byCost);
    if (!found) return refuse(Reason::RequestsJustBegun, RoomRule::GivesWay);
    const std::size_t giving = *found;
    const RoomCost givingCost = costOf(giving);
    if (givingCost <= RoomCost::Slow) return ends(giving, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay);
    // 7. Before a request under way is cut, a slow one of another address holding its share goes:
    //    a head still arriving after a head's time, a body or a reply below the slow floor.
    if (auto i = pickEnding(
            [&](std::size_t i) {
                return other(i) && places[i].host != mine && places[i].host != over && atShare(i) &&
                       costOf(i) == RoomCost::Slow;
            },
            byCost))
        return ends(*i, Reason::LeastDone, RoomRule::SlowElsewhere);
    if (givingCost == RoomCost::JustBegun) {
        // 8. A request whose head is on its way is not cut for a newcomer whose address holds its
        //    share already: the newcomer is refused, told to try again in a moment (within a
        //    moment the request shows itself a transfer, or idle, or slow). A body begun, too new
        //    to show its pace, is past that: its request is known, and a body at a person's pace
        //    shows it at once, so the one not yet shown is the slow one of the address holding
        //    the most, and it goes.
        if (places[giving].activity.readingHead && mineHeld - 1 >= share) {
            auto choice = refuse(Reason::RequestsJustBegun, RoomRule::HeadOnItsWay);
            choice.spared = giving;
            return choice;
        }
        return ends(giving, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay);
    }
    // 9. Before a transfer under way is cut, a request only begun of another address holding as
    //    many as the one giving way goes.
    if (auto i = pickEnding(
            [&](std::size_t i) {
                return other(i) && places[i].host != mine && held[places[i].host] >= most &&
                       costOf(i) == RoomCost::JustBegun;
            },
            byCost))
        return ends(*i, Reason::LeastDone, RoomRule::BegunWhereMost);
    // 10. While a request only begun holds a place for another address holding its share and no
    //     more than the newcomer's would, the newcomer, no older, is refused: within a moment that
    //     request shows what it is (idle or slow, it goes first), and the transfer is not cut for
    //     it meanwhile. (One waiting to be read is no such reason: it may be a transfer itself.)
    if (auto i = pickEnding(
            [&](std::size_t i) {
                return other(i) && places[i].host != mine && atShare(i) && held[places[i].host] <= mineHeld &&
                       costOf(i) == RoomCost::JustBegun;
            },
            byCost)) {
        auto choice = refuse(Reason::RequestsJustBegun, RoomRule::BegunElsewhere);
        choice.spared = i;
        return choice;
    }
    // 11. Else the transfer of the address holding the most goes, the slowest lately.
    return ends(giving, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay);
}

std::string describeActivity(const Activity& a, RoomCost cost) {
    static constexpr const char* kCosts[] = {"kept alive, idle", "done nothing", "slow", "only just begun",
                                             "transfer under way"};
    char line[320];
    std::snprintf(line, sizeof line,
                  "%s: exchange %.2f s, %llu bytes received (%llu waiting to be read), quiet %.2f s%s%s%s, "
                  "head %.2f s, %.0f B/s lately (%.0f over the exchange)%s",
                  kCosts[static_cast<int>(cost)], a.seconds, static_cast<unsigned long long>(a.received),
                  static_cast<unsigned long long>(a.waiting), a.quietSeconds, a.silent ? ", silent" : "",
                  a.readingHead ? ", reading a head" : "", a.stalled ? " (stalled)" : "", a.headSeconds,
                  a.recentBytesPerSecond, a.bytesPerSecond, a.answered ? ", answered" : "");
    return line;
}

}  // namespace zr
