#include "transports/frmTPCBadNumber.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"
#include "platform/shell/Shell.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>

using platform::forms::TwipsRect;

frmTPCBadNumber::frmTPCBadNumber(QObject* parent)
    : Form(QStringLiteral("frmTPCBadNumber"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmTPCBadNumber::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("QvilOffice - \"%s\" not supported"));
    window->setFixedSize(TwipsRect(0, 0, 6315, 1950).size());

    auto* picture = new QLabel(window);
    picture->setObjectName(QStringLiteral("imgWarning"));
    picture->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    picture->setGeometry(TwipsRect(240, 240, 480, 480));

    auto* text = new QLabel(window);
    text->setObjectName(QStringLiteral("Label1"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setText(QStringLiteral(
        "This fax number is not supported by \"Send a fax as an e-mail\" fax sending service. You "
        "can check         which area codes are supported. Please select \"Via Interfax\" or "
        "\"Using phone line\" to send a fax to this fax number."));
    text->setGeometry(TwipsRect(960, 240, 5115, 1020));

    // A button drawn as a link: the keyboard and the control messages reach it as well.
    auto* link = new QPushButton(QStringLiteral("here"), window);
    link->setObjectName(QStringLiteral("lblLink"));
    link->setFlat(true);
    link->setStyleSheet(
        QStringLiteral("border: none; padding: 0; color: blue; text-decoration: underline"));
    link->setCursor(Qt::PointingHandCursor);
    QObject::connect(link, &QPushButton::clicked, this, [] {
        // The link opens what it can; a failure leaves the window as it is.
        (void)platform::shell::ShellExecute({}, QStringLiteral("open"),
            Lang().Item(QStringLiteral("LID_URL_TPC_COVERAGE")), QString(), QString(), 1);
    });

    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(TwipsRect(4860, 1410, 1215, 375));
    close->setDefault(true);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmTPCBadNumber::OnLoad()
{
    Lang().LocalizeForm(Window());
    PlaceLink();
}

// The link stands in the blank run of the text after "check", wherever the text's wrapping
// and the language put that run.
void frmTPCBadNumber::PlaceLink()
{
    auto* text = Control<QLabel>(QStringLiteral("Label1"));
    auto* link = Control<QPushButton>(QStringLiteral("lblLink"));
    // The width of its word and a little room, as the form check measures a button's text.
    link->resize(link->fontMetrics().horizontalAdvance(link->text())
            + link->fontMetrics().averageCharWidth() * 2,
        link->fontMetrics().height() + 2);
    const QString words = text->text();
    const qsizetype gap = words.indexOf(QStringLiteral("   "));
    if (gap < 0) {
        // A text without the blank run: the link follows it on a line of its own.
        link->move(text->x(), text->y() + text->heightForWidth(text->width()));
        return;
    }
    // The blank run is widened where the language's font makes it narrower than the link.
    QString laidOut = words;
    for (int tries = 0; tries < 40; ++tries) {
        QTextLayout layout(laidOut, text->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(text->width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        qsizetype end = gap;
        while (end < laidOut.size() && laidOut.at(end) == u' ')
            ++end;
        const QTextLine line = layout.lineForTextPosition(int(gap + 1));
        if (!line.isValid())
            return;
        const QTextLine after = layout.lineForTextPosition(int(end));
        const int left = int(line.cursorToX(int(gap + 1)));
        const int room = after.lineNumber() == line.lineNumber()
            ? int(line.cursorToX(int(end))) - left
            : text->width() - left;
        if (room >= link->width() + 2 || tries == 39) {
            if (laidOut != words)
                text->setText(laidOut);
            link->move(text->x() + left,
                text->y() + int(line.y()) + (int(line.height()) - link->height()) / 2);
            return;
        }
        laidOut.insert(gap, u' ');
    }
}
