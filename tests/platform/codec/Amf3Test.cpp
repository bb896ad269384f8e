// SPDX-License-Identifier: MIT
#include "platform/codec/Amf3Decoder.h"
#include "platform/codec/Amf3Encoder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>

#include <cmath>

using namespace vorel::platform;

namespace {

// Holds the AMF3 encoder and decoder to exact bytes and to each other. Small helpers build
// Amf3Value trees, which are encoded, decoded and compared, with the output also matched against
// hex written out by hand. The encoder's piecewise calls and prepared fragments must give the same
// bytes as encoding the finished tree, which depends on the tables of texts, traits and objects
// that references count into. Damaged, cyclic, too deep or too widely expanding input has to end
// in Amf3Error.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The traits keep their default, which is written as 0b 01: traits given inline, dynamic, no
// sealed names and an empty class name.
Amf3Value record(std::vector<Amf3Member> members) {
    Amf3Object object;
    object.dynamicMembers = std::move(members);
    return object;
}

// With no associative members the array is written as count * 2 + 1, then 01 for the empty name
// that ends the associative part, then the items. Two items therefore start with 09 05 01.
Amf3Value list(std::vector<Amf3Value> items) {
    Amf3Array array;
    array.dense = std::move(items);
    return array;
}

// Names and values pair up by index and must be equally long; nothing here checks that.
Amf3Value sealedRecord(QString className, std::vector<QString> names, std::vector<Amf3Value> values,
                       bool dynamic) {
    auto traits = std::make_shared<Amf3Traits>();
    traits->className = std::move(className);
    traits->sealedNames = std::move(names);
    traits->dynamic = dynamic;
    Amf3Object object;
    object.traits = traits;
    object.sealedValues = std::move(values);
    return object;
}

// Encodes, decodes and compares; returns the bytes so a case can also pin them down.
QByteArray expectRoundTrip(const Amf3Value& value, const char* label) {
    const QByteArray bytes = Amf3Encoder::encode(value);
    Amf3Decoder decoder(bytes);
    const Amf3Value decoded = decoder.read();
    // Comparing values alone would not notice bytes left over after the value.
    EXPECT_TRUE(decoder.atEnd()) << label;
    // The not-a-number case passes only because this comparison lets NaN equal NaN, unlike == on
    // doubles.
    EXPECT_TRUE(decoded == value) << label << " " << bytes.toHex().constData();
    return bytes;
}

// Only the index changes from one message to the next, so in a log the names and most texts repeat
// and are written as references.
QJsonObject drawMessage(int index) {
    return QJsonObject{{"sign", "0123456789abcdef0123456789abcdef"},
                       {"code", "roomDrawData"},
                       {"data", "000205S#&mE01k0bze0m," + QString::number(index)},
                       {"request", QJsonObject{{"index", index}, {"sid", "s1"}, {"roundId", "r"}}}};
}

} // namespace

