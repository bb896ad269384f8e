// SPDX-License-Identifier: MIT
#pragma once

#include "room/VorelData.h"

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>
#include <vector>

namespace vorel {

// A drawing log file that cannot be read: too short, not a zlib stream, larger than allowed when
// inflated, not AMF3, or without its drawLog list.
class Km2FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A drawing log: the room's drawing messages of one round, oldest first, with the canvas size
// they were drawn on.
struct Km2Log {
    static constexpr qint32 VERSION = 5;

    // The version the file carries; readers that meet another one report it and read on.
    qint32 version = VERSION;
    int canvasWidth = 1920;
    int canvasHeight = 1080;
    std::vector<VorelData> drawLog;
};

// Bounds for reading files from the network: a small file must not inflate into gigabytes.
struct Km2Limits {
    qsizetype maxInflatedBytes = qsizetype(256) << 20;
};

// The file: the version as a 4-byte big-endian integer, then a zlib stream of one AMF3 object
// {canvasWidth, canvasHeight, drawLog}; each entry of drawLog is an object {sign, code, data,
// request} with the request's value types kept. Throws Km2FormatError when the log cannot be
// written as AMF3 (a text beyond the format's limits). Writing and reading hand part of the work
// to Qt's global thread pool and return only once it is done.
QByteArray encodeKm2(const Km2Log& log);

// Reads a file written by any writer of the format: members are found by name, sealed or dynamic,
// in any order. Entries of drawLog that are not objects are skipped. The version is returned as
// found, whatever it is. Throws Km2FormatError with the reason when the file cannot be read.
Km2Log decodeKm2(QByteArrayView bytes, const Km2Limits& limits = {});

} // namespace vorel
