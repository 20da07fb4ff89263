#pragma once

#include "cover_editor/ObjColl.h"

#include <QList>
#include <QObject>
#include <QString>
#include <expected>

class CLyt2View;

/// One open cover page: its objects (the background first), its file and whether it changed
/// since it was opened or saved.
class CLyt2Doc : public QObject {
    Q_OBJECT

public:
    explicit CLyt2Doc(PageMetrics metrics, QObject* parent = nullptr);
    ~CLyt2Doc() override;

    /// A new page holding only an empty background, named "Untitled<n>".
    void OnNewDocument();
    /// Reads the file; on failure the page is left as it was and the error says why.
    [[nodiscard]] std::expected<void, QString> OnOpenDocument(const QString& path);
    /// Writes the page atomically; on failure the file on disk, the page and its modified flag
    /// stay as they were. Once saved, the page's kept copy (KeptPages.h) goes.
    [[nodiscard]] std::expected<void, QString> OnSaveDocument(const QString& path);
    /// Reads a page kept at the end of a session: changed, named after its file (origin) or
    /// "Untitled<n>" when it had none, and remembering its kept folder. On failure the page is
    /// left as it was and the error says why.
    [[nodiscard]] std::expected<void, QString> OnOpenKeptPage(
        const QString& folder, const QString& origin);

    ObjColl& Page() { return m_page; }
    const QString& PathName() const { return m_path; }
    /// The file name, or "Untitled<n>" for a page never saved.
    QString GetTitle() const;
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true);
    PageMetrics Metrics() const { return m_metrics; }
    /// Where the page is kept until it is saved or let go; "" while it is not.
    const QString& KeptFolder() const { return m_keptFolder; }
    void SetKeptFolder(const QString& folder) { m_keptFolder = folder; }

    /// The windows showing the page, oldest first. A view adds itself when made and removes
    /// itself when destroyed; the page lives as long as one of them does.
    const QList<CLyt2View*>& Views() const { return m_views; }
    void AddView(CLyt2View* view);
    void RemoveView(CLyt2View* view);

Q_SIGNALS:
    void TitleChanged();

private:
    ObjColl m_page;
    PageMetrics m_metrics;
    QString m_path;
    QString m_untitled;
    QString m_keptFolder;
    bool m_modified = false;
    QList<CLyt2View*> m_views;
};
