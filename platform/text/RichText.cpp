// SPDX-License-Identifier: MIT
#include "platform/text/RichText.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace vorel::platform {

namespace {

// Converts between a small HTML-like markup and a list of text runs that each have one format.
// Parsing walks the markup once, decodes entities into pending text and hands each tag to a
// Builder, which tracks the current format and the stack of open elements. Writing cuts the runs
// at newlines, wraps each line in a paragraph and each piece in its own formatting tags. Both
// directions share one rule: a newline separates paragraphs and does not follow the last one.
struct Attribute {
    QString name;
    QString value;
};

struct Tag {
    QString name;
    bool closing = false;
    std::vector<Attribute> attributes;

    // The first attribute of a name wins. An attribute without a value gives an empty string, not
    // nullopt. The wanted name must be lower case, as parseTag() lowers the names it stores.
    std::optional<QString> attribute(QLatin1String wanted) const {
        for (const Attribute& a : attributes)
            if (a.name == wanted)
                return a.value;
        return std::nullopt;
    }
};

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Decodes one entity reference starting at html[at] == '&'. Returns the text and how many characters
// it spans, or nothing when it is not a reference we know (the ampersand then stands for itself).
std::optional<std::pair<QString, qsizetype>> entityAt(const QString& html, qsizetype at) {
    // Counted after the ampersand and with the semicolon: "#x10FFFF;" takes 9, so the highest code
    // point fits, while a number padded with many zeros stays plain text.
    constexpr qsizetype longestReference = 10;
    // Looking only this far keeps a text full of ampersands linear.
    const qsizetype found = QStringView(html).mid(at + 1, longestReference).indexOf(u';');
    if (found < 0)
        return std::nullopt;
    const qsizetype end = at + 1 + found;
    const QString name = html.mid(at + 1, end - at - 1);
    // Covers both the ampersand and the semicolon: for "&lt;" at 0, found is 2, end is 3 and span
    // is 4.
    const qsizetype span = end - at + 1;
    static const std::pair<QLatin1String, QChar> named[] = {
        {QLatin1String("lt"), u'<'},   {QLatin1String("gt"), u'>'},    {QLatin1String("amp"), u'&'},
        {QLatin1String("quot"), u'"'}, {QLatin1String("apos"), u'\''}, {QLatin1String("nbsp"), QChar(0xA0)}};
    // The comparison is case-sensitive, so "&LT;" stays as typed.
    for (const auto& [entity, character] : named)
        if (name == entity)
            return std::pair{QString(character), span};
    if (name.size() < 2 || name[0] != u'#')
        return std::nullopt;
    bool ok = false;
    // "#x41" skips two characters and reads base 16, "#65" skips one and reads base 10; both give
    // "A".
    const uint code =
        name[1] == u'x' || name[1] == u'X' ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
    // Zero, lone surrogates and numbers beyond Unicode are no characters, so such a reference
    // stays plain text.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    const char32_t character = code;
    // A code above 0xFFFF becomes two QChars, which is why the result is a string and not a single
    // QChar.
    return std::pair{QString::fromUcs4(&character, 1), span};
}

QString decodeEntities(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'&') {
            if (const auto entity = entityAt(text, i)) {
                // Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
                result += entity->first;
                i += entity->second;
                continue;
            }
        }
        result += text[i++];
    }
    return result;
}

