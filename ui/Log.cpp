// SPDX-License-Identifier: MIT
#include "ui/Log.h"

#include "locale/StringUtils.h"
#include "platform/codec/NumberText.h"
#include "platform/text/TextField.h"

namespace vorel {

namespace {
// Keeps a process-wide list of coloured HTML lines, newest first, and mirrors it into one text
// field. add puts a line in front, drops the oldest when over the limit, runs onAppendLog and then
// refreshes the field if it still exists. getTextField makes a new field each time, and the latest
// one takes over the updates.
int maxLineValue = Log::DEFAULT_MAX_LINE;
// Only followed while its owner keeps it.
std::weak_ptr<platform::TextField> displayField;
} // namespace

// The list is built on the first call, so logging during static initialisation finds it ready.
QStringList& Log::entries() {
    static QStringList list;
    return list;
}

void Log::add(const QVariant& value, quint32 col) {
    QStringList& list = entries();
    list.prepend(QStringLiteral("<FONT COLOR='#") + platform::hexWithoutLeadingZeros(col) +
                 QStringLiteral("'>") + StringUtils::toText(value) + QStringLiteral("</FONT>"));
    if (list.size() > maxLineValue)
        list.removeLast();
    if (onAppendLog)
        onAppendLog();
    if (const auto field = displayField.lock())
        field->setHtmlText(text());
}

void Log::add(const std::exception& error, quint32 col) {
    add(QString::fromUtf8(error.what()), col);
}

QString Log::text() {
    return entries().join(QLatin1Char('\n'));
}

QString Log::newestLine() {
    if (entries().isEmpty())
        return {};
    static const QLatin1String END("</FONT>");
    QString line = entries().constFirst();
    // The closing tag goes first, then everything through the first '>', which ends the opening
    // tag; a later '>' in the message stays.
    line.chop(END.size());
    line.remove(0, line.indexOf(QLatin1Char('>')) + 1);
    // Line breaks and tabs are control characters too, so the result fits on one line.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return line;
}

int Log::maxLine() {
    return maxLineValue;
}

void Log::setMaxLine(int lines) {
    maxLineValue = lines;
}

std::shared_ptr<platform::TextField> Log::getTextField() {
    auto field = std::make_shared<platform::TextField>();
    field->setMouseEnabled(false);
    field->setBackground(true);
    field->setAlpha(0.8);
    field->setWidth(300);
    field->setHeight(500);
    field->setHtmlText(text());
    displayField = field;
    return field;
}

} // namespace vorel
