// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace vorel::platform {

// The writer's side of the format's string references: each text by its UTF-8 bytes, with the
// index under which the reader will find it. Texts are hashed apart from the lookup, so that
// writers preparing values on several threads hash there and this table, which only one thread
// can keep, only compares. The hash is seeded per process, so that texts chosen to collide cannot
// make a log slow to write.
class Amf3TextTable {
public:
    static size_t hash(QByteArrayView utf8) noexcept;

    // The index the text was added with, or -1 after adding it with index.
    int findOrAdd(QByteArrayView utf8, size_t textHash, int index);

private:
    struct Slot {
        size_t hash = 0;
        qsizetype at = 0;
        qsizetype length = 0;
        // -1 while the slot is free.
        int index = -1;
    };

    void grow();

    std::vector<Slot> _slots;
    // Every text added, one after another; the slots point into it.
    QByteArray _texts;
    qsizetype _used = 0;
};

} // namespace vorel::platform