// Parses the inside of "<...>" (without the brackets).
Tag parseTag(QStringView body) {
    Tag tag;
    qsizetype i = 0;
    if (i < body.size() && body[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < body.size() && !isSpace(body[i]) && body[i] != u'/')
        ++i;
    tag.name = body.mid(nameStart, i - nameStart).toString().toLower();
    while (i < body.size()) {
        // Slashes between attributes are skipped like spaces, so the one in "<br />" does not turn
        // into an attribute.
        while (i < body.size() && (isSpace(body[i]) || body[i] == u'/'))
            ++i;
        const qsizetype attributeStart = i;
        while (i < body.size() && !isSpace(body[i]) && body[i] != u'=' && body[i] != u'/')
            ++i;
        // Nothing was consumed: either the tag is at its end or a stray "=" has no name before it.
        // Stopping here prevents an endless loop and drops the rest of the tag.
        if (i == attributeStart)
            break;
        Attribute attribute{body.mid(attributeStart, i - attributeStart).toString().toLower(), {}};
        while (i < body.size() && isSpace(body[i]))
            ++i;
        if (i < body.size() && body[i] == u'=') {
            ++i;
            while (i < body.size() && isSpace(body[i]))
                ++i;
            if (i < body.size() && (body[i] == u'\'' || body[i] == u'"')) {
                const QChar quote = body[i++];
                const qsizetype valueStart = i;
                // If the closing quote is missing, the value runs to the end of the tag.
                while (i < body.size() && body[i] != quote)
                    ++i;
                attribute.value = body.mid(valueStart, i - valueStart).toString();
                if (i < body.size())
                    ++i;
            } else {
                const qsizetype valueStart = i;
                // Only a space ends an unquoted value, so href=a/b keeps its slash.
                while (i < body.size() && !isSpace(body[i]))
                    ++i;
                attribute.value = body.mid(valueStart, i - valueStart).toString();
            }
        }
        // Decoding waits until the value has been cut out, so a "&quot;" inside quotes does not
        // end it.
        attribute.value = decodeEntities(attribute.value);
        tag.attributes.push_back(std::move(attribute));
    }
    return tag;
}

// "#ff0000", "#cc" or "0xcc": the hexadecimal digits read as a number, so a short value means a
// colour with leading zeros ("#cc" is 0x0000cc).
std::optional<unsigned> parseColor(QString value) {
    value = value.trimmed();
    if (value.startsWith(u'#'))
        value.remove(0, 1);
    else if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value.remove(0, 2);
    qsizetype digits = 0;
    while (digits < value.size() && std::isxdigit(value[digits].toLatin1()))
        ++digits;
    // A value such as "red" has no leading hexadecimal digit and gives no colour, so applyTag()
    // keeps the current one.
    if (digits == 0)
        return std::nullopt;
    // Only the low six digits matter; a longer run would overflow.
    const QString kept = value.left(digits).right(6);
    return kept.toUInt(nullptr, 16);
}

std::optional<double> parseNumber(const QString& value) {
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    // The whole text must be a number: "12px" gives nothing.
    return ok ? std::optional(number) : std::nullopt;
}

std::optional<TextFormatAlign> parseAlign(const QString& value) {
    const QString lower = value.trimmed().toLower();
    if (lower == QLatin1String("left"))
        return TextFormatAlign::Left;
    if (lower == QLatin1String("center") || lower == QLatin1String("centre"))
        return TextFormatAlign::Center;
    if (lower == QLatin1String("right"))
        return TextFormatAlign::Right;
    if (lower == QLatin1String("justify"))
        return TextFormatAlign::Justify;
    return std::nullopt;
}

double clampedSize(double size) {
    return std::clamp(size, RichText::MIN_FONT_SIZE, RichText::MAX_FONT_SIZE);
}

// Applies an opening tag to `format`; false when the tag is not part of the subset.
bool applyTag(const Tag& tag, TextFormat& format) {
    // An attribute that is missing or cannot be read leaves its field as inherited from the
    // surrounding format.
    if (tag.name == QLatin1String("b")) {
        format.bold = true;
    } else if (tag.name == QLatin1String("i")) {
        format.italic = true;
    } else if (tag.name == QLatin1String("u")) {
        format.underline = true;
    } else if (tag.name == QLatin1String("a")) {
        if (const auto href = tag.attribute(QLatin1String("href")))
            format.url = *href;
        if (const auto target = tag.attribute(QLatin1String("target")))
            format.target = *target;
    } else if (tag.name == QLatin1String("font")) {
        if (const auto face = tag.attribute(QLatin1String("face")); face && !face->trimmed().isEmpty())
            format.font = face->trimmed();
        if (const auto color = tag.attribute(QLatin1String("color")))
            if (const auto rgb = parseColor(*color))
                format.color = *rgb;
        if (const auto sizeText = tag.attribute(QLatin1String("size"))) {
            const QString trimmed = sizeText->trimmed();
            if (const auto number = parseNumber(trimmed)) {
                // A sign makes the size relative: "+2" turns 20 into 22, or gives 14 when no size
                // is set, before clamping.
                const bool relative = trimmed.startsWith(u'+') || trimmed.startsWith(u'-');
                format.size = clampedSize(relative ? format.size.value_or(12) + *number : *number);
            }
        }
    } else if (tag.name == QLatin1String("p")) {
        if (const auto align = tag.attribute(QLatin1String("align")))
            if (const auto parsed = parseAlign(*align))
                format.align = *parsed;
    } else if (tag.name == QLatin1String("textformat")) {
        const std::pair<QLatin1String, std::optional<double> TextFormat::*> numeric[] = {
            {QLatin1String("leading"), &TextFormat::leading},
            {QLatin1String("leftmargin"), &TextFormat::leftMargin},
            {QLatin1String("rightmargin"), &TextFormat::rightMargin},
            {QLatin1String("indent"), &TextFormat::indent}};
        for (const auto& [name, field] : numeric)
            if (const auto value = tag.attribute(name))
                if (const auto number = parseNumber(*value))
                    format.*field = *number;
    } else {
        // The format is untouched at this point, so the caller can ignore the tag and still keep
        // the text inside it.
        return false;
    }
    return true;
}

// Collects runs from a sequence of texts and tags. _current is the format of the next text, and
// each entry of _open remembers the format from before its element, so closing can restore it. The
// newline of a closed paragraph waits in _paragraphEnd until something follows it.
class Builder {
public:
    explicit Builder(const TextFormat& base) : _current(base) {}

    void text(const QString& text) {
        if (text.isEmpty())
            return;
        flushParagraphEnd();
        append(text, _current);
    }

    void tag(const Tag& tag) {
        // Tested before the closing flag, so "</br>" breaks the line as well, and a break never
        // goes on the stack.
        if (tag.name == QLatin1String("br")) {
            text(QStringLiteral("\n"));
            return;
        }
        if (tag.closing) {
            close(tag.name);
            return;
        }
        // At the nesting limit an opening tag is ignored and its text takes the current format.
        // Closing tags and line breaks were handled above and still work.
        if (_open.size() >= static_cast<std::size_t>(RichText::MAX_NESTING))
            return;
        TextFormat changed = _current;
        if (!applyTag(tag, changed))
            return;
        // An empty paragraph keeps its line this way: "<p>a</p><p></p><p>b</p>" gives "a\n\nb".
        if (tag.name == QLatin1String("p"))
            flushParagraphEnd();
        // Only tags that applyTag() accepts are pushed, so an unknown tag cannot be matched by a
        // closing tag later.
        _open.push_back({tag.name, _current});
        _current = std::move(changed);
    }

    // A paragraph end still waiting is left out, which is how the last paragraph gets no newline.
    // The runs are moved out, so call this once, at the end.
    std::vector<RichTextRun> finish() { return std::move(_runs); }

private:
    struct Open {
        QString name;
        TextFormat outer;
    };

    void close(const QString& name) {
        // Searches from the innermost element outwards. A closing tag without a partner is
        // ignored.
        const auto match =
            std::find_if(_open.rbegin(), _open.rend(), [&](const Open& o) { return o.name == name; });
        if (match == _open.rend())
            return;
        if (name == QLatin1String("p")) {
            // Each closed paragraph ends a line, except the very last one of the text.
            flushParagraphEnd();
            // The newline takes the format in force at the closing tag, so in "<p><b>a</p>" it is
            // bold.
            _paragraphEnd = _current;
        }
        // Read before the erase destroys the entry.
        _current = match->outer;
        // Drops the match and everything opened inside it: in "<b><i>x</b>y" the "y" is neither
        // bold nor italic. A reverse iterator's base() lies one element further on, hence
        // std::next.
        _open.erase(std::next(match).base(), _open.end());
    }

    void flushParagraphEnd() {
        if (!_paragraphEnd)
            return;
        // Calls append() directly, because text() would come back here with the paragraph end
        // still set.
        append(QStringLiteral("\n"), *_paragraphEnd);
        _paragraphEnd.reset();
    }

    void append(const QString& text, const TextFormat& format) {
        // Neighbours of equal format are joined, so a tag that changes nothing does not split a
        // run.
        if (!_runs.empty() && _runs.back().format == format)
            _runs.back().text += text;
        else
            _runs.push_back({text, format});
    }

    TextFormat _current;
    std::vector<Open> _open;
    std::optional<TextFormat> _paragraphEnd;
    std::vector<RichTextRun> _runs;
};

QString alignName(TextFormatAlign align) {
    switch (align) {
    case TextFormatAlign::Center:
        return QStringLiteral("center");
    case TextFormatAlign::Right:
        return QStringLiteral("right");
    case TextFormatAlign::Justify:
        return QStringLiteral("justify");
    case TextFormatAlign::Left:
        break;
    }
    return QStringLiteral("left");
}

QString number(double value) {
    // Twelve significant digits hide binary rounding, so 0.1 + 0.2 is written as "0.3", and whole
    // numbers get no decimal point.
    return QString::number(value, 'g', 12);
}

QString openParagraph(const TextFormat& format) {
    QString result;
    QStringList layout;
    const std::pair<const char*, std::optional<double>> numeric[] = {{"leading", format.leading},
                                                                     {"leftmargin", format.leftMargin},
                                                                     {"rightmargin", format.rightMargin},
                                                                     {"indent", format.indent}};
    for (const auto& [name, value] : numeric)
        if (value)
            layout << QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), number(*value));
    if (!layout.isEmpty())
        result += QStringLiteral("<textformat ") + layout.join(u' ') + u'>';
    result += format.align ? QStringLiteral("<p align=\"%1\">").arg(alignName(*format.align))
                           : QStringLiteral("<p>");
    return result;
}

