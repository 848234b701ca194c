#include "webserver/HTTPRoom.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace zr {

using Activity = HTTPConnection::Activity;
using Reason = HTTPConnection::RoomReason;

RoomCost roomCost(const Activity& a, bool hadItsMoment) {
    if (a.working) return RoomCost::Transfer;
    if (a.keptAliveIdle) return RoomCost::NextRequest;
    if ((a.silent || a.stalled) && a.quietSeconds >= HTTPConnection::kSilentGraceSeconds) return RoomCost::Nothing;
    if (a.readingHead)
        return hadItsMoment || a.headSeconds >= HTTPConnection::kHeadArrivalSeconds ? RoomCost::Slow
                                                                                    : RoomCost::JustBegun;
    // Past its head: a body arriving or a reply going below the slow floor, unless it is too new
    // to have shown its pace.
    if (!a.replying && a.seconds < HTTPConnection::kActivityLeastSeconds) return RoomCost::JustBegun;
    return RoomCost::Slow;
}

const char* roomRuleName(RoomRule rule) {
    switch (rule) {
        case RoomRule::IdleKeptAlive: return "a kept-alive connection idle";
        case RoomRule::DoneNothing: return "a connection that has done nothing";
        case RoomRule::OneAddress: return "one address alone: the one that has done least";
        case RoomRule::NewcomersAddressHoldsMost: return "the newcomer's address holds the most";
        case RoomRule::GivesWay: return "the address holding the most gives way";
        case RoomRule::SlowElsewhere: return "a slow one of another address at its share, before a request under way";
        case RoomRule::AMoment: return "a request only begun holds its place a moment";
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
    // The places each address holds, the newcomer counted. Few addresses beside the places: a
    // sorted vector beats a map here.
    std::vector<std::pair<std::string_view, std::size_t>> held;
    const auto heldBy = [&](std::string_view host) -> std::size_t& {
        auto it = std::lower_bound(held.begin(), held.end(), host,
                                   [](const auto& entry, std::string_view h) { return entry.first < h; });
        if (it == held.end() || it->first != host) it = held.insert(it, {host, 0});
        return it->second;
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].isNewcomer) newcomer = i;
        ++heldBy(places[i].host);
    }
    const std::string_view mine = places[newcomer].host;
    const std::size_t mineHeld = heldBy(mine);
    std::vector<RoomCost> costs;
    costs.reserve(places.size());
    for (const auto& p : places) costs.push_back(roomCost(p.activity, p.hadItsMoment));
    const auto costOf = [&](std::size_t i) { return costs[i]; };
    const auto holding = [&](std::size_t i) { return heldBy(places[i].host); };
    // The place for which `eligible` holds with the least `key`, or none.
    const auto pick = [&](auto&& eligible, auto&& key) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < places.size(); ++i)
            if (eligible(i) && (!best || key(i) < key(*best))) best = i;
        return best;
    };
    // A request whose head waits to be read (a busy queue has not reached it) is not judged: it
    // may be a whole upload under way. It goes nowhere until it is read, and it counts for its
    // address.
    const auto judged = [&](std::size_t i) {
        const auto& a = places[i].activity;
        return i == newcomer || !(a.readingHead && a.unread);
    };
    const auto pickEnding = [&](auto&& eligible, auto&& key) {
        return pick([&](std::size_t i) { return judged(i) && eligible(i); }, key);
    };
    const auto byCost = [&](std::size_t i) { return costKey(places[i].activity, costs[i]); };
    const auto ends = [&](std::size_t i, Reason reason, RoomRule rule) {
        return RoomChoice{i, costs[i], reason, rule, std::nullopt};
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

    // 3. One address alone: the one that has done least goes, the newcomer last; a transfer under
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
    // address holds one). An address holds its share when it holds the whole places of it (one
    // at least).
    const std::size_t share = std::max<std::size_t>(capacity / held.size(), 1);
    const auto atShare = [&](std::size_t i) { return holding(i) >= share; };
    std::size_t most = 0;
    for (const auto& [host, count] : held) most = std::max(most, count);
    // 4. The newcomer's address holds as many as any: a slow one of an address holding as many
    //    (its own included) goes, else the newcomer is refused. Nothing is cut to give one address
    //    a place another held, and nothing of an address holding fewer: a person's slow head is
    //    no crowd's to take.
    if (mineHeld == most) {
        if (auto i = pickEnding(
                [&](std::size_t i) { return other(i) && costOf(i) == RoomCost::Slow && holding(i) == mineHeld; },
                byCost))
            return ends(*i, Reason::LeastDone, RoomRule::NewcomersAddressHoldsMost);
        return refuse(mineHeld <= 1 ? Reason::OnePlaceEachAddress : Reason::AddressPastShare,
                      RoomRule::NewcomersAddressHoldsMost);
    }

    // 5. Another address holds the most and gives way: of the places of the addresses holding the
    //    most, the one that costs least goes, when it is doing nothing worth keeping (idle, done
    //    nothing, slow).
    const auto found = pickEnding([&](std::size_t i) { return holding(i) == most; }, byCost);
    const auto newcomerMayWait = !places[newcomer].waitedItsMoment;
    // 7. (below) A request only begun holds its place for a moment, and the newcomer is refused,
    //    told to try again in a moment: within a moment that request shows what it is (idle or
    //    slow, it goes first; a transfer, it stays). Bounded per address: an address whose
    //    requests keep being only begun has had its moment (their heads are slow), and where the
    //    requests only begun are other addresses' than the one whose place would be taken, a
    //    newcomer's address that has waited a moment already is not told to wait again
    //    (RoomMemory): many addresses could otherwise take turns at being only just begun.
    const auto aMoment = [&](std::optional<std::size_t> spared) {
        auto choice = refuse(Reason::RequestsJustBegun, RoomRule::AMoment);
        choice.spared = spared;
        return choice;
    };
    if (!found) {
        // All its places wait to be read: the choice cannot be made on what they are yet.
        if (newcomerMayWait) return aMoment(std::nullopt);
        const auto any = pick([&](std::size_t i) { return other(i) && holding(i) == most; }, byCost);
        return ends(*any, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay);
    }
    const std::size_t giving = *found;
    const RoomCost givingCost = costOf(giving);
    if (givingCost <= RoomCost::Slow) return ends(giving, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay);
    // 6. Before a request under way is cut, a slow one of another address holding its share goes:
    //    a head still arriving after a head's time (or of an address that has had its moment), a
    //    body or a reply below the slow floor.
    if (auto i = pickEnding(
            [&](std::size_t i) {
                return other(i) && places[i].host != mine && holding(i) < most && atShare(i) &&
                       costOf(i) == RoomCost::Slow;
            },
            byCost))
        return ends(*i, Reason::LeastDone, RoomRule::SlowElsewhere);
    // 7a. A head on its way of the address holding the most is not cut for a newcomer whose
    //     address holds its share already. (A body begun, too new to show its pace, is past that:
    //     its request is known, and a body at a person's pace shows it at once, so the one not
    //     yet shown is the slow one of the address holding the most, and it goes.)
    if (givingCost == RoomCost::JustBegun && places[giving].activity.readingHead && mineHeld - 1 >= share)
        return aMoment(giving);
    // 7b. Nor is a transfer of it cut while a request only begun holds a place for another
    //     address holding its share and no more than the newcomer's would: the newcomer waits a
    //     moment. Once it has waited one, the moment is over for the heads still on their way,
    //     and the oldest of them goes rather than the transfer: a crowd that keeps opening heads
    //     that show nothing (each of its addresses only just begun) must not cut a desktop's
    //     upload, and a person waiting beside it gets the place of one of those heads.
    if (givingCost == RoomCost::Transfer) {
        if (auto i = pickEnding(
                [&](std::size_t i) {
                    return other(i) && places[i].host != mine && atShare(i) && holding(i) <= mineHeld &&
                           costOf(i) == RoomCost::JustBegun && (newcomerMayWait || places[i].activity.readingHead);
                },
                byCost))
            return newcomerMayWait ? aMoment(*i) : ends(*i, Reason::LeastDone, RoomRule::SlowElsewhere);
    }
    // 8. Else the one of the addresses holding the most that costs least goes: a request only
    //    begun before a transfer, the slowest transfer lately before another.
    return ends(giving, Reason::GaveWayToAnotherAddress, RoomRule::GivesWay);
}

