// SPDX-License-Identifier: MIT
#pragma once

#include <QRandomGenerator>
#include <QString>

#include <vector>

namespace vorel::bench {

// A colour of a received stroke: opaque or translucent with even odds.
quint32 randomStrokeColour(QRandomGenerator& random);

// The record of a pencil stroke as people draw them: 50 points wandering in 4-unit steps across a
// 1920 x 1080 paper, width 1 to 8, a random colour.
QString wanderingPencilRecord(QRandomGenerator& random);

// A busy room's records as received, always the same: of every 22, 20 such pencil strokes, a lasso
// fill of 40 points and a brush stroke of 40 points, mixed in arrival order. By default 11,000:
// 10,000 pencil strokes, 500 fills and 500 brush strokes.
std::vector<QString> busyRoomRecords(int count = 11000);

} // namespace vorel::bench