QString closeParagraph(const TextFormat& format) {
    // Must test the same four fields as openParagraph(), or the textformat tags would not pair up.
    const bool layout = format.leading || format.leftMargin || format.rightMargin || format.indent;
    return layout ? QStringLiteral("</p></textformat>") : QStringLiteral("</p>");
}

QString writeSpan(const QString& text, const TextFormat& format) {
    // open grows at its end and close at its front, so the tags nest properly: "<font
    // ...><b>x</b></font>".
    QString open, close;
    QStringList font;
    if (format.font)
        font << QStringLiteral("face=\"%1\"").arg(RichText::escape(*format.font));
    if (format.size)
        font << QStringLiteral("size=\"%1\"").arg(number(*format.size));
    // Padded to six digits, so 0xFF becomes "#0000ff"; the mask drops bits above the colour.
    if (format.color)
        font << QStringLiteral("color=\"#%1\"").arg(*format.color & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    if (!font.isEmpty()) {
        open += QStringLiteral("<font ") + font.join(u' ') + u'>';
        close.prepend(QStringLiteral("</font>"));
    }
    if (format.url) {
        open += QStringLiteral("<a href=\"%1\"").arg(RichText::escape(*format.url));
        if (format.target)
            open += QStringLiteral(" target=\"%1\"").arg(RichText::escape(*format.target));
        open += u'>';
        close.prepend(QStringLiteral("</a>"));
    }
    const std::pair<std::optional<bool>, const char*> styles[] = {
        {format.bold, "b"}, {format.italic, "i"}, {format.underline, "u"}};
    // A style explicitly set to false has no tag and is written like an unset one.
    for (const auto& [on, name] : styles) {
        if (on.value_or(false)) {
            open += QStringLiteral("<%1>").arg(QLatin1String(name));
            close.prepend(QStringLiteral("</%1>").arg(QLatin1String(name)));
        }
    }
    return open + RichText::escape(text) + close;
}

} // namespace

