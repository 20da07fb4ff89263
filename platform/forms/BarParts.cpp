/*
 * Builds toolbar buttons and status panels and finds them again by key without a table of its own:
 * a button's key travels on its action as a dynamic property, a panel's only inside its object
 * name.
 */
#include "platform/forms/BarParts.h"

#include "platform/core/WorldRoot.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

namespace platform::forms {

namespace {

constexpr char kToolButtonKey[] = "qvilToolButtonKey";

} // namespace

QAction* AddToolButton(QToolBar* toolbar, const QString& key, const QIcon& icon)
{
    auto* action = toolbar->addAction(icon, key);
    // The toolbar needs its object name before this call, since the name is copied in here.
    action->setObjectName(toolbar->objectName() + u'_' + key);
    action->setProperty(kToolButtonKey, key);
    return action;
}

QAction* ToolButton(QToolBar* toolbar, const QString& key)
{
    for (QAction* action : toolbar->actions()) {
        // The first match wins; an empty key matches the first action that has no key stored.
        if (ToolButtonKey(action) == key)
            return action;
    }
    return nullptr;
}

QString ToolButtonKey(const QAction* action)
{
    return action ? action->property(kToolButtonKey).toString() : QString();
}

QLabel* AddStatusPanel(QStatusBar* bar, const QString& key, int stretch)
{
    auto* panel = new QLabel(bar);
    panel->setObjectName(bar->objectName() + u'_' + key);
    bar->addPermanentWidget(panel, stretch);
    return panel;
}

QLabel* StatusPanel(QStatusBar* bar, const QString& key)
{
    // The name is rebuilt from the bar's current one, so renaming the bar after adding panels
    // makes this return nullptr.
    return bar->findChild<QLabel*>(bar->objectName() + u'_' + key);
}

QIcon ThemeIcon(const QString& themeName, const QString& fallback)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    const QString file
        = QDir(platform::InstallDir()).filePath(QStringLiteral("Icons/%1.png").arg(fallback));
    // A QIcon made from a missing file is still not null, so the file is checked first.
    return QFileInfo::exists(file) ? QIcon(file) : QIcon();
}

} // namespace platform::forms
