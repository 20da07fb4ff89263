#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class CFolderEvents;
class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;
class QWidget;

/// The cover page choice shared by the windows that carry it: "Use cover page", the list of
/// the personal and common pages plus the text-only entry, a small preview, "Manage cover
/// pages..." and the folders followed live. Cover types: 0 none, 1 a file, 2 text only.
class CCoverPageSelector final : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QCheckBox* chkCoverPage = nullptr;
        QComboBox* cboCoverPage = nullptr;
        QLabel* picPreview = nullptr;
        QWidget* txtFaxSubject = nullptr;
        QWidget* txtComments = nullptr;
    };
    /// formName names the host window in log lines.
    CCoverPageSelector(const Controls& controls, const QString& formName, QWidget* host);

    /// Rebuilds the list; nothing is selected afterwards.
    void cboCoverpage_fill();
    /// The selected entry as a cover type and path (0 and "" when nothing is selected).
    void cboCoverpage_GetSel(std::int32_t& type, QString& path) const;
    /// Selects the entry of the type and path (path in any case); anything else leaves the
    /// selection as it was.
    void cboCoverpage_SetSel(std::int32_t type, const QString& path);
    /// A tick by the user with nothing chosen chooses a page, so the fax does not go on with
    /// an empty choice: the given cover (the profile's) when it is listed, else the stored
    /// default page, else the first page listed. Nothing changes when an entry is selected,
    /// the box is not ticked or no page is listed.
    void SelectOnTick(std::int32_t type, const QString& path);
    /// Fills again keeping the selection (none when the chosen file is gone).
    void cboCoverpage_Refill();
    /// The shared enabling rules.
    void UpdateControls();
    /// Starts watching both folders and the poll.
    void StartWatching();
    /// One poll of both folders; refills when either changed.
    void Poll();
    /// Opens the manager with the selected page, refilling afterwards.
    void ManageCoverPages();
    /// The large preview of the selected page.
    void ShowPreview();
    /// Draws the selected page into the small preview, or clears it.
    void cboCoverPage_Click();

    const QStringList& CoverPages() const { return m_colCoverPages; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    Controls m_c;
    QString m_formName;
    QWidget* m_host;
    QStringList m_colCoverPages;
    CFolderEvents* m_fldCommonPages;
    CFolderEvents* m_fldPersonalPages;
    QTimer* m_tmrDetectChanges;
};
