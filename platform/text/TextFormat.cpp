// SPDX-License-Identifier: MIT
#include "platform/text/TextFormat.h"

namespace vorel::platform {

namespace {

template <typename Field> void mergeField(Field& into, const Field& from) {
    if (from)
        into = from;
}

template <typename Field> void intersectField(Field& into, const Field& other) {
    if (into != other)
        into.reset();
}

template <typename Format, typename Visit> void forEachField(Format& a, const TextFormat& b, Visit visit) {
    visit(a.font, b.font);
    visit(a.size, b.size);
    visit(a.color, b.color);
    visit(a.bold, b.bold);
    visit(a.italic, b.italic);
    visit(a.underline, b.underline);
    visit(a.url, b.url);
    visit(a.target, b.target);
    visit(a.align, b.align);
    visit(a.leading, b.leading);
    visit(a.letterSpacing, b.letterSpacing);
    visit(a.leftMargin, b.leftMargin);
    visit(a.rightMargin, b.rightMargin);
    visit(a.indent, b.indent);
}

} // namespace

void TextFormat::mergeFrom(const TextFormat& other) {
    forEachField(*this, other, [](auto& into, const auto& from) { mergeField(into, from); });
}

void TextFormat::intersectWith(const TextFormat& other) {
    forEachField(*this, other, [](auto& into, const auto& from) { intersectField(into, from); });
}

// The generic names resolve through the system's font configuration, which also supplies the
// fallback for scripts the chosen face lacks (Japanese falls back to the installed CJK face).
QString TextFormat::sansSerifFamily() {
    return QStringLiteral("sans-serif");
}

QString TextFormat::monospaceFamily() {
    return QStringLiteral("monospace");
}

} // namespace vorel::platform
