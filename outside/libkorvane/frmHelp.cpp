#include "outside/libkorvane/frmHelp.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace korvane {

frmHelp::frmHelp(QObject* parent)
    : Form(QStringLiteral("frmHelp"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreScreen);
}

void frmHelp::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Window);
    window->setWindowTitle(QStringLiteral("QvilOffice Help"));
    window->resize(680, 560);
    auto* layout = new QVBoxLayout(window);

    auto* page = new QTextBrowser(window);
    page->setObjectName(QStringLiteral("txtPage"));
    // The help's pages link to each other only; nothing leaves the help folder.
    page->setOpenExternalLinks(false);
    layout->addWidget(page);
    connect(page, &QTextBrowser::sourceChanged, window, [window, page] {
        const QString title = page->documentTitle();
        window->setWindowTitle(
            title.isEmpty() ? QStringLiteral("QvilOffice Help") : u"QvilOffice Help - " + title);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmHelp::Open(const QString& page)
{
    Control<QTextBrowser>(QStringLiteral("txtPage"))->setSource(QUrl::fromLocalFile(page));
}

} // namespace korvane
