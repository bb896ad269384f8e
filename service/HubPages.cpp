// SPDX-License-Identifier: MIT
#include "service/HubPages.h"

#include <QDateTime>
#include <QUrl>

namespace vorel::service {

namespace {

// Builds the hub's HTML documents from room cards and log records. Small helpers return finished
// HTML fragments, the HubPages methods join them into a body, and page() wraps title, subtitle and
// body in one frame with the style sheet and script inline. The hub and room pages are marked
// live, so their script polls rooms.json, whose entries come from RoomCard::live(), and rewrites
// the cards in place. Class names, data attributes and wording are therefore shared between the
// markup, the style sheet and the script, and have to change together. Nothing is kept between
// calls.
const QString STYLE = QStringLiteral(R"(
:root{--ink:#1d2430;--muted:#5d6878;--line:#e1e5ec;--accent:#2563c9;--live:#1a9150;--page:#f3f5f9}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,"Segoe UI","Noto Sans","Noto Sans CJK JP",sans-serif;color:var(--ink);
background:var(--page)}
header{background:#1d2430;color:#fff;padding:14px 20px 12px}
header h1{margin:0;font-size:21px;font-weight:650;overflow-wrap:anywhere}
header p{margin:2px 0 0;color:#b4bdcb;font-size:13px}
main{max-width:1180px;margin:0 auto;padding:18px 20px 8px}
a{color:var(--accent)}
.grid{list-style:none;margin:0;padding:0;display:grid;gap:16px;
grid-template-columns:repeat(auto-fill,minmax(220px,1fr))}
.card{background:#fff;border:1px solid var(--line);border-radius:10px;overflow:hidden;
box-shadow:0 1px 3px rgba(20,30,50,.07);display:flex;flex-direction:column}
.card>a{color:inherit;text-decoration:none;display:block}
.card>a:hover .name,.card>a:focus .name{color:var(--accent)}
.frame{display:block;position:relative}
.frame[data-blank]::after{content:attr(data-blank);position:absolute;inset:0;display:flex;align-items:center;
justify-content:center;padding:0 16px;text-align:center;color:#8a94a3;font-size:13px}
.card img,.picture{display:block;width:100%;height:auto;aspect-ratio:16/9;object-fit:cover;background:#eceef2;
border-bottom:1px solid var(--line)}
.name{display:block;padding:9px 12px 0;font-weight:650;font-size:16px;overflow-wrap:anywhere}
.facts{padding:2px 12px 11px;color:var(--muted);font-size:13px;display:flex;flex-direction:column;gap:3px}
.state{display:flex;align-items:center;gap:7px}
.dot{width:9px;height:9px;border-radius:50%;background:#b9c1cd;flex:none}
.live .dot{background:var(--live);box-shadow:0 0 0 3px rgba(26,145,80,.18)}
.live .members{color:var(--live);font-weight:600}
.badge{display:inline-block;margin-left:6px;padding:0 7px;border-radius:9px;background:#fff1d6;color:#7a5200;
font-size:11px;font-weight:600;vertical-align:2px}
.more{margin-top:auto;padding:8px 12px;border-top:1px solid var(--line);font-size:13px}
.more a{text-decoration:none}
.empty{color:var(--muted)}
.sheet{max-width:720px;margin:0 auto;background:#fff;border:1px solid var(--line);border-radius:10px;overflow:hidden}
.sheet .facts{padding:10px 16px 14px;font-size:14px}
nav{max-width:1180px;margin:0 auto;padding:10px 20px 20px;font-size:14px;display:flex;flex-wrap:wrap;gap:6px 18px}
footer{max-width:1180px;margin:0 auto;padding:6px 20px 24px;font-size:13px;color:var(--muted)}
)");

// Times in the reader's own zone and language; the server's text stays where the script cannot
// run. Live pages ask rooms.json every five seconds and count the round clocks down in between.
const QString SCRIPT = QStringLiteral(R"(
(function () {
  var format = new Intl.DateTimeFormat(undefined, {dateStyle: 'medium', timeStyle: 'short'});
  document.querySelectorAll('time[datetime]').forEach(function (time) {
    var date = new Date(time.getAttribute('datetime'));
    if (!isNaN(date)) time.textContent = format.format(date);
  });
  var cards = document.querySelectorAll('[data-room]');
  if (!document.body.hasAttribute('data-live') || !cards.length) return;
  var rooms = {};
  function clock(ms) {
    var seconds = Math.max(0, Math.round(ms / 1000)), minutes = Math.floor(seconds / 60);
    seconds %= 60;
    return minutes + ':' + (seconds < 10 ? '0' : '') + seconds + ' left in this round';
  }
  function show(card, room, now) {
    card.classList.toggle('live', room.members > 0);
    card.querySelector('.members').textContent =
        room.members > 0 ? room.members + ' drawing now' : 'Nobody here';
    card.querySelector('.clock').textContent = room.running ? clock(room.remainingMs - (now - room.at)) : '';
    var picture = card.querySelector('img');
    if (picture && picture.dataset.version !== room.thumbnail) {
      picture.dataset.version = room.thumbnail;
      picture.src = picture.dataset.src + '&v=' + room.thumbnail;
      if (room.thumbnail !== '0') picture.parentNode.removeAttribute('data-blank');
    }
  }
  function tick() {
    var now = Date.now();
    cards.forEach(function (card) {
      var room = rooms[card.dataset.room];
      if (room) show(card, room, now);
    });
  }
  function say(text) {
    var updated = document.getElementById('updated');
    if (updated) updated.textContent = text;
  }
  function refresh() {
    fetch('/z1/hub/rooms.json', {cache: 'no-store'}).then(function (answer) {
      return answer.json();
    }).then(function (list) {
      var at = Date.now();
      var drawing = 0;
      list.rooms.forEach(function (room) { room.at = at; rooms[room.id] = room; drawing += room.members; });
      var total = document.getElementById('drawing');
      if (total) total.textContent = drawing;
      tick();
      document.body.dataset.refreshed = String(at);
      say('Updated ' + new Date(at).toLocaleTimeString());
    }).catch(function () { say('Not updated: the service does not answer'); });
  }
  refresh();
  setInterval(refresh, 5000);
  setInterval(tick, 1000);
})();
)");

// Turns angle brackets, ampersands and double quotes into entities but leaves single quotes alone.
// The markup here therefore puts its attributes in double quotes; in single quotes, a room name
// with an apostrophe would end the attribute early.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// For values inside a link's query: "a b&c" becomes "a%20b%26c", so an ampersand in an id cannot
// start another parameter. The result is plain ASCII, so the Latin-1 conversion loses nothing and
// no HTML escaping is needed on top.
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Escapes the title itself, so callers pass it raw. Subtitle and body go in as finished HTML, and
// whatever they contain must have been escaped by the caller. The live flag sets the attribute
// without which the script stops after converting the times.
QString page(const QString& title, const QString& subtitle, const QString& body, bool live) {
    // All texts go in through one arg call, which fills the places in a single pass, so percent
    // signs within the title, the style sheet ("width:100%") or the script stay as they are.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                          "<title>%1</title><style>%2</style></head>\n<body%3>"
                          "<header><h1>%1</h1><p>%4</p></header>\n%5<script>%6</script></body></html>\n")
        .arg(escaped(title), STYLE, live ? QStringLiteral(" data-live") : QString(), subtitle, body, SCRIPT);
}

// The same wording stands in the script's show(), which overwrites this text after the first
// refresh; if the two differ, the card changes its words a moment after loading.
QString membersText(int members) {
    return members > 0 ? QStringLiteral("%1 drawing now").arg(members) : QStringLiteral("Nobody here");
}

// Empty between rounds, as in the script, which then clears the clock too.
QString clockText(const RoomCard& card) {
    if (!card.roundRunning)
        return {};
    // Rounds to the nearest second like the script's Math.round: 89500 ms gives 90 and shows as
    // 1:30, 89499 ms gives 89 and shows as 1:29.
    const std::int64_t seconds = (card.remainingMs + 500) / 1000;
    // Seconds are padded to two digits, so 65 seconds read 1:05 and not 1:5.
    return QStringLiteral("%1:%2 left in this round")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The address has to keep its query part, since the script appends "&v=" and the version to it
// when a picture changes.
QString thumbnailUrl(const QString& roomId) {
    return QStringLiteral("/z1/hub/room/thumbnail.php?id=%1").arg(encoded(roomId));
}

// The part of a card the script keeps up to date.
QString facts(const RoomCard& card) {
    // The script looks up .members and .clock without checking that they exist, so both spans are
    // written even when the clock is empty. Their texts are fixed words and numbers, which need no
    // escaping.
    return QStringLiteral("<div class=\"facts\"><span class=\"state\"><span class=\"dot\"></span>"
                          "<span class=\"members\">%1</span></span><span class=\"clock\">%2</span></div>")
        .arg(membersText(card.members), clockText(card));
}

QString picture(const RoomCard& card) {
    const QString source = thumbnailUrl(card.room.id);
    QString blank;
    // The keyword is tested first because HubServer::card leaves the version of such a room at 0;
    // in the other order its card would claim that there is no picture yet.
    if (card.room.hasKeyword)
        blank = QStringLiteral(" data-blank=\"The keyword keeps the drawing private\"");
    else if (card.thumbnailVersion == 0)
        blank = QStringLiteral(" data-blank=\"No picture yet\"");
    // data-src keeps the address without a version, so the script builds each new address from it
    // instead of piling up parameters. data-version tells the script which picture the page
    // started with, so a first refresh that reports the same version loads nothing again.
    return QStringLiteral(
               "<span class=\"frame\"%1><img alt=\"The drawing in %2\" width=\"533\" height=\"300\" "
               "src=\"%3\" data-src=\"%3\" data-version=\"%4\"></span>")
        .arg(blank, escaped(card.room.name), source)
        .arg(card.thumbnailVersion);
}

QString keywordBadge(const RoomRecord& room) {
    return room.hasKeyword ? QStringLiteral("<span class=\"badge\">keyword</span>") : QString();
}

// The link is there in all three cases, since the logs page has its own text for a keyword room
// and for an empty list.
QString logsLink(const RoomCard& card) {
    const QString url = QStringLiteral("/z1/hub/room/logs.php?id=%1").arg(encoded(card.room.id));
    // No count is given here: the card of a keyword room carries 0 logs whatever is recorded, and
    // "No recorded logs yet" could be untrue.
    if (card.room.hasKeyword)
        return QStringLiteral("<a href=\"%1\">Recorded logs</a>").arg(url);
    if (card.logs == 0)
        return QStringLiteral("<a href=\"%1\">No recorded logs yet</a>").arg(url);
    // One log reads "1 recorded log", four read "4 recorded logs".
    return QStringLiteral("<a href=\"%1\">%2 recorded log%3</a>")
        .arg(url)
        .arg(card.logs)
        .arg(card.logs == 1 ? QString() : QStringLiteral("s"));
}

// The formatted text is what a reader without scripts sees; with them, the script replaces it
// using the datetime attribute.
QString localTime(const QString& stored) {
    const QDateTime created = QDateTime::fromString(stored, Qt::ISODate);
    // Text that does not parse as an ISO date is shown as stored, without a time element, and so
    // has to be escaped here.
    if (!created.isValid())
        return escaped(stored);
    // The offset lets the reader's browser show the time in the reader's own zone.
    return QStringLiteral("<time datetime=\"%1\">%2</time>")
        .arg(created.toOffsetFromUtc(created.offsetFromUtc()).toString(Qt::ISODate),
             created.toString(QStringLiteral("d MMM yyyy, HH:mm")));
}

QString roomsNav() {
    return QStringLiteral("<nav><a href=\"/z1/hub/\">&larr; All rooms</a></nav>\n");
}

} // namespace

// The script reads these keys by name, so renaming one here stops that part of the card from
// updating.
QJsonObject RoomCard::live() const {
    // The thumbnail version is sent as a string because the script compares it strictly with
    // data-version, which is a string as well; a number would differ on every tick and load the
    // picture again each second. The id goes in raw, as JSON does its own quoting. A double holds
    // the milliseconds exactly up to 2^53.
    return QJsonObject{{"id", room.id},
                       {"members", members},
                       {"running", roundRunning},
                       {"remainingMs", double(remainingMs)},
                       {"thumbnail", QString::number(thumbnailVersion)}};
}

// Title, address and label arrive raw and are escaped on the way into the page. The address's
// scheme is not checked here; HubServer::linkSetting does that before calling.
QByteArray HubPages::hub(const QString& title, const std::vector<RoomCard>& rooms, const QString& foreignUrl,
                         const QString& foreignLabel) {
    QString cards;
    int drawing = 0;
    for (const RoomCard& card : rooms) {
        // The same sum the script makes from rooms.json, so the total in the heading does not jump
        // at the first refresh unless someone came or went.
        drawing += card.members;
        // The id appears in two forms. In data-room it is HTML-escaped, which the browser undoes,
        // so the script finds the raw id that rooms.json uses as its key; in the link it is
        // percent-encoded.
        cards += QStringLiteral("<li class=\"card%1\" data-room=\"%2\"><a href=\"/z1/hub/room/?id=%3\">%4"
                                "<span class=\"name\">%5%6</span></a>%7<div class=\"more\">%8</div></li>\n")
                     .arg(card.members > 0 ? QStringLiteral(" live") : QString(), escaped(card.room.id),
                          encoded(card.room.id), picture(card), escaped(card.room.name),
                          keywordBadge(card.room), facts(card), logsLink(card));
    }
    // Without a data-room element the script does not start polling, so a first room shows up only
    // when the page is loaded again. The same holds for a room added to a filled hub, as the
    // script collects its cards once.
    if (rooms.empty())
        cards = QStringLiteral("<li class=\"empty\">There are no rooms yet.</li>\n");
    // Both spans are filled by the script through their ids; "updated" stays empty until the first
    // refresh ends. One room reads "1 room", none reads "0 rooms".
    const QString subtitle = QStringLiteral("%1 room%2 &middot; <span id=\"drawing\">%3</span> drawing now "
                                            "&middot; <span id=\"updated\"></span>")
                                 .arg(rooms.size())
                                 .arg(rooms.size() == 1 ? QString() : QStringLiteral("s"))
                                 .arg(drawing);
    const QString body = QStringLiteral("<main><ul class=\"grid\">\n%1</ul></main>\n"
                                        "<footer><a href=\"%2\">%3</a></footer>\n")
                             .arg(cards, escaped(foreignUrl), escaped(foreignLabel));
    return page(title, subtitle, body, true).toUtf8();
}

// Uses the same card parts as the hub, so the same script keeps it current: it reads the list of
// all rooms and touches the one card on this page. It copes with the missing total and update
// line.
QByteArray HubPages::room(const RoomCard& card) {
    const QString body =
        QStringLiteral(
            "<main><div class=\"sheet card%1\" data-room=\"%2\">%3%4"
            "<div class=\"more\">Open this room in the drawing app to draw in it. %5</div></div></main>\n%6")
            .arg(card.members > 0 ? QStringLiteral(" live") : QString(), escaped(card.room.id), picture(card),
                 facts(card), logsLink(card), roomsNav());
    // The name is passed raw because page() escapes its title.
    return page(card.room.name,
                card.room.hasKeyword ? QStringLiteral("A room with a keyword") : QStringLiteral("A room"),
                body, true)
        .toUtf8();
}

// Keeps the order it is given while the heading promises newest first, so the caller has to pass
// the logs in that order.
QByteArray HubPages::logs(const RoomCard& card, const std::vector<LogRecord>& logs) {
    QString list;
    const QString id = encoded(card.room.id);
    for (const LogRecord& log : logs)
        list += QStringLiteral("<li class=\"card\"><a href=\"/z1/hub/room/logPlayer.php?id=%1&amp;ln=%2\">"
                               "<img alt=\"Log %2\" width=\"533\" height=\"300\" "
                               "src=\"/z1/hub/room/thumbnail.php?id=%1&amp;ln=%2\">"
                               "<span class=\"name\">Log %2</span></a><div class=\"facts\"><span>%3</span>"
                               "<span>%4 messages</span></div></li>\n")
                    .arg(id)
                    .arg(log.number)
                    .arg(localTime(log.created))
                    .arg(log.messages);
    // Replaces whatever the loop built, so a keyword room lists no recordings even if a caller
    // passes some.
    if (card.room.hasKeyword)
        list = QStringLiteral("<li class=\"empty\">A keyword room keeps its recordings to itself.</li>\n");
    else if (list.isEmpty())
        list = QStringLiteral(
            "<li class=\"empty\">No recorded logs yet: a round is recorded when it ends.</li>\n");
    const QString subtitle = QStringLiteral("Recorded logs, newest first &middot; tap one to watch it");
    // Not live, so nothing is polled, but the script still converts the recording times to the
    // reader's zone.
    return page(card.room.name + QStringLiteral(": logs"), subtitle,
                QStringLiteral("<main><ul class=\"grid\">\n%1</ul></main>\n%2").arg(list, roomsNav()), false)
        .toUtf8();
}

// Does not look at the room's keyword; HubServer::logPlayerPage turns such rooms away before it
// calls this.
QByteArray HubPages::logPlayer(const RoomRecord& room, const LogRecord& log) {
    const QString id = encoded(room.id);
    const QString body =
        QStringLiteral(
            "<main><div class=\"sheet\"><img class=\"picture\" alt=\"Log %2\" width=\"533\" height=\"300\" "
            "src=\"/z1/hub/room/thumbnail.php?id=%1&amp;ln=%2\"><div class=\"facts\"><span>%3</span>"
            "<span>%4 messages</span><span>Open this log in the drawing app to watch it.</span></div>"
            "</div></main>\n<nav><a href=\"/z1/hub/room/logs.php?id=%1\">&larr; Logs of %5</a>"
            "<a href=\"/z1/hub/\">All rooms</a></nav>\n")
            .arg(id)
            .arg(log.number)
            .arg(localTime(log.created))
            .arg(log.messages)
            .arg(escaped(room.name));
    // The room name is the subtitle here, which page() inserts as HTML, so it is escaped at this
    // point, unlike the title.
    return page(QStringLiteral("Log %1").arg(log.number), escaped(room.name), body, false).toUtf8();
}

// Builds the page alone; the 404 status is set by the caller.
QByteArray HubPages::notFound(const QString& what) {
    return page(what, QString(), roomsNav(), false).toUtf8();
}

} // namespace vorel::service
