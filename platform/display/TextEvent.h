// SPDX-License-Identifier: MIT
#pragma once

#include "platform/display/Event.h"

namespace vorel::platform {

// Text arriving at the focused node, and activated links of text fields. Both bubble.
//   "textInput"  committed text (typed or from the input method); cancelable: a prevented input
//                is not inserted
//   "link"       a link of a text field was activated; text: its href
class TextEvent : public Event {
public:
    static inline const QString TEXT_INPUT = QStringLiteral("textInput");
    static inline const QString LINK = QStringLiteral("link");

    TextEvent(QString type, QString text) : Event(type, true, type == TEXT_INPUT), text(std::move(text)) {}

    QString text;
};

} // namespace vorel::platform
