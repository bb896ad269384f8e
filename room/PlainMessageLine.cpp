// SPDX-License-Identifier: MIT
#include "room/PlainMessageLine.h"

#include <QtGlobal>

#include <algorithm>

namespace vorel {

namespace {

// Reads one JSON message line in a single forward pass, without copying text or building a tree.
// PlainMessageLine::read() walks the outer object, readRequest() the nested record, and both pull
// tokens from a Scanner whose cursor only moves forward. A refusal at any level ends the whole
// read as false, with no backtracking, and the caller then turns to the full reader. The resulting
// views point into the caller's bytes, so those must outlive them.
bool continuation(const char* at, const char* end, int count) {
    for (int i = 1; i <= count; ++i)
        if (at + i >= end || (static_cast<quint8>(at[i]) & 0xC0) != 0x80)
            return false;
    return true;
}

// The length of the well-formed UTF-8 sequence of one character beyond ASCII at at, or 0: no
// overlong forms, surrogates or code points beyond U+10FFFF, and no noncharacters either, which
// decoders differ on.
qsizetype utf8Character(const char* at, const char* end) {
    const auto lead = static_cast<quint8>(*at);
    int count = 0;
    char32_t point = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only code points
    // beyond U+10FFFF, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // This also checks the bounds, so the loop below can read the following bytes without passing
    // the end.
    if (!continuation(at, end, count))
        return 0;
    for (int i = 1; i <= count; ++i)
        point = point << 6 | (static_cast<quint8>(at[i]) & 0x3F);
    // Indexed by the number of continuation bytes, to catch overlong forms. E2 82 AC gives 0x20AC,
    // which is at least 0x800, so the length is 3; E0 80 80 gives 0 and is refused. The last mask
    // catches the final two code points of each plane, such as U+1FFFE.
    constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    if (point < SMALLEST[count] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
        (point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE)
        return 0;
    return count + 1;
}

class Scanner {
public:
    explicit Scanner(QByteArrayView line) : _at(line.data()), _end(line.data() + line.size()) {}

    // Skips JSON's white space and takes c when it comes next.
    bool take(char c) {
        skipSpace();
        if (_at == _end || *_at != c)
            return false;
        ++_at;
        return true;
    }

    bool atEnd() {
        skipSpace();
        return _at == _end;
    }

    // The '\0' returned at the end matches no case in value(), so a cut-off line ends up in
    // number() and fails there for want of digits.
    char peek() {
        skipSpace();
        return _at == _end ? '\0' : *_at;
    }

    // A text without escapes or control characters; names are printable ASCII.
    bool text(QByteArrayView& into, bool name) {
        // The view leaves out both quotes and is set only once the closing one is found.
        if (!take('"'))
            return false;
        const char* start = _at;
        while (_at < _end) {
            const auto byte = static_cast<quint8>(*_at);
            if (byte == '"') {
                into = QByteArrayView(start, _at - start);
                ++_at;
                return true;
            }
            if (byte < 0x80) {
                if (byte < 0x20 || byte == 0x7F || byte == '\\')
                    return false;
                ++_at;
                continue;
            }
            // For names the length is forced to 0, so a byte beyond ASCII refuses the line.
            const qsizetype length = name ? 0 : utf8Character(_at, _end);
            if (length == 0)
                return false;
            _at += length;
        }
        return false;
    }

    bool value(PlainMessageLine::Value& into) {
        using Kind = PlainMessageLine::Value::Kind;
        switch (peek()) {
        case '"':
            into.kind = Kind::Text;
            return text(into.text, false);
        case 't':
            into.kind = Kind::True;
            return word("true");
        case 'f':
            into.kind = Kind::False;
            return word("false");
        case 'n':
            into.kind = Kind::Null;
            return word("null");
        default:
            // Anything else lands here too, including '[' and '{': number() finds no digit and
            // refuses, which keeps nested values out.
            into.kind = Kind::Number;
            return number(into.number);
        }
    }

private:
    void skipSpace() {
        while (_at < _end && (*_at == ' ' || *_at == '\t' || *_at == '\n' || *_at == '\r'))
            ++_at;
    }

    // What follows the literal is not checked here: after "nullx" the x remains, and the caller
    // refuses it because it expects a comma or a closing brace.
    bool word(QByteArrayView literal) {
        if (_end - _at < literal.size() || QByteArrayView(_at, literal.size()) != literal)
            return false;
        _at += literal.size();
        return true;
    }

    // 0, or a whole number of up to 15 digits, which a double holds exactly; -0, fractions and
    // exponents are left to the full reader. A digit, point or exponent right after it is not
    // a member's end, so the line is refused there.
    bool number(double& into) {
        // The largest value, 999999999999999, is below 2^53. A 16th digit stays unread and makes
        // the caller refuse the line.
        constexpr int MOST_DIGITS = 15;
        const bool negative = _at < _end && *_at == '-';
        if (negative)
            ++_at;
        if (_at < _end && *_at == '0' && !negative) {
            ++_at;
            into = 0;
            return true;
        }
        qint64 whole = 0;
        int digits = 0;
        while (_at < _end && *_at >= '0' && *_at <= '9' && digits < MOST_DIGITS) {
            if (digits == 0 && *_at == '0')
                return false;
            whole = whole * 10 + (*_at - '0');
            ++digits;
            ++_at;
        }
        into = double(negative ? -whole : whole);
        return digits > 0;
    }

    const char* _at;
    const char* const _end;
};

bool readRequest(Scanner& in, PlainMessageLine& line) {
    // A null request leaves hasRequest false, the same as a line without one, whereas {} sets it
    // with no members.
    if (in.peek() == 'n') {
        PlainMessageLine::Value none;
        return in.value(none);
    }
    if (!in.take('{'))
        return false;
    line.hasRequest = true;
    if (in.take('}'))
        return true;
    do {
        PlainMessageLine::Member member;
        if (!in.text(member.name, true) || member.name.isEmpty() || !in.take(':') || !in.value(member.value))
            return false;
        line.request.push_back(member);
    } while (in.take(','));
    if (!in.take('}'))
        return false;
    // QJsonObject keeps its members by name; for ASCII names that is the order of their bytes.
    std::sort(
        line.request.begin(), line.request.end(),
        [](const PlainMessageLine::Member& a, const PlainMessageLine::Member& b) { return a.name < b.name; });
    // Sorting has put equal names side by side, so comparing neighbours finds every duplicate; one
    // is enough to refuse the line.
    return std::adjacent_find(line.request.begin(), line.request.end(),
                              [](const PlainMessageLine::Member& a, const PlainMessageLine::Member& b) {
                                  return a.name == b.name;
                              }) == line.request.end();
}

} // namespace

// The object is reused from line to line, so everything is reset first; clear() keeps the vector's
// capacity. After a refusal the members may be half filled and must not be used.
bool PlainMessageLine::read(QByteArrayView line) {
    sign.reset();
    code.reset();
    data.reset();
    hasRequest = false;
    request.clear();
    Scanner in(line);
    if (!in.take('{'))
        return false;
    if (in.take('}'))
        return in.atEnd();
    // A member twice is left to the full reader, which decides which one counts.
    unsigned seen = 0;
    do {
        QByteArrayView name;
        if (!in.text(name, true) || !in.take(':'))
            return false;
        std::optional<QByteArrayView>* text = name == "sign"   ? &sign
                                              : name == "code" ? &code
                                              : name == "data" ? &data
                                                               : nullptr;
        // One bit per known member: a second "sign" meets bit 1 already set in seen and is
        // refused, and an unknown name gets 0 and is refused as well.
        const unsigned bit = text == &sign       ? 1
                             : text == &code     ? 2
                             : text == &data     ? 4
                             : name == "request" ? 8
                                                 : 0;
        if (bit == 0 || (seen & bit))
            return false;
        seen |= bit;
        // Only "request" gets this far without a target text.
        if (!text) {
            if (!readRequest(in, *this))
                return false;
            continue;
        }
        Value value;
        if (!in.value(value) || (value.kind != Value::Kind::Text && value.kind != Value::Kind::Null))
            return false;
        // Null leaves the optional unset, just as a missing member does, while "" sets it to an
        // empty view.
        if (value.kind == Value::Kind::Text)
            *text = value.text;
    } while (in.take(','));
    // Anything but white space after the closing brace refuses the line.
    return in.take('}') && in.atEnd();
}

} // namespace vorel
