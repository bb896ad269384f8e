// SPDX-License-Identifier: MIT
#include "service/GuessThrottle.h"

#include "platform/time/Scheduler.h"

#include <algorithm>

namespace vorel::service {

namespace {

// Buckets that are full again say nothing; past this many they are dropped, so guesses from
// ever new addresses cannot make the service hold more.
constexpr qsizetype MAX_BUCKETS = 4096;

} // namespace

// At least one token of capacity lets allows() ever return true, and a refill time of at least 1
// ms keeps the divisions in bucketOf() from dividing by zero.
GuessThrottle::GuessThrottle(int burst, int refillMs)
    : _burst(std::max(1, burst)), _refillMs(std::max(1, refillMs)) {}

// IPv4-mapped IPv6 addresses also convert here and share the bucket of their plain IPv4 form. Cut
// to 64 bits, they would all fall into one network.
QHostAddress GuessThrottle::networkOf(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4);
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), 0);
    return QHostAddress(bytes);
}

GuessThrottle::Bucket& GuessThrottle::bucketOf(const QHostAddress& address) {
    const std::int64_t now = platform::Scheduler::current().now();
    const QHostAddress network = networkOf(address);
    if (!_buckets.contains(network) && _buckets.size() >= MAX_BUCKETS) {
        // Applies the refill on paper: a bucket that would be full now equals a newly made one, so
        // dropping it forgives no wrong guess.
        for (auto it = _buckets.begin(); it != _buckets.end();)
            it = double(now - it->at) / _refillMs + it->tokens >= _burst ? _buckets.erase(it) : std::next(it);
    }
    auto found = _buckets.find(network);
    if (found == _buckets.end())
        found = _buckets.insert(network, Bucket{double(_burst), now});
    Bucket& bucket = *found;
    // Refills for the time passed, fractions included: with the defaults, 2 tokens become 3.5
    // after 9000 ms.
    bucket.tokens = std::min(double(_burst), bucket.tokens + double(now - bucket.at) / _refillMs);
    // Moves together with tokens, or the same time would be credited twice.
    bucket.at = now;
    return bucket;
}

// Takes no token; only failed() does, so right guesses cost nothing. A fraction such as 0.9 is
// still refused.
bool GuessThrottle::allows(const QHostAddress& address) {
    return bucketOf(address).tokens >= 1;
}

void GuessThrottle::failed(const QHostAddress& address) {
    Bucket& bucket = bucketOf(address);
    bucket.tokens = std::max(0.0, bucket.tokens - 1);
}

} // namespace vorel::service
