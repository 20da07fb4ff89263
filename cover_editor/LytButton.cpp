#include "cover_editor/LytButton.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>

namespace {

// The tool pictures: black on the toolbar's light grey, 16 x 15 pixels.
QIcon Picture(const QString& kind)
{
    QPixmap pixmap(16, 15);
    pixmap.fill(QColor(192, 192, 192));
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, kind == u"rect" ? 2 : 1));
    if (kind == u"line") {
        painter.drawLine(2, 2, 13, 12);
    } else if (kind == u"rect") {
        painter.drawRect(3, 3, 10, 9);
    } else {
        QFont font;
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("A"));
    }
    return QIcon(pixmap);
}

} // namespace

LytButton::LytButton(std::int16_t typeCode, QString picture)
    : m_typeCode(typeCode)
    , m_picture(std::move(picture))
{
}

std::vector<LytButton>& LytButton::Buttons()
{
    static std::vector<LytButton> buttons { LytButton(4, QStringLiteral("line")),
        LytButton(3, QStringLiteral("rect")), LytButton(5, QStringLiteral("text")) };
    return buttons;
}

bool LytButton::Init(QToolBar* toolbar, int commandId, QObject* receiver)
{
    m_commandId = commandId;
    m_action = toolbar->addAction(Picture(m_picture), QStringLiteral("Shape"));
    m_action->setObjectName(QStringLiteral("cmd%1").arg(commandId));
    m_action->setStatusTip(QStringLiteral("Draw a Shape"));
    m_action->setCheckable(true);
    QObject::connect(m_action, &QAction::triggered, receiver, [receiver, commandId] {
        QMetaObject::invokeMethod(receiver, "OnCommand", Q_ARG(int, commandId));
    });
    return true;
}

std::int16_t LytButton::Select()
{
    if (m_action)
        m_action->setChecked(true);
    return m_typeCode;
}

void LytButton::Enable(bool on)
{
    if (m_action)
        m_action->setEnabled(on);
}

void LytButton::Release()
{
    if (m_action)
        m_action->setChecked(false);
}
