// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3TextTable.h"

#include <QHashFunctions>

#include <cstring>

namespace vorel::platform {

size_t Amf3TextTable::hash(QByteArrayView utf8) noexcept {
    // The referenced texts are short, where a general string hash spends most of its time on
    // set-up; this mixes eight bytes per step.
    static const size_t seed = QHashSeed::globalSeed();
    const char* bytes = utf8.data();
    const auto length = static_cast<size_t>(utf8.size());
    quint64 mixed = seed ^ (length * 0x9E3779B97F4A7C15ull);
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        quint64 word;
        std::memcpy(&word, bytes + at, 8);
        mixed = (mixed ^ word) * 0xFF51AFD7ED558CCDull;
        mixed ^= mixed >> 32;
    }
    quint64 tail = 0;
    if (at < length)
        std::memcpy(&tail, bytes + at, length - at);
    mixed = (mixed ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<size_t>(mixed ^ (mixed >> 29));
}

int Amf3TextTable::findOrAdd(QByteArrayView utf8, size_t textHash, int index) {
    // At most half full, so that a probe rarely passes more than a slot or two.
    if (2 * (_used + 1) > qsizetype(_slots.size()))
        grow();
    const size_t mask = _slots.size() - 1;
    for (size_t at = textHash & mask;; at = (at + 1) & mask) {
        Slot& slot = _slots[at];
        if (slot.index < 0) {
            slot = {textHash, _texts.size(), utf8.size(), index};
            _texts.append(utf8);
            ++_used;
            return -1;
        }
        if (slot.hash == textHash && slot.length == utf8.size() &&
            std::memcmp(_texts.constData() + slot.at, utf8.data(), size_t(utf8.size())) == 0)
            return slot.index;
    }
}

void Amf3TextTable::grow() {
    std::vector<Slot> old = std::exchange(_slots, std::vector<Slot>(std::max<size_t>(64, 2 * _slots.size())));
    const size_t mask = _slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.index < 0)
            continue;
        size_t at = slot.hash & mask;
        while (_slots[at].index >= 0)
            at = (at + 1) & mask;
        _slots[at] = slot;
    }
}

} // namespace vorel::platform
