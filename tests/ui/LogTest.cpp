// SPDX-License-Identifier: MIT
#include "ui/Log.h"

#include "platform/text/TextField.h"

#include <gtest/gtest.h>

#include <QPointF>

#include <stdexcept>

using vorel::Log;

TEST(Log, KeepsTheNewestEntriesNewestFirst) {
    int appended = 0;
    Log::onAppendLog = [&] { ++appended; };
    for (int entry = 1; entry <= 21; ++entry)
        Log::add(entry);
    Log::onAppendLog = nullptr;

    QStringList expected;
    for (int entry = 21; entry >= 2; --entry)
        expected.append(QStringLiteral("<FONT COLOR='#0'>%1</FONT>").arg(entry));
    EXPECT_EQ(Log::text(), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(appended, 21);
}

TEST(Log, WritesEachValueAsAColouredRichTextLine) {
    struct Case {
        QVariant value;
        quint32 col;
        const char* entry;
    };
    const Case cases[] = {
        {QStringLiteral("connected"), 0xFF0000, "<FONT COLOR='#ff0000'>connected</FONT>"},
        {QStringLiteral("<b>as is</b>"), 0xFF, "<FONT COLOR='#ff'><b>as is</b></FONT>"},
        {QVariantList{"http://host/a", 2}, 0x00CC00, "<FONT COLOR='#cc00'>http://host/a,2</FONT>"},
        {QPointF(3, 4.5), 0xFF336699, "<FONT COLOR='#ff336699'>(x=3, y=4.5)</FONT>"},
    };
    for (const Case& c : cases) {
        Log::add(c.value, c.col);
        EXPECT_EQ(Log::text().section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.entry));
    }
    Log::add(std::runtime_error("socket closed"), 0x888888);
    EXPECT_EQ(Log::text().section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("<FONT COLOR='#888888'>socket closed</FONT>"));
}

TEST(Log, TheNewestLineIsTheValueOnOneLineWithoutMarkup) {
    Log::add(QStringLiteral("incomingLine:bad\r\n{\"x\":\x1b[2J}"), 0xFF0000);
    EXPECT_EQ(Log::newestLine(), QStringLiteral("incomingLine:bad  {\"x\": [2J}"));
    Log::add(QStringLiteral("<b>kept</b> as logged"));
    EXPECT_EQ(Log::newestLine(), QStringLiteral("<b>kept</b> as logged"));
}

TEST(Log, LoweringMaxLineDropsOneEntryPerAdd) {
    for (int entry = 0; entry < Log::DEFAULT_MAX_LINE; ++entry)
        Log::add(entry);
    Log::setMaxLine(5);
    Log::add(QStringLiteral("next"));
    EXPECT_EQ(Log::text().count(QLatin1Char('\n')) + 1, Log::DEFAULT_MAX_LINE);
    Log::add(QStringLiteral("after"));
    EXPECT_EQ(Log::text().count(QLatin1Char('\n')) + 1, Log::DEFAULT_MAX_LINE);
    Log::setMaxLine(Log::DEFAULT_MAX_LINE);
}

TEST(Log, TheLastFieldMadeFollowsEveryAdd) {
    Log::add(QStringLiteral("before"));
    const auto earlier = Log::getTextField();
    const auto field = Log::getTextField();
    EXPECT_FALSE(field->mouseEnabled());
    EXPECT_TRUE(field->background());
    EXPECT_DOUBLE_EQ(field->alpha(), 0.8);
    EXPECT_DOUBLE_EQ(field->width(), 300);
    EXPECT_DOUBLE_EQ(field->height(), 500);
    EXPECT_TRUE(field->text().startsWith(QStringLiteral("before")));

    Log::add(QStringLiteral("joined the room"), 0x0000FF);
    EXPECT_TRUE(field->text().startsWith(QStringLiteral("joined the room")));
    EXPECT_TRUE(earlier->text().startsWith(QStringLiteral("before")));
}
