#include "wizard/frmCoverPagePreview.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"
#include "sending_profiles/mCoverCommon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

using platform::forms::TwipsRect;

void ShowCoverPicture(QLabel* box, const QString& path, const QImage& picture)
{
    if (path.isEmpty()) {
        box->clear();
        return;
    }
    if (!picture.isNull()) {
        box->setPixmap(QPixmap::fromImage(picture));
        return;
    }
    // A page that cannot be drawn still says so, so a damaged file is not taken for blank.
    QPixmap notice(box->size());
    notice.fill(Qt::white);
    QPainter painter(&notice);
    painter.setPen(Qt::red);
    painter.drawRect(notice.rect().adjusted(0, 0, -1, -1));
    painter.drawLine(notice.rect().topLeft(), notice.rect().bottomRight());
    painter.drawLine(notice.rect().topRight(), notice.rect().bottomLeft());
    painter.setPen(Qt::black);
    painter.drawText(notice.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
        Lang().Item(QStringLiteral("LID_COVERPAGE_CANT_SHOW")));
    painter.end();
    box->setPixmap(notice);
}

frmCoverPagePreview::frmCoverPagePreview(QObject* parent)
    : Form(QStringLiteral("frmCoverPagePreview"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmCoverPagePreview::Build(QWidget* window)
{
    window->setWindowFlags(
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QStringLiteral("Cover Page Preview"));
    auto* box = new QLabel(window);
    box->setObjectName(QStringLiteral("picPreview"));
    box->setAlignment(Qt::AlignCenter);
    box->setToolTip(QStringLiteral("Click to close"));
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("background: white"));
    box->installEventFilter(this);
}

void frmCoverPagePreview::OnLoad()
{
    Lang().LocalizeForm(Window());
    // The proportions of a fax page, filling the screen's height or, when too narrow, its width.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    int height = screen.height() - 40;
    int width = height * 1728 / 2339;
    if (width > screen.width()) {
        width = screen.width();
        height = width * 2339 / 1728;
    }
    Window()->resize(width, height);
}

void frmCoverPagePreview::DrawPage()
{
    auto* box = Control<QLabel>(QStringLiteral("picPreview"));
    const int margin = platform::forms::TwipsToPixels(120);
    box->setGeometry(Window()->rect().adjusted(margin, margin, -margin, -margin));
    const QImage picture = m_sCoverPage.isEmpty()
        ? QImage()
        : mCoverCommon::RenderCoverPage(m_sCoverPage, box->width(), box->height());
    ShowCoverPicture(box, m_sCoverPage, picture);
}

bool frmCoverPagePreview::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsLoaded())
        return false;
    const bool isWindow = watched == Window();
    if (isWindow && event->type() == QEvent::Resize) {
        DrawPage();
    } else if (!isWindow && event->type() == QEvent::MouseButtonRelease) {
        Unload();
        return true;
    }
    return Form::eventFilter(watched, event);
}
