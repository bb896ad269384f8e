// SPDX-License-Identifier: MIT
#pragma once

#include <QRandomGenerator>
#include <QString>

namespace vorel::bench {

// A colour of a received stroke: opaque or translucent with even odds.
quint32 randomStrokeColour(QRandomGenerator& random);

// The record of a pencil stroke as people draw them: 50 points wandering in 4-unit steps across a
// 1920 x 1080 paper, width 1 to 8, a random colour.
QString wanderingPencilRecord(QRandomGenerator& random);

} // namespace vorel::bench
