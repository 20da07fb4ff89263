// The fax service's cover page program: shows the ".cov" page named on its command line, each
// merge field as its name in braces. It does not edit pages.
#include "outside/msfax/CovPage.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/process/StandardStreams.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

constexpr char kUsage[] = R"(usage: fxscover [PAGE.cov]

The fax service's cover page program: shows the cover page named, each field as its name in
braces. It does not edit pages.
)";

namespace {

class CoverViewer : public platform::forms::Form {
public:
    explicit CoverViewer(QString path)
        : Form(QStringLiteral("frmCoverViewer"))
        , m_path(std::move(path))
    {
    }

    QString Caption() const
    {
        return (m_path.isEmpty() ? QStringLiteral("(no page)") : QFileInfo(m_path).fileName())
            + QStringLiteral(" - Fax Cover Page");
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(Caption());
        auto* layout = new QVBoxLayout(window);
        auto* scroll = new QScrollArea(window);
        scroll->setObjectName(QStringLiteral("scrPage"));
        auto* page = new QLabel;
        page->setObjectName(QStringLiteral("lblPage"));
        if (m_path.isEmpty()) {
            page->setText(QStringLiteral("Name a cover page (.cov) to show it."));
        } else if (auto cover = msfax::ReadCovFile(m_path); !cover) {
            page->setText(cover.error());
        } else {
            msfax::CovFields fields;
            for (const QString& name : msfax::CovFieldNames())
                fields[name] = u'{' + name + u'}';
            // Shown at 72 dpi: a point of the page is a pixel.
            const QImage image = faxtiff::ToMonoImage(msfax::RenderCovPage(*cover, fields, true));
            page->setPixmap(QPixmap::fromImage(
                image.convertToFormat(QImage::Format_RGB32)
                    .scaled(612, 792, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
        scroll->setWidget(page);
        layout->addWidget(scroll);
        window->resize(680, 840);
    }

private:
    QString m_path;
};

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    platform::forms::WindowedApplication app(argc, argv);
    platform::forms::Form::SetLastFormUnloadedHandler([] { QCoreApplication::quit(); });
    CoverViewer viewer(QCoreApplication::arguments().value(1));
    // The window is the run: one nobody could answer is refused instead of shown to nobody.
    if (!platform::forms::RefuseWindowNobodyCanAnswer(
            u"window '"_qs + viewer.Caption() + u'\'', QStringLiteral("fxscover"))
             .isEmpty())
        return 1;
    viewer.Show();
    return app.exec();
}
