#include "outside/libkorvane/frmReport.h"

#include "platform/core/SpecialFolders.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

frmReport::frmReport(const QString& path, const QString& text, QObject* parent)
    : Form(QStringLiteral("frmReport"), parent)
    , m_path(path)
    , m_text(text)
{
    SetStartUpPosition(StartUpPosition::CentreScreen);
}

void frmReport::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Window);
    window->setWindowTitle(QStringLiteral("Problem report"));
    window->resize(760, 560);
    auto* layout = new QVBoxLayout(window);

    auto* file = new QLabel(window);
    file->setObjectName(QStringLiteral("lblFile"));
    file->setWordWrap(true);
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    file->setText(u"The report about this computer and the logs of QvilOffice was written to "
        + m_path + u". Save a copy to send it with your question.");
    layout->addWidget(file);

    auto* report = new QPlainTextEdit(window);
    report->setObjectName(QStringLiteral("txtReport"));
    report->setReadOnly(true);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report->setPlainText(m_text);
    layout->addWidget(report);

    auto* buttons = new QHBoxLayout;
    auto* status = new QLabel(window);
    status->setObjectName(QStringLiteral("lblStatus"));
    buttons->addWidget(status, 1);
    auto* save = new QPushButton(QStringLiteral("Save..."), window);
    save->setObjectName(QStringLiteral("btnSave"));
    buttons->addWidget(save);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { SaveCopy(); });
    connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

bool frmReport::SaveCopy()
{
    namespace pf = platform::forms;
    const QString fileName = QFileInfo(m_path).fileName();
    const QString filter = QStringList { QStringLiteral("Log files"), QStringLiteral("*.log"),
        QStringLiteral("All files"), QStringLiteral("*.*"), QString() }
                               .join(QChar(0))
        + QChar(0);
    const std::optional<QString> target = pf::Dialogs().SaveFile(
        { platform::SpecialFolderPath(platform::SpecialFolder::Personal) + u'/' + fileName, HWnd(),
            filter, QStringLiteral("Save the problem report") });
    if (!target || target->isEmpty())
        return false;

    QString error;
    const QFileInfo from(m_path);
    const QFileInfo to(*target);
    const bool created = !to.exists();
    if (!(to.exists() && from.canonicalFilePath() == to.canonicalFilePath())) {
        QFile source(m_path);
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        if (source.error() != QFileDevice::NoError)
            error = source.errorString();
        else if (const auto written = platform::WriteWholeFile(*target, bytes); !written)
            error = written.error();
    }
    auto* status = Control<QLabel>(QStringLiteral("lblStatus"));
    if (!error.isEmpty()) {
        status->clear();
        pf::Dialogs().MessageBox(
            { u"The problem report could not be saved as " + *target + u":\n" + error,
                QStringLiteral("Problem report"), pf::kMbOk | pf::kMbIconExclamation, HWnd() });
        return false;
    }
    if (created)
        (void)platform::FollowUserFileMask(*target);
    status->setText(u"Saved as " + *target);
    return true;
}

} // namespace korvane
