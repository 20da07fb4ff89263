#include "wizard/PageControls.h"

#include "foundation/CLang.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"

#include <QLabel>
#include <QPushButton>

QLabel* PageLabel(const QString& name, const QString& text, QWidget* parent, const QRect& rect)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    return label;
}

QLabel* PageBoldLabel(const QString& name, const QString& text, QWidget* parent, const QRect& rect)
{
    QLabel* label = PageLabel(name, text, parent, rect);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QPushButton* PageButton(const QString& name, const QString& text, const QString& toolTip,
    QWidget* parent, const QRect& rect)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setGeometry(rect);
    return button;
}

int PageMessage(const char* key, std::uint32_t style)
{
    return mSetWindowStyle::MsgBoxEx(Lang().Item(QLatin1StringView(key)), style, QString(), 0);
}