std::string describeActivity(const Activity& a, RoomCost cost) {
    static constexpr const char* kCosts[] = {"kept alive, idle", "done nothing", "slow", "only just begun",
                                             "transfer under way"};
    char line[360];
    std::snprintf(line, sizeof line,
                  "%s: exchange %.2f s, %llu bytes received (%llu read and waiting%s), quiet %.2f s%s%s%s, "
                  "head %.2f s, arriving %.2f s in all, %.0f B/s lately (%.0f over the exchange)%s",
                  kCosts[static_cast<int>(cost)], a.seconds, static_cast<unsigned long long>(a.received),
                  static_cast<unsigned long long>(a.waiting),
                  a.unread && a.waitedSeconds >= 0 ? ", more in the descriptor" : "", a.quietSeconds,
                  a.silent ? ", silent" : "", a.readingHead ? ", reading a head" : "", a.stalled ? " (stalled)" : "",
                  a.headSeconds, a.arrivalSeconds, a.recentBytesPerSecond, a.bytesPerSecond,
                  a.answered ? ", answered" : "");
    return line;
}

double RoomMemory::arrivedNow(const Entry& e, platform::MonoNanos now) const {
    const double elapsed = std::max(0.0, platform::secondsFromNanos(now - e.at));
    return std::max(0.0, e.arrived - elapsed * kMomentSeconds / kMemorySeconds);
}

