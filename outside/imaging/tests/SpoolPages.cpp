#include "outside/imaging/tests/SpoolPages.h"

#include "platform/print/Spooler.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

namespace imaging::test {

void WritePdf(const QString& path, int pageCount, PageKind kind, bool landscape, int firstNumber)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    ASSERT_TRUE(painter.begin(&writer)) << path.toStdString();
    const QRect page = painter.viewport();
    for (int i = 0; i < pageCount; ++i) {
        if (i > 0) {
            ASSERT_TRUE(writer.newPage());
        }
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(120);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(150, 150, page.width() - 300, 300), Qt::AlignLeft,
            QStringLiteral("Page %1").arg(firstNumber + i));
        font.setPixelSize(40);
        painter.setFont(font);
        for (int line = 0; line < 20; ++line) {
            painter.drawText(QPoint(150, 600 + line * 60),
                QStringLiteral("Line %1 of the test fax, with some words to fill it.").arg(line));
        }
        painter.fillRect(QRect(150, 1900, page.width() - 300, 40), Qt::black);
        if (kind == PageKind::TextAndGrey)
            painter.fillRect(QRect(150, 2100, page.width() - 300, 800), QColor(128, 128, 128));
    }
    ASSERT_TRUE(painter.end());
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
}

void WriteEncryptedPdf(const QString& path)
{
    // A minimal document with an RC4 security handler whose owner and user keys match no
    // password; the reader cannot open it without one.
    QByteArray body = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const auto add = [&](const QByteArray& object) {
        offsets << body.size();
        body += object;
    };
    add("1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n");
    add("2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n");
    add("3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n");
    add("4 0 obj << /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <"
        + QByteArray(64, 'b') + "> >> endobj\n");
    const qsizetype xref = body.size();
    body += "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer << /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<" + QByteArray(32, 'c') + "> <"
        + QByteArray(32, 'c') + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    qvil::test::WriteFile(path, body);
}

void AddPlainPrinter(const QString& name)
{
    platform::print::PrinterInfo2 printer;
    printer.printerName = name;
    printer.portName = QStringLiteral("LPT1:");
    printer.driverName = QStringLiteral("Test Driver");
    ASSERT_EQ(platform::print::AddPrinter(printer), 0);
}

} // namespace imaging::test
