// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>

namespace vorel::platform {
class TextField;
}

namespace vorel {

// The application's in-memory diagnostic log: the newest entries, newest first, each one line of
// rich text coloured by the caller. Nothing is written anywhere; a diagnostic view may show it.
class Log {
public:
    static constexpr int DEFAULT_MAX_LINE = 20;

    // Appends "<FONT COLOR='#rrggbb'>value</FONT>" in front; the value's text is not escaped.
    static void add(const QVariant& value, quint32 col = 0);
    static void add(const std::exception& error, quint32 col = 0);

    // All entries joined by line feeds, newest first.
    static QString text();
    // The newest entry's value without its colour markup, on one line: control characters (line
    // ends among them) become blanks, so it can go to a terminal as it is. Empty without entries.
    static QString newestLine();

    // The number of entries kept. A lower value takes effect at the next add, which drops only
    // the oldest entry.
    static int maxLine();
    static void setMaxLine(int lines);

    // Called after every add.
    static inline std::function<void()> onAppendLog;

    // A new field for a diagnostic view showing text as rich text: not hit by the pointer, with a
    // background, alpha 0.8, 300 x 500. The field made last follows every add while it is shown.
    static std::shared_ptr<platform::TextField> getTextField();

private:
    static QStringList& entries();
};

} // namespace vorel