TEST(Amf3, RoundTripsWithTheFormatsBytes) {
    // Both slots of the shared object case are filled from this one record. The array is object 0
    // and the record object 1, so the second slot becomes 0a 02, where 02 is 1 << 1.
    const Amf3Value emptyRecord = record({});
    Amf3Array withAssociative;
    // Associative members come before the dense ones in the bytes: 09 03, then k and v, then 01 to
    // end the names, then 04 01.
    withAssociative.dense = {Amf3Value::integer(1)};
    withAssociative.associative = {{"k", "v"}};
    // The first byte is the type marker. Integers carry 7 bits per byte, with the high bit set
    // while more follow, so 128 is 81 00; a fourth byte carries 8 bits. A whole number() in range
    // is written as an integer, but 2^28 and negative zero stay doubles. Text lengths are length *
    // 2 + 1, so "hi" has 05, while an even value is a reference: the second "a" is 06 00. In the
    // shared traits case, 01 after the marker refers to traits 0.
    const struct {
        const char* label;
        Amf3Value value;
        const char* bytes; // empty: only the round trip is checked
    } cases[] = {
        {"undefined", Amf3Value(), "00"},
        {"null", Amf3Value::null(), "01"},
        {"false", Amf3Value::boolean(false), "02"},
        {"true", Amf3Value::boolean(true), "03"},
        {"zero", Amf3Value::integer(0), "0400"},
        {"127", Amf3Value::integer(127), "047f"},
        {"128", Amf3Value::integer(128), "048100"},
        {"1920", Amf3Value::number(1920), "048f00"},
        {"-1", Amf3Value::integer(-1), "04ffffffff"},
        {"largest integer", Amf3Value::integer(Amf3Value::INTEGER_MAX), "04bfffffff"},
        {"smallest integer", Amf3Value::integer(Amf3Value::INTEGER_MIN), "04c0808000"},
        {"beyond the integers", Amf3Value::integer(qint64(1) << 28), "0541b0000000000000"},
        {"half", Amf3Value::number(0.5), "053fe0000000000000"},
        {"negative zero", Amf3Value::number(-0.0), "058000000000000000"},
        {"not a number", Amf3Value::number(NAN), ""},
        {"infinity", Amf3Value::number(INFINITY), "057ff0000000000000"},
        {"empty text", Amf3Value(""), "0601"},
        {"text", Amf3Value("hi"), "06056869"},
        {"non-ASCII text", Amf3Value(QStringLiteral("é→\U0001F600")), "0613c3a9e28692f09f9880"},
        {"mixed text", Amf3Value(QStringLiteral("abcdefé")), "0611616263646566c3a9"},
        {"repeated text", list({"a", "a"}),
         "090501060361"
         "0600"},
        {"record", record({{"x", Amf3Value::integer(1)}}),
         "0a0b01037804"
         "0101"},
        {"shared traits and names",
         list({record({{"a", Amf3Value::integer(1)}}), record({{"a", Amf3Value::integer(2)}})}),
         "0905010a0b0103610401010a0100040201"},
        {"shared object", list({emptyRecord, emptyRecord}), "0905010a0b01010a02"},
        {"byte array", Amf3Value(QByteArray("\x01\x02", 2)), "0c050102"},
        {"date", Amf3Value(Amf3Date{0}), "08010000000000000000"},
        {"associative array", withAssociative, "0903036b060376010401"},
        {"sealed class",
         sealedRecord("Point", {"x", "y"}, {Amf3Value::integer(1), Amf3Value::number(2.5)}, false), ""},
        {"sealed and dynamic",
         [] {
             // The object is copied out of the value so that a dynamic member can be added. Its
             // traits must be marked dynamic, or the extra member would have no place in the
             // format.
             Amf3Object object = sealedRecord("", {"code"}, {"c"}, true).object();
             object.dynamicMembers = {{"extra", Amf3Value::null()}};
             return Amf3Value(object);
         }(),
         ""},
        {"nested", record({{"list", list({record({{"deep", list({})}}), Amf3Value::number(1e300)})}}), ""},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = expectRoundTrip(c.value, c.label);
        if (*c.bytes) {
            EXPECT_EQ(bytes.toHex(), QByteArray(c.bytes)) << c.label;
        }
    }
}

TEST(Amf3, ReadsMembersByNameWhetherSealedOrDynamic) {
    // The two objects list their members in opposite order, so the lookup has to go by name and
    // not by position.
    const Amf3Value sealed = sealedRecord("", {"code", "data"}, {"roomDrawData", Amf3Value::null()}, false);
    const Amf3Value dynamic = record({{"data", Amf3Value::null()}, {"code", "roomDrawData"}});
    for (const Amf3Value& value : {sealed, dynamic}) {
        const Amf3Value decoded = Amf3Decoder::decode(Amf3Encoder::encode(value));
        EXPECT_EQ(decoded.member(u"code").toString(), "roomDrawData");
        EXPECT_EQ(decoded.member(u"data").type(), Amf3Value::Type::Null);
        // A missing name gives Undefined instead of throwing, which sets it apart from a present
        // member that holds Null.
        EXPECT_EQ(decoded.member(u"missing").type(), Amf3Value::Type::Undefined);
    }
}

