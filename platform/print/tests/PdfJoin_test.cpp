#include "platform/print/PdfJoin.h"

#include "platform/print/PrintDocument.h"
#include "tests/support/WorldRootTest.h"

#include <QPageSize>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace {

using platform::print::PrintDocument;
using platform::print::pdfjoin::JoinPages;

QByteArray DrawnPage(const QString& text, QPageLayout::Orientation orientation)
{
    const QPageLayout layout(QPageSize(QPageSize::A4), orientation, QMarginsF());
    return PrintDocument::DrawPage(layout, [&text](QPainter& painter) {
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        painter.drawText(QPointF(600, 600), text);
        painter.drawImage(QRectF(600, 1200, 1200, 600), [] {
            QImage image(120, 60, QImage::Format_RGB32);
            image.fill(Qt::darkGray);
            return image;
        }());
    });
}

// What poppler's tools read in a document: its page count and its text, page by page.
struct Reading {
    int pages = -1;
    QString text;
};

Reading Read(const QString& path)
{
    Reading reading;
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), { path });
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return reading;
    for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            reading.pages = line.mid(6).trimmed().toInt();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
    if (text.waitForFinished(30000))
        reading.text = QString::fromUtf8(text.readAllStandardOutput());
    return reading;
}

class PdfJoinTest : public qvil::test::WorldRootTest { };

TEST_F(PdfJoinTest, JoinedPagesReadAsOneDocumentInTheirOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QVIL_SKIP_OR_FAIL("pdfinfo (poppler-utils) is not installed");
    const QList<QByteArray> pages = {
        DrawnPage(QStringLiteral("alpha page"), QPageLayout::Portrait),
        DrawnPage(QStringLiteral("bravo page"), QPageLayout::Landscape),
        DrawnPage(QStringLiteral("charlie page"), QPageLayout::Portrait),
    };
    for (const QByteArray& page : pages)
        ASSERT_FALSE(page.isEmpty());
    const auto joined = JoinPages(pages);
    ASSERT_TRUE(joined.has_value()) << joined.error().toStdString();
    const QString path = RootPath(QStringLiteral("joined.pdf"));
    qvil::test::WriteFile(path, *joined);

    const Reading reading = Read(path);
    EXPECT_EQ(reading.pages, 3);
    const qsizetype first = reading.text.indexOf(u"alpha page");
    const qsizetype second = reading.text.indexOf(u"bravo page");
    const qsizetype third = reading.text.indexOf(u"charlie page");
    EXPECT_GE(first, 0) << reading.text.toStdString();
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    // One page a form feed: the pages did not run into one another.
    EXPECT_EQ(reading.text.count(u'\f'), 3);

    // A document joined again (one page of it and a new one) still reads whole.
    const auto again = JoinPages({ *joined, pages[0] });
    ASSERT_TRUE(again.has_value()) << again.error().toStdString();
    qvil::test::WriteFile(path, *again);
    EXPECT_EQ(Read(path).pages, 4);
}

TEST_F(PdfJoinTest, PagesThatCannotBeReadGiveAnErrorNamingThePage)
{
    const QByteArray good = DrawnPage(QStringLiteral("good"), QPageLayout::Portrait);
    QByteArray cutTable = good;
    cutTable.chop(good.size() - good.lastIndexOf("\nxref") - 10);
    QByteArray badOffset = good;
    badOffset.replace(badOffset.lastIndexOf("startxref") + 10, 3, "999");
    QByteArray dangling = good;
    const qsizetype pagesRef = dangling.indexOf("/Pages ");
    ASSERT_GT(pagesRef, 0);
    dangling.replace(pagesRef, 7, "/Pages 9");
    struct Case {
        const char* name;
        QList<QByteArray> pages;
        const char* error;
    };
    const Case cases[] = {
        { "no page", {}, "there is no page" },
        { "not a PDF", { good, QByteArray("GIF89a") }, "page 2: it is not a PDF document" },
        { "empty", { QByteArray() }, "page 1: it is not a PDF document" },
        { "cut table", { cutTable }, "page 1:" },
        { "table offset out of the file", { badOffset }, "page 1:" },
        { "reference to a missing object", { dangling }, "page 1:" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto joined = JoinPages(c.pages);
        ASSERT_FALSE(joined.has_value());
        EXPECT_TRUE(joined.error().startsWith(QString::fromUtf8(c.error)))
            << joined.error().toStdString();
    }
}

} // namespace
