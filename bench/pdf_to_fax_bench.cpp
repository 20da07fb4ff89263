// Writes the benchmark documents: a PDF of N A4 pages of text with grey graphics, as an office
// program would print them. Usage: pdf_to_fax_bench <pages> <output.pdf>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextStream>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int pages = args.size() == 3 ? args[1].toInt() : 0;
    if (pages <= 0) {
        QTextStream(stderr) << "usage: pdf_to_fax_bench <pages> <output.pdf>\n";
        return 2;
    }
    QPdfWriter writer(args[2]);
    writer.setResolution(600);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)));
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    QFont body(QStringLiteral("Liberation Serif"));
    body.setPixelSize(84); // 10 pt at 600 dpi
    QFont heading(QStringLiteral("Liberation Sans"));
    heading.setPixelSize(200);
    heading.setBold(true);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        painter.setFont(heading);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, 250), QStringLiteral("Quarterly report, page %1").arg(p + 1));
        painter.setFont(body);
        int y = 500;
        for (int line = 0; line < 40; ++line, y += 110) {
            painter.drawText(QPoint(0, y),
                QStringLiteral("%1. The figures of this quarter show steady growth in every "
                               "region; details follow in the tables below.")
                    .arg(p * 40 + line + 1));
        }
        // A grey bar chart and a light shaded table, the kind of grey a fax must dither.
        for (int bar = 0; bar < 8; ++bar) {
            const int height = 300 + (bar * 137 + p * 53) % 900;
            painter.fillRect(QRect(200 + bar * 500, y + 1300 - height, 350, height),
                QColor::fromHsl(0, 0, 60 + bar * 20));
        }
        painter.fillRect(QRect(0, y + 1450, page.width(), 500), QColor(210, 210, 210));
        painter.setPen(QPen(Qt::black, 6));
        painter.drawRect(QRect(0, y + 1450, page.width(), 500));
    }
    return painter.end() ? 0 : 1;
}
