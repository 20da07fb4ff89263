/*
 * Lays a mail out as a text document and spools it page by page as one print job. PrintMail starts
 * the job first, as the page's size and resolution come from it, then fills the document with
 * heading, fields, attachments and body, and draws one page-high slice of it for each page. A page
 * that fails aborts the job; success gives the number of pages.
 */
#include "outside/outlook/MailPrint.h"

#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

namespace outlook {

namespace {

// The reason a spooler's code stands for, in the system's words.
QString SpoolerWords(std::int32_t code)
{
    const QString words = platform::print::SystemMessage(code).trimmed();
    return words.isEmpty() ? QStringLiteral("error %1").arg(code) : words;
}

} // namespace

std::expected<int, QString> PrintMail(const QString& printer, const MailPrintout& mail)
{
    const QString title = mail.subject.isEmpty() ? QStringLiteral("Untitled") : mail.subject;
    platform::print::PrintDocument document;
    // The spooler's calls give 0 for success, so any other value is the code that SpoolerWords
    // puts into words.
    if (const std::int32_t started = document.StartDoc(printer, title))
        return std::unexpected(u"cannot print on \"" + printer + u"\": " + SpoolerWords(started));
    const int dpi = document.Resolution();
    const QSizeF page = document.PageLayout().paintRectPixels(dpi).size();

    // Fonts by pixels of the page, so the layout does not depend on the screen's dpi.
    QTextDocument text;
    QFont font(QStringLiteral("Liberation Sans"));
    // 10 points in pixels, in whole numbers: at 600 dpi, 600 * 10 / 72 gives 83. The heading's 14
    // points give 116 there.
    font.setPixelSize(dpi * 10 / 72);
    text.setDefaultFont(font);
    text.setDocumentMargin(dpi / 2.0);
    // The page size is what makes the document break into pages; pageCount and the slices drawn
    // below rest on it.
    text.setPageSize(page);
    QTextCursor at(&text);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QFont large = font;
    large.setPixelSize(dpi * 14 / 72);
    large.setBold(true);
    QTextCharFormat heading;
    heading.setFont(large);
    at.insertText(title, heading);
    for (const auto& [caption, value] : mail.fields) {
        if (value.isEmpty())
            continue;
        at.insertBlock();
        at.insertText(caption + u' ', bold);
        at.insertText(value, plain);
    }
    if (!mail.attachments.isEmpty()) {
        at.insertBlock();
        at.insertText(QStringLiteral("Attachments: "), bold);
        at.insertText(mail.attachments.join(QStringLiteral("; ")), plain);
    }
    // The first block ends the head's last line and the second leaves an empty line before the
    // body.
    at.insertBlock();
    at.insertBlock();
    at.insertText(mail.body, plain);

    const int pages = text.pageCount();
    QAbstractTextDocumentLayout::PaintContext context;
    // The context starts with the application's palette, whose text colour may be a light one
    // under a dark theme.
    context.palette.setColor(QPalette::Text, Qt::black);
    for (int i = 0; i < pages; ++i) {
        QPainter* painter = document.StartPage();
        if (!painter) {
            document.AbortDoc();
            return std::unexpected(QStringLiteral("cannot start page %1").arg(i + 1));
        }
        // Moves the document up so that slice i lies at the top of the paper: with pages 7000
        // high, i = 2 brings 14000 to 21000 into view. The clip is set after the move, so it is in
        // the document's coordinates.
        painter->translate(0, -i * page.height());
        context.clip = QRectF(0, i * page.height(), page.width(), page.height());
        painter->setClipRect(context.clip);
        text.documentLayout()->draw(painter, context);
        if (const std::int32_t ended = document.EndPage()) {
            document.AbortDoc();
            return std::unexpected(
                QStringLiteral("cannot spool page %1: ").arg(i + 1) + SpoolerWords(ended));
        }
    }
    if (const std::int32_t ended = document.EndDoc())
        return std::unexpected(u"the job did not go: " + SpoolerWords(ended));
    return pages;
}

} // namespace outlook
