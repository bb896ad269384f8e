// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QHostAddress>

#include <cstdint>

namespace vorel::service {

// Slows the guessing of secrets (keywords, kick passwords) per address: every address may guess
// wrong `burst` times, and once more every `refillMs`; beyond that its guesses are refused
// without being checked. An IPv6 address counts by its /64 network, which one host usually has
// whole. Time comes from the Scheduler.
class GuessThrottle {
public:
    // 10 wrong guesses a minute at the most, in bursts of 5.
    explicit GuessThrottle(int burst = 5, int refillMs = 6000);

    // Whether a guess from the address is checked now.
    bool allows(const QHostAddress& address);
    void failed(const QHostAddress& address);

private:
    struct Bucket {
        double tokens = 0;
        std::int64_t at = 0;
    };

    static QHostAddress networkOf(const QHostAddress& address);
    Bucket& bucketOf(const QHostAddress& address);

    int _burst;
    int _refillMs;
    QHash<QHostAddress, Bucket> _buckets;
};

} // namespace vorel::service