TEST(Amf3, JsonAndVariantConversionsKeepValueTypes) {
    QJsonArray log;
    for (int i = 0; i < 3; ++i)
        log.append(drawMessage(i));
    const QJsonObject file{{"canvasWidth", 1920}, {"canvasHeight", 1080}, {"drawLog", log}, {"ratio", 0.25}};

    // JSON has a single number type, so the choice is made by value: 1920 becomes Integer and 0.25
    // Double.
    const Amf3Value encoded = Amf3Value::fromJson(file);
    EXPECT_EQ(encoded.member(u"canvasWidth").type(), Amf3Value::Type::Integer);
    EXPECT_EQ(encoded.member(u"ratio").type(), Amf3Value::Type::Double);
    const QByteArray bytes = Amf3Encoder::encode(encoded);
    EXPECT_EQ(Amf3Decoder::decode(bytes).toJson().toObject(), file);

    const QVariantMap tree{{"n", 5},
                           {"text", "0"},
                           {"bytes", QByteArray("\x00\xff", 2)},
                           {"none", QVariant::fromValue(nullptr)},
                           {"list", QVariantList{1, "two", QVariantMap{{"three", 3.5}}}},
                           {"flag", true}};
    const QVariant back = Amf3Decoder::decode(Amf3Encoder::encode(Amf3Value::fromVariant(tree))).toVariant();
    EXPECT_EQ(back.toMap(), tree);
    // The type is checked as well, because bytes must not come back as text, nor null as an
    // invalid variant.
    EXPECT_EQ(back.toMap().value("bytes").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(back.toMap().value("none").typeId(), QMetaType::Nullptr);

    // QSize has no AMF3 counterpart, and the conversion refuses it instead of dropping it.
    EXPECT_THROW(Amf3Value::fromVariant(QVariant::fromValue(QSize(1, 2))), Amf3Error);
    // An empty name is the mark that ends the dynamic members, so a reader would take such a
    // member for the end of the object.
    EXPECT_THROW(Amf3Encoder::encode(record({{"", Amf3Value::null()}})), Amf3Error);

    // A date a calendar cannot hold reads as null, which stays null when written back.
    for (const double ms : {1e300, -1e300, std::nan("")}) {
        const QVariant date = Amf3Value(Amf3Date{ms}).toVariant();
        EXPECT_EQ(date.typeId(), QMetaType::Nullptr) << ms;
        EXPECT_EQ(Amf3Value::fromVariant(date).type(), Amf3Value::Type::Null);
    }
    EXPECT_EQ(Amf3Value(Amf3Date{86'400'000}).toVariant().toDateTime().toMSecsSinceEpoch(), 86'400'000);
}

TEST(Amf3, PieceByPieceWritesTheBytesOfTheBuiltTree) {
    // The second request repeats the first, so its texts turn into references. The numbers make
    // writeJson choose between integer and double just as fromJson does for the tree.
    const QJsonValue requests[] = {
        QJsonObject{{"index", 7}, {"sid", "s1"}, {"userScreenName", "名前"}},
        QJsonObject{{"index", 7}, {"sid", "s1"}, {"userScreenName", "名前"}},
        QJsonObject{
            {"whole", -5}, {"negativeZero", -0.0}, {"beyond", 1 << 28}, {"half", 1.5}, {"flag", false}},
        QJsonObject{{"none", QJsonValue()},
                    {"nested", QJsonObject{{"list", QJsonArray{1, "two", QJsonArray{}}}}}},
        QJsonObject{{"long", QString(100, 'x')}, {"again", QString(100, 'x')}},
        // Texts first written after long ones, which took table slots without entries of ours.
        QJsonObject{{"afterLong", "fresh"}, {"fresh", "afterLong"}},
        QJsonObject{},
        QJsonValue(),
        QJsonArray{true, 2.25, "名前"},
    };
    // Both ways of writing get the same traits. They are not dynamic, which beginSealedObject
    // insists on.
    auto traitsOf = [](std::vector<QString> names) {
        auto traits = std::make_shared<Amf3Traits>();
        traits->dynamic = false;
        traits->sealedNames = std::move(names);
        return std::shared_ptr<const Amf3Traits>(traits);
    };
    const auto rootTraits = traitsOf({"width", "entries", "shared"});
    const auto entryTraits = traitsOf({"sign", "data", "request"});
    // nullopt stands for a null value, while QString() is a text that is present but empty; the
    // tree below draws the same line.
    const std::optional<QString> texts[] = {QString("0123456789abcdef"), std::nullopt, QString("名前"),
                                            QString()};

    // The log written whole, piece by piece, and from fragments prepared apart: one per entry and
    // several entries to a fragment.
    const auto writeEntry = [&](Amf3Encoder& encoder, size_t i) {
        // A sealed object has no end mark, so exactly three values must follow, in the order of
        // entryTraits' names: sign, data, request.
        encoder.beginSealedObject(entryTraits);
        encoder.writeText(texts[i % std::size(texts)]);
        encoder.writeText(texts[(i + 1) % std::size(texts)]);
        encoder.writeJson(requests[i]);
    };
    Amf3Array entries;
    for (size_t i = 0; i < std::size(requests); ++i) {
        // The same rotation as in writeEntry: entry 3 takes texts[3] as its sign and wraps round
        // to texts[0] for its data. The two must change together.
        const auto& sign = texts[i % std::size(texts)];
        const auto& data = texts[(i + 1) % std::size(texts)];
        Amf3Object entry;
        entry.traits = entryTraits;
        entry.sealedValues = {sign ? Amf3Value(*sign) : Amf3Value::null(),
                              data ? Amf3Value(*data) : Amf3Value::null(), Amf3Value::fromJson(requests[i])};
        entries.dense.push_back(std::move(entry));
    }
    // A reference after the pieces names its object by a count that includes every piece.
    const Amf3Value once = record({{"n", Amf3Value::integer(1)}});
    const Amf3Value twice = list({once, once});
    Amf3Object root;
    root.traits = rootTraits;
    root.sealedValues = {Amf3Value::integer(1920), Amf3Value(std::move(entries)), twice};
    const QByteArray whole = Amf3Encoder::encode(Amf3Value(std::move(root)));

    // 0 writes the entries straight into the main encoder. The others make nine fragments, three
    // fragments, or one that holds all nine entries.
    for (const size_t entriesPerFragment : {size_t(0), size_t(1), size_t(3), std::size(requests)}) {
        Amf3Encoder pieces;
        QByteArray written;
        pieces.beginSealedObject(rootTraits);
        pieces.write(Amf3Value::integer(1920));
        // The count goes out before the entries, so exactly that many must follow.
        pieces.beginDenseArray(std::size(requests));
        for (size_t first = 0; first < std::size(requests);) {
            if (entriesPerFragment == 0) {
                writeEntry(pieces, first++);
            } else {
                // This encoder cannot know which texts and traits the main one has already
                // written, so it leaves those references open and writeFragment settles them on
                // joining.
                Amf3Encoder apart(Amf3Encoder::References::Deferred);
                // The inner loop advances the outer loop's counter, which is why the outer loop
                // has no step of its own.
                for (const size_t end = std::min(first + entriesPerFragment, std::size(requests));
                     first < end;)
                    writeEntry(apart, first++);
                pieces.writeFragment(apart.takeFragment());
            }
            // Takes the output away midway, after entries 1, 4 and 7 when entries go in singly.
            // clearBytes must drop only the bytes and keep the reference tables, or later
            // references would differ from those in the whole tree.
            if (first % 3 == 1) {
                written += pieces.bytes();
                pieces.clearBytes();
            }
        }
        written += pieces.bytes();
        pieces.clearBytes();
        EXPECT_TRUE(pieces.bytes().isEmpty());
        // Starts in an emptied buffer, yet its inner reference still has to count every object
        // written before it.
        pieces.write(twice);
        written += pieces.bytes();
        EXPECT_EQ(written.toHex(), whole.toHex()) << entriesPerFragment << " entries to a fragment";
    }

    Amf3Encoder refusing;
    // Anonymous traits are dynamic, so their object would need an end mark that the sealed form
    // never writes.
    EXPECT_THROW(refusing.beginSealedObject(Amf3Traits::anonymous()), Amf3Error);
    EXPECT_THROW(Amf3Encoder(Amf3Encoder::References::Deferred).write(twice), Amf3Error)
        << "an object's reference cannot be left open";
    EXPECT_THROW(refusing.writeJson(QJsonObject{{"", 1}}), Amf3Error);
    QJsonArray deep;
    for (int i = 0; i <= Amf3Encoder::MAX_DEPTH; ++i)
        deep = QJsonArray{deep};
    EXPECT_THROW(refusing.writeJson(deep), Amf3Error);
}

TEST(Amf3, RejectsMalformedInput) {
    // Many cases promise more than they hold: 06 07 61 announces three bytes of text and has one,
    // and bfffffff announces 134217727 items with none behind it. The cyclic array's only item is
    // 09 00, a reference to object 0, which is the array itself. XML, vector and dictionary are
    // real AMF3 types that this decoder refuses. The too deep case is well formed, 300 arrays
    // nested around a null, so only the depth limit can reject it.
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"empty", hex("")},
        {"integer without its last byte", hex("0481")},
        {"short double", hex("050000")},
        {"text longer than the data", hex("060761")},
        {"text reference into an empty table", hex("0600")},
        {"huge dense count", hex("09bfffffff01")},
        {"object reference out of range", hex("0a00")},
        {"traits reference out of range", hex("0a01")},
        {"externalizable object", hex("0a070107436c617373")},
        {"sealed member without a value", hex("0a13010361")},
        {"huge sealed count", hex("0abfffffff01")},
        {"dynamic members without an end", hex("0a0b01036104")},
        {"cyclic array", hex("0903010900")},
        {"byte array longer than the data", hex("0c0701")},
        {"date reference out of range", hex("0802")},
        {"xml document", hex("070361")},
        {"vector", hex("0d0300000000")},
        {"dictionary", hex("110300")},
        {"unknown marker", hex("ff")},
        {"too deep", QByteArray(300 * 3, '\0').replace(QByteArray(3, '\0'), hex("090301")) + hex("01")},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Amf3Decoder::decode(c.bytes), Amf3Error) << c.label;
}

