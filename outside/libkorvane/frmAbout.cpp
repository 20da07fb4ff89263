#include "outside/libkorvane/frmAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

frmAbout::frmAbout(const Texts& texts, QObject* parent)
    : Form(QStringLiteral("frmAbout"), parent)
    , m_texts(texts)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmAbout::Build(QWidget* window)
{
    window->setWindowFlags(
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    window->setWindowTitle(
        m_texts.description.isEmpty() ? QStringLiteral("About") : u"About " + m_texts.description);
    window->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(window);

    auto* description = new QLabel(m_texts.description, window);
    description->setObjectName(QStringLiteral("lblDescription"));
    QFont bold = description->font();
    bold.setBold(true);
    // The suite's forms give their fonts in pixels; a font in pixels has no point size (-1).
    if (bold.pointSizeF() > 0)
        bold.setPointSizeF(bold.pointSizeF() * 1.25);
    else if (bold.pixelSize() > 0)
        bold.setPixelSize(qRound(bold.pixelSize() * 1.25));
    description->setFont(bold);
    layout->addWidget(description);

    auto* version = new QLabel(u"Version " + m_texts.version, window);
    version->setObjectName(QStringLiteral("lblVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(version);

    for (const auto& [name, text] :
        { std::pair { "lblComments", m_texts.comments }, { "lblCopyright", m_texts.copyright } }) {
        auto* label = new QLabel(text, window);
        label->setObjectName(QLatin1StringView(name));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, [this] { Unload(); });
    // Its size is known before it is placed in the middle.
    window->adjustSize();
}

} // namespace korvane