std::vector<RichTextRun> RichText::parse(const QString& html, const TextFormat& base) {
    Builder builder(base);
    QString pending;
    bool closingBracketsLeft = true;
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html[i];
        // "<" opens a tag only before a letter, "/" or "!", so "a < b" stays text.
        if (c == u'<' && closingBracketsLeft && i + 1 < html.size() &&
            (html[i + 1].isLetter() || html[i + 1] == u'/' || html[i + 1] == u'!')) {
            // The first ">" ends the tag even inside a quoted value, so a ">" in an attribute has
            // to be written as "&gt;", as escape() does.
            const qsizetype end = html.indexOf(u'>', i + 1);
            if (end < 0) {
                // Without a later '>', every remaining '<' is plain text; remember that so a
                // text full of '<' stays linear.
                closingBracketsLeft = false;
                // i has not moved: the same "<" comes round again, now fails the test above and is
                // added as text.
                continue;
            }
            // The text before a tag belongs to the old format and must be handed over before the
            // tag changes it.
            builder.text(pending);
            pending.clear();
            // Anything starting with "<!" is skipped up to its first ">".
            if (html[i + 1] != u'!')
                builder.tag(parseTag(QStringView(html).mid(i + 1, end - i - 1)));
            i = end + 1;
            continue;
        }
        if (c == u'&') {
            if (const auto entity = entityAt(html, i)) {
                pending += entity->first;
                i += entity->second;
                continue;
            }
        }
        // "\r\n" and a lone "\r" both become one "\n". A "&#13;" was already taken by the entity
        // branch and stays a carriage return.
        if (c == u'\r') {
            pending += u'\n';
            i += i + 1 < html.size() && html[i + 1] == u'\n' ? 2 : 1;
            continue;
        }
        pending += c;
        ++i;
    }
    builder.text(pending);
    return builder.finish();
}

