#include "wizard/WizardLinks.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"
#include "platform/shell/Shell.h"

#include <QPushButton>
#include <QStyle>
#include <cmath>

QPushButton* MakeLinkLabel(
    QWidget* parent, const QString& name, const QString& text, const QRect& geometry)
{
    auto* link = new QPushButton(text, parent);
    link->setObjectName(name);
    link->setFlat(true);
    link->setFocusPolicy(Qt::NoFocus);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: blue; text-decoration: underline; "
                                       "border: none; padding: 0px; text-align: center; }"
                                       "QPushButton:disabled { color: gray; }"));
    link->setGeometry(geometry);
    return link;
}

void OpenLinkText(const QString& textKey)
{
    (void)platform::shell::ShellExecute(
        0, QStringLiteral("open"), Lang().Item(textKey), QString(), QString(), 1);
}

void FitLinkLabel(QWidget* link)
{
    auto* button = qobject_cast<QPushButton*>(link);
    if (!button)
        return;
    // A button's frame and a little air on each side, as the button's own text needs.
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    const int air = int(std::ceil(3 * platform::forms::LayoutDpi() / 96.0));
    const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    button->resize(text + 2 * (frame + air), button->height());
}
