#include "cover_editor/PgRecords.h"

#include "cover_editor/ObjColl.h"
#include "tests/support/WorldRootTest.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <random>

namespace {

class PgRecordsTest : public qvil::test::WorldRootTest { };

QByteArray RecordI16(int value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<std::int16_t>(std::int16_t(value), bytes.data());
    return bytes;
}

QByteArray Fixture(const char* name)
{
    return qvil::test::ReadFile(QStringLiteral(QVIL_COVER_TEST_DATA "/") + QString::fromUtf8(name));
}

// A line record (fixed size 20) for building files by hand.
QByteArray Line()
{
    return RecordI16(4) + RecordI16(20) + QByteArray(16, '\1');
}

TEST_F(PgRecordsTest, HostileFilesEndTheWalkAndKeepWhatWasRead)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int records;
        pgfile::WalkEnd end;
    };
    const QByteArray text = RecordI16(5) + RecordI16(22) + QByteArray(14, '\0') + "abc" + '\0';
    const Case cases[] = {
        { "empty", QByteArray(), 0, pgfile::WalkEnd::EndOfFile },
        { "one stray byte", QByteArray("\x04"), 0, pgfile::WalkEnd::EndOfFile },
        { "line then stray byte", Line() + 'x', 1, pgfile::WalkEnd::EndOfFile },
        { "unknown type", Line() + Line() + RecordI16(9) + RecordI16(4), 2,
            pgfile::WalkEnd::UnknownType },
        { "unknown type without length", RecordI16(-1), 0, pgfile::WalkEnd::UnknownType },
        { "font cut short", Line() + RecordI16(2) + RecordI16(36) + QByteArray(10, 'A'), 1,
            pgfile::WalkEnd::Damaged },
        { "text without length", Line() + RecordI16(5), 1, pgfile::WalkEnd::Damaged },
        { "text length 0", RecordI16(5) + RecordI16(0) + QByteArray(40, 'x'), 0,
            pgfile::WalkEnd::Damaged },
        { "text length below its fixed part", RecordI16(5) + RecordI16(10) + QByteArray(40, 'x'), 0,
            pgfile::WalkEnd::Damaged },
        { "text length negative", RecordI16(5) + RecordI16(-2) + QByteArray(40, 'x'), 0,
            pgfile::WalkEnd::Damaged },
        { "text runs past the end", text + RecordI16(5) + RecordI16(32000) + QByteArray(30, 'x'), 1,
            pgfile::WalkEnd::Damaged },
        { "image length 5", RecordI16(1) + RecordI16(5) + QByteArray(20, 'x'), 0,
            pgfile::WalkEnd::Damaged },
        { "text without NUL", RecordI16(5) + RecordI16(21) + QByteArray(14, '\0') + "abc", 1,
            pgfile::WalkEnd::EndOfFile },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgfile::RecordReader reader(c.bytes);
        int records = 0;
        while (reader.Next())
            ++records;
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(reader.End(), c.end);
        EXPECT_FALSE(reader.Next()); // stays ended
    }
}

TEST_F(PgRecordsTest, StringsNeverReachBeyondTheirRecordOrField)
{
    // A text whose string has no NUL inside its length, followed by another record.
    const QByteArray bytes = RecordI16(5) + RecordI16(21) + QByteArray(14, '\0') + "abc" + Line();
    pgfile::RecordReader reader(bytes);
    const auto text = reader.Next();
    ASSERT_TRUE(text);
    EXPECT_EQ(std::get<pgfile::TextRecord>(*text).text, QByteArray("abc"));
    EXPECT_TRUE(reader.Next()); // the line after it is read as a line

    // A face field of 20 letters and no NUL: the name ends with the field.
    const QByteArray font
        = RecordI16(2) + RecordI16(36) + QByteArray(20, 'F') + QByteArray(12, '\0');
    pgfile::RecordReader fontReader(font);
    const auto record = fontReader.Next();
    ASSERT_TRUE(record);
    EXPECT_EQ(std::get<pgfile::FontRecord>(*record).face, QByteArray(20, 'F'));
}

TEST_F(PgRecordsTest, WriterRefusesLengthsTheFieldCannotHoldAndClampsFaces)
{
    pgfile::RecordWriter writer;
    pgfile::TextRecord longest;
    longest.text = QByteArray(pgfile::kMaxRecordLength - 19, 'x');
    EXPECT_TRUE(writer.Write(longest));
    const qsizetype size = writer.Bytes().size();
    pgfile::TextRecord tooLong;
    tooLong.text = QByteArray(pgfile::kMaxRecordLength - 18, 'x');
    EXPECT_FALSE(writer.Write(tooLong));
    pgfile::ImageRecord image;
    image.name = QByteArray(40000, 'n');
    EXPECT_FALSE(writer.Write(image));
    EXPECT_EQ(writer.Bytes().size(), size); // nothing of the refused records

    pgfile::RecordWriter fonts;
    const QByteArray twenty = QByteArray("Microsoft Sans Serif");
    ASSERT_TRUE(fonts.Write(pgfile::FontRecord { twenty, -200, 0, 0, 0, 0 }));
    EXPECT_EQ(fonts.Bytes().size(), pgfile::kFontLength);
    EXPECT_EQ(fonts.Bytes().mid(4, 20), QByteArray("Microsoft Sans Seri") + '\0');
    // A two-byte character straddling the limit is left out whole.
    EXPECT_EQ(pgfile::ClampFace(QByteArray(18, 'a') + "\xC3\xA9"), QByteArray(18, 'a'));
    EXPECT_EQ(pgfile::ToInt16(40000), 32767);
    EXPECT_EQ(pgfile::ToInt16(-40000), -32768);
}

// The reader's fuzz harness: mutated and cut fixture files must load, save and load again
// without touching memory outside them. Fixed seed, bounded time.
TEST_F(PgRecordsTest, MutatedFilesLoadSafely)
{
    const QByteArray seeds[] = { Fixture("letter.pg"), Fixture("shapes.pg") };
    std::mt19937 random(20240611);
    QElapsedTimer timer;
    timer.start();
    int runs = 0;
    while (timer.elapsed() < 2000) {
        QByteArray bytes = seeds[random() % 2];
        const int mutations = 1 + int(random() % 8);
        for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
            const auto at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                bytes.truncate(at);
                break;
            case 2: // a hostile length or type
                bytes.replace(at, 2, RecordI16(int(random() % 3 == 0 ? 0x7FFF : random() % 8)));
                break;
            default:
                bytes.insert(at, QByteArray(int(random() % 8), char(random())));
                break;
            }
        }
        ObjColl page;
        page.Load(bytes, Root(), PageMetrics {});
        ASSERT_GE(page.GetCount(), 1);
        ASSERT_NE(dynamic_cast<LytObj*>(page.GetAt(0)), nullptr);
        auto saved = page.Save(Root(), PageMetrics {});
        if (saved) {
            ObjColl again;
            again.Load(*saved, Root(), PageMetrics {});
            EXPECT_EQ(again.GetCount(), page.GetCount());
        }
        ++runs;
    }
    EXPECT_GT(runs, 100);
}

} // namespace