QString RichText::write(const std::vector<RichTextRun>& runs) {
    QString result;
    // Holds the format that opened the current paragraph. The closing tags are built from it,
    // because later runs on the same line may have other layout values.
    std::optional<TextFormat> paragraph;
    auto ensureParagraph = [&](const TextFormat& format) {
        if (!paragraph) {
            paragraph = format;
            result += openParagraph(format);
        }
    };
    for (const RichTextRun& run : runs) {
        const QStringList lines = run.text.split(u'\n');
        for (qsizetype line = 0; line < lines.size(); ++line) {
            // Each piece after the first stands for one newline, which closes the current
            // paragraph. If none is open, the line is empty and gets its own: "a\n\nb" becomes
            // "<p>a</p><p></p><p>b</p>".
            if (line > 0) {
                ensureParagraph(run.format);
                result += closeParagraph(*paragraph);
                paragraph.reset();
            }
            // An empty piece opens nothing, so after a run ending in a newline the next run opens
            // the paragraph with its own format.
            if (!lines[line].isEmpty()) {
                ensureParagraph(run.format);
                result += writeSpan(lines[line], run.format);
            }
        }
    }
    if (paragraph)
        result += closeParagraph(*paragraph);
    else if (!runs.empty() && runs.back().text.endsWith(u'\n'))
        // An empty last line still needs a paragraph of its own to survive the round trip.
        result += openParagraph(runs.back().format) + closeParagraph(runs.back().format);
    return result;
}

// Serves both text and attribute values. Single quotes can stay because the writers above use only
// double quotes around values. Going character by character keeps the "&" of a replacement from
// being escaped again.
QString RichText::escape(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            result += QLatin1String("&amp;");
            break;
        case u'<':
            result += QLatin1String("&lt;");
            break;
        case u'>':
            result += QLatin1String("&gt;");
            break;
        case u'"':
            result += QLatin1String("&quot;");
            break;
        case u'\r':
            // A bare carriage return reads back as a line break; a reference keeps the character.
            result += QLatin1String("&#13;");
            break;
        default:
            result += c;
        }
    }
    return result;
}

} // namespace vorel::platform