TEST(Amf3, RejectsEveryTruncationOfAValidLog) {
    QJsonArray log;
    for (int i = 0; i < 4; ++i)
        log.append(drawMessage(i));
    const QByteArray bytes =
        Amf3Encoder::encode(Amf3Value::fromJson(QJsonObject{{"canvasWidth", 1920}, {"drawLog", log}}));
    // Counts and end marks stay unmet in every proper prefix, the empty one included, so decode
    // must throw and not hand back a partial log.
    for (qsizetype length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(Amf3Decoder::decode(bytes.left(length)), Amf3Error) << length;
    EXPECT_NO_THROW(Amf3Decoder::decode(bytes));
}

TEST(Amf3, BoundsHowFarReferencesExpand) {
    // Array k holds array k-1 twice, so array 50 stands for 2^50 values in a few hundred bytes.
    QByteArray bomb = hex("09") + char(50 * 2 + 1) + hex("01") + hex("0905010101");
    // A reference is the object number times two. The largest here is 49 * 2 = 98, below 128, so
    // one byte is enough.
    for (int k = 2; k <= 50; ++k)
        bomb += hex("090501") + hex("09") + char((k - 1) * 2) + hex("09") + char((k - 1) * 2);
    EXPECT_THROW(Amf3Decoder::decode(bomb), Amf3Error);

    // Modest sharing stays readable.
    const Amf3Value shared = record({{"x", "y"}});
    // The limit is on how far references expand, not on their use, so three uses of one record
    // have to pass.
    const Amf3Value decoded = Amf3Decoder::decode(Amf3Encoder::encode(list({shared, shared, shared})));
    ASSERT_EQ(decoded.array().dense.size(), 3u);
    EXPECT_EQ(decoded.array().dense[2].member(u"x").toString(), "y");
    // References decode to one shared object, not to equal copies.
    EXPECT_EQ(decoded.array().dense[0].identity(), decoded.array().dense[2].identity());
}
