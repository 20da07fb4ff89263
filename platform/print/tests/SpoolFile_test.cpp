#include "platform/print/SpoolFile.h"

#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QtEndian>

namespace {

using namespace platform::print::spoolfile;
using SpoolFileTest = qvil::test::WorldRootTest;

QByteArray Dword(std::uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

QByteArray Record(std::uint32_t type, const QByteArray& data)
{
    return Dword(type) + Dword(std::uint32_t(data.size())) + data;
}

TEST_F(SpoolFileTest, PagesComeBackInOrderAndOtherRecordsAreSkipped)
{
    const QByteArray first = "%PDF-page one";
    const QByteArray second = "%PDF-page two, longer";
    const QString path = RootPath(QStringLiteral("job.spl"));
    qvil::test::WriteFile(path,
        Header(QStringLiteral("Letter \u00e9")) + PageRecord(first) + Record(3, "devmode")
            + PageRecord(second));

    const auto pages = ReadPages(path);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 2u);
    const QByteArray bytes = qvil::test::ReadFile(path);
    EXPECT_EQ(bytes.mid((*pages)[0].offset, (*pages)[0].size), first);
    EXPECT_EQ(bytes.mid((*pages)[1].offset, (*pages)[1].size), second);
}

TEST_F(SpoolFileTest, AnEmptyDocumentHasNoPages)
{
    const QString path = RootPath(QStringLiteral("empty.spl"));
    qvil::test::WriteFile(path, Header(QStringLiteral("nothing")));
    const auto pages = ReadPages(path);
    ASSERT_TRUE(pages.has_value());
    EXPECT_TRUE(pages->empty());
}

TEST_F(SpoolFileTest, HostileFilesAreRejectedWhole)
{
    const QByteArray header = Header(QStringLiteral("doc"));
    const QByteArray good = PageRecord("%PDF-good page");
    struct Case {
        const char* name;
        QByteArray bytes;
        ReadError error;
    };
    QByteArray oversized = Dword(kRecordMetafileData) + Dword(kMaxRecordSize + 1) + "x";
    const Case cases[] = {
        { "empty file", {}, ReadError::NotSpoolFile },
        { "text file", "Hello, this is not a spool file at all", ReadError::WrongVersion },
        { "version only", Dword(kFormatVersion), ReadError::NotSpoolFile },
        { "wrong version", Dword(0x00020000) + header.mid(4) + good, ReadError::WrongVersion },
        { "header size past the end", Dword(kFormatVersion) + Dword(4096),
            ReadError::NotSpoolFile },
        { "header size too small", Dword(kFormatVersion) + Dword(4) + good,
            ReadError::NotSpoolFile },
        { "zero record", header + good + Dword(kRecordMetafileData) + Dword(0),
            ReadError::ZeroRecord },
        { "oversized record", header + good + oversized, ReadError::OversizedRecord },
        { "record cut short", header + good + good.left(good.size() - 1), ReadError::Truncated },
        { "record header cut", header + good + Dword(kRecordMetafileData), ReadError::Truncated },
        { "size past the end", header + Dword(kRecordMetafileData) + Dword(1000) + "abc",
            ReadError::Truncated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(QStringLiteral("bad.spl"));
        qvil::test::WriteFile(path, c.bytes);
        const auto pages = ReadPages(path);
        ASSERT_FALSE(pages.has_value());
        EXPECT_EQ(pages.error(), c.error) << ReadErrorText(pages.error()).toStdString();
    }
    const auto missing = ReadPages(RootPath(QStringLiteral("missing.spl")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ReadError::CannotOpen);
}

} // namespace