RoomMemory::Entry& RoomMemory::entry(const std::string& host, platform::MonoNanos now) {
    if (auto it = addresses_.find(host); it != addresses_.end()) return it->second;
    if (addresses_.size() >= entries_) {
        // Forgotten first: what there is least to remember of (a crowd's addresses are kept).
        const auto keep = [&](const Entry& e) {
            const bool waiting = e.toldToWait != 0 && now - e.toldToWait < platform::nanosFromSeconds(kMemorySeconds);
            return std::pair{waiting, arrivedNow(e, now)};
        };
        addresses_.erase(std::min_element(addresses_.begin(), addresses_.end(), [&](const auto& a, const auto& b) {
            return keep(a.second) < keep(b.second);
        }));
    }
    Entry& e = addresses_[host];
    e.at = now;
    return e;
}

void RoomMemory::noteArrival(const std::string& host, double seconds, platform::MonoNanos now) {
    if (seconds <= 0) return;
    Entry& e = entry(host, now);
    // Kept to twice the moment, so that an address that stops has it again within a minute or two.
    e.arrived = std::min(arrivedNow(e, now) + seconds, 2 * kMomentSeconds);
    e.at = now;
}

bool RoomMemory::hadItsMoment(std::string_view host, double live, platform::MonoNanos now) const {
    const auto it = addresses_.find(host);
    const double before = it == addresses_.end() ? 0.0 : arrivedNow(it->second, now);
    return before + live >= kMomentSeconds;
}

void RoomMemory::noteToldToWait(const std::string& host, platform::MonoNanos now) {
    Entry& e = entry(host, now);
    if (e.toldToWait == 0 || now - e.toldToWait >= platform::nanosFromSeconds(kMemorySeconds)) e.toldToWait = now;
}

bool RoomMemory::waitedItsMoment(std::string_view host, platform::MonoNanos now) const {
    const auto it = addresses_.find(host);
    if (it == addresses_.end() || it->second.toldToWait == 0) return false;
    const double since = platform::secondsFromNanos(now - it->second.toldToWait);
    return since >= kMomentSeconds && since < kMemorySeconds;
}

}  // namespace zr
