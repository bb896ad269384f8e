// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace vorel {

// A room message's JSON line in the plain form rooms relay nearly all of them in, read without
// building a JSON tree: one object of at most sign, code and data (texts or null) and request (a
// record of texts, whole numbers, booleans and nulls, or null), with member names of printable
// ASCII, each once, texts of printable ASCII and well-formed UTF-8 without escapes, and whole
// numbers of up to 15 digits. read() says no to everything else (without telling valid from
// invalid), which is left to the full JSON reader; for what it accepts, the message is the one
// VorelData::fromJsonText reads. The views point into the line.
class PlainMessageLine {
public:
    struct Value {
        enum class Kind { Text, Number, True, False, Null };
        Kind kind = Kind::Null;
        QByteArrayView text;
        double number = 0;
    };
    struct Member {
        QByteArrayView name;
        Value value;
    };

    bool read(QByteArrayView line);

    std::optional<QByteArrayView> sign;
    std::optional<QByteArrayView> code;
    std::optional<QByteArrayView> data;
    // none when the line has no request record; else its members in the order QJsonObject keeps
    // them (by name).
    bool hasRequest = false;
    std::vector<Member> request;
};

} // namespace vorel
