/*
 * Keeps one page together with its path, untitled name, modified flag and views, and emits
 * TitleChanged after changes to them. Opening, saving and restoring a kept page run the file step
 * first and return its error before path or flag is touched. GetTitle uses the file name, or the
 * untitled name while the path is empty.
 */
#include "cover_editor/CLyt2Doc.h"

#include "cover_editor/KeptPages.h"

#include <QFileInfo>

CLyt2Doc::CLyt2Doc(PageMetrics metrics, QObject* parent)
    : QObject(parent)
    , m_metrics(metrics)
{
}

CLyt2Doc::~CLyt2Doc() = default;

namespace {

QString NextUntitled()
{
    // Shared by all documents and never reset: Untitled1, then Untitled2, even if the first is
    // gone.
    static int untitled = 0;
    return QStringLiteral("Untitled%1").arg(++untitled);
}

} // namespace

void CLyt2Doc::OnNewDocument()
{
    m_untitled = NextUntitled();
    m_path.clear();
    m_modified = false;
    m_page.Load({}, QString(), m_metrics); // an empty background only
    Q_EMIT TitleChanged();
}

std::expected<void, QString> CLyt2Doc::OnOpenDocument(const QString& path)
{
    auto loaded = m_page.LoadFile(path, m_metrics);
    if (!loaded)
        return std::unexpected(loaded.error());
    m_path = QFileInfo(path).absoluteFilePath();
    m_modified = false;
    Q_EMIT TitleChanged();
    return {};
}

std::expected<void, QString> CLyt2Doc::OnSaveDocument(const QString& path)
{
    auto saved = m_page.SaveFile(path, m_metrics);
    if (!saved)
        return saved;
    m_path = QFileInfo(path).absoluteFilePath();
    m_modified = false;
    // Reached only after a successful save, so a failed one never drops the kept page.
    keptpages::DropKeptPage(*this);
    Q_EMIT TitleChanged();
    return {};
}

std::expected<void, QString> CLyt2Doc::OnOpenKeptPage(const QString& folder, const QString& origin)
{
    // Its images lie beside its file, or in the kept folder for a page never saved.
    auto loaded = m_page.LoadFile(folder + QStringLiteral("/page.pg"), m_metrics,
        origin.isEmpty() ? folder : QFileInfo(origin).absolutePath());
    if (!loaded)
        return std::unexpected(loaded.error());
    m_path = origin.isEmpty() ? QString() : QFileInfo(origin).absoluteFilePath();
    if (m_path.isEmpty())
        m_untitled = NextUntitled();
    m_keptFolder = folder;
    // The path names the origin, not the kept file just read, so the page counts as unsaved until
    // OnSaveDocument succeeds.
    m_modified = true;
    Q_EMIT TitleChanged();
    return {};
}

QString CLyt2Doc::GetTitle() const
{
    return m_path.isEmpty() ? m_untitled : QFileInfo(m_path).fileName();
}

void CLyt2Doc::AddView(CLyt2View* view)
{
    m_views.append(view);
    Q_EMIT TitleChanged();
}

void CLyt2Doc::RemoveView(CLyt2View* view)
{
    m_views.removeAll(view);
    Q_EMIT TitleChanged();
}

void CLyt2Doc::SetModifiedFlag(bool modified)
{
    // Repeated edits stop here and emit no further signal.
    if (m_modified == modified)
        return;
    m_modified = modified;
    Q_EMIT TitleChanged();
}
