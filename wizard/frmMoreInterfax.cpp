#include "wizard/frmMoreInterfax.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"
#include "wizard/WizardLinks.h"

#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

frmMoreInterfax::frmMoreInterfax(QObject* parent)
    : Form(QStringLiteral("frmMoreInterfax"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmMoreInterfax::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("InterFax"));
    window->setFixedSize(TwipsRect(0, 0, 6000, 1800).size());
    auto* link = MakeLinkLabel(window, QStringLiteral("lblClickHere"), QStringLiteral("Click here"),
        TwipsRect(240, 240, 900, 255));
    auto* rest = new QLabel(
        QStringLiteral(" to create InterFax account and purchase a Fax number."), window);
    rest->setObjectName(QStringLiteral("Label1"));
    rest->setGeometry(TwipsRect(1140, 240, 4620, 255));
    auto* note = new QLabel(
        QStringLiteral("You will be redirected to the InterFax registration web page."), window);
    note->setObjectName(QStringLiteral("Label2"));
    note->setGeometry(TwipsRect(240, 600, 5520, 255));
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(TwipsRect(4545, 1200, 1215, 375));
    close->setDefault(true);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(link, &QPushButton::clicked, this,
        [] { OpenLinkText(QStringLiteral("LID_INTERFAX_URL_REGISTER")); });
    QObject::connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmMoreInterfax::OnLoad()
{
    Lang().LocalizeForm(Window());
    // The sentence follows the link whatever the localised width of the link.
    auto* link = Control<QWidget>(QStringLiteral("lblClickHere"));
    auto* rest = Control<QLabel>(QStringLiteral("Label1"));
    FitLinkLabel(link);
    rest->move(link->x() + link->width(), rest->y());
}
