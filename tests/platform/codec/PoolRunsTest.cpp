// SPDX-License-Identifier: MIT
#include "platform/codec/PoolRuns.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <stdexcept>
#include <vector>

using vorel::platform::produceInOrder;

namespace {

// Items produced at uneven speeds, on the pool or on the caller, are consumed in order, each once
// and only after it was produced.
void expectOrderedPipeline(std::size_t count) {
    std::vector<std::atomic<int>> produced(count);
    std::vector<std::size_t> consumed;
    produceInOrder(
        count,
        [&](std::size_t item) {
            // Later items are quicker, so that they are often ready before the earlier ones.
            volatile std::size_t spin = 0;
            for (std::size_t i = 0; i < (count - item) * 2000; ++i)
                spin = spin + i;
            ++produced[item];
        },
        [&](std::size_t item) {
            EXPECT_EQ(produced[item].load(), 1) << item;
            consumed.push_back(item);
        });
    ASSERT_EQ(consumed.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(consumed[i], i);
        EXPECT_EQ(produced[i].load(), 1) << i;
    }
}

} // namespace

TEST(PoolRuns, ProduceInOrderConsumesEachItemOnceInOrder) {
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(200)})
        expectOrderedPipeline(count);
}

TEST(PoolRuns, ProduceInOrderRunsOnTheCallerWhenThePoolIsBusy) {
    // Every pool thread waits at a gate that opens only after the pipeline has finished.
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore gate;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&gate] { gate.acquire(); });
    expectOrderedPipeline(50);
    gate.release(pool->maxThreadCount());
    pool->waitForDone();
}

TEST(PoolRuns, ProduceInOrderStopsAtAThrowingConsumer) {
    constexpr std::size_t COUNT = 500;
    std::atomic<std::size_t> produced = 0;
    std::size_t consumed = 0;
    EXPECT_THROW(produceInOrder(
                     COUNT,
                     [&](std::size_t) {
                         volatile int spin = 0;
                         for (int i = 0; i < 20000; ++i)
                             spin = spin + i;
                         ++produced;
                     },
                     [&](std::size_t item) {
                         if (item == 2)
                             throw std::runtime_error("stop");
                         ++consumed;
                     }),
                 std::runtime_error);
    EXPECT_EQ(consumed, 2u);
    // Whatever was started has returned by now, since the items refer to the caller's state.
    const std::size_t settled = produced.load();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(produced.load(), settled);
}
