#include "wizard/frmFaxWizardPage4.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/PrintedPages.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "rendering/mPrintDocuments2.h"
#include "wizard/CCoverPageSelector.h"
#include "wizard/PageControls.h"
#include "wizard/mScan.h"
#include "wizard/mSendingProfile_Sender.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <exception>
#include <optional>

using platform::forms::TwipsRect;

namespace {

const QString kBlanks = QStringLiteral(" \t\r\n");

// The dot and what follows it in the file-name part; "" when the name has no dot.
QString FileExt(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// An entry's paths: a printed document's page files, or the one path it shows.
constexpr int kPathsRole = Qt::UserRole;
constexpr int kPrintedFolderRole = Qt::UserRole + 1;

QStringList PathsOf(const QTreeWidgetItem* item)
{
    const QVariant pages = item->data(0, kPathsRole);
    return pages.isValid() ? pages.toStringList() : QStringList { item->text(0) };
}

QStringList LocalFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

frmFaxWizardPage4::frmFaxWizardPage4(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage4"), WizardPage::Page4, parent)
{
}

void frmFaxWizardPage4::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Cover Page"));
    AddHeaderTitle(QStringLiteral("Label1"), QStringLiteral("Preparing the Cover Page."));
    AddHeaderText(QStringLiteral("Label5"),
        QStringLiteral("Select a coverpage template, and type a subject line and note if required "
                       "by the template. This information is automatically added to the cover "
                       "page."));

    auto* use = new QCheckBox(QStringLiteral("Use cover page"), window);
    use->setObjectName(QStringLiteral("chkCoverPage"));
    use->setGeometry(TwipsRect(240, 1020, 3840, 285));
    auto* combo = new QComboBox(window);
    combo->setObjectName(QStringLiteral("cboCoverPage"));
    combo->setGeometry(TwipsRect(240, 1320, 3840, 330));
    PageBoldLabel(QStringLiteral("Label2"), QStringLiteral("Subject  line:"), window,
        TwipsRect(240, 1740, 3840, 255));
    auto* subject = new QLineEdit(window);
    subject->setObjectName(QStringLiteral("txtFaxSubject"));
    subject->setGeometry(TwipsRect(240, 1995, 3840, 315));
    PageBoldLabel(
        QStringLiteral("Label3"), QStringLiteral("Note:"), window, TwipsRect(240, 2370, 3840, 255));
    auto* note = new QPlainTextEdit(window);
    note->setObjectName(QStringLiteral("txtComments"));
    note->setGeometry(TwipsRect(240, 2625, 3840, 645));

    auto* preview = new QLabel(window);
    preview->setObjectName(QStringLiteral("picPreview"));
    preview->setFrameShape(QFrame::Box);
    preview->setAlignment(Qt::AlignCenter);
    preview->setGeometry(TwipsRect(4320, 1020, 1245, 1620));
    auto* manage = new QPushButton(QStringLiteral("Manage cover pages..."), window);
    manage->setObjectName(QStringLiteral("btnManageCP"));
    manage->setGeometry(TwipsRect(5685, 1020, 1920, 375));
    auto* sender = new QPushButton(QStringLiteral("Sender's information..."), window);
    sender->setObjectName(QStringLiteral("btnSI"));
    sender->setGeometry(TwipsRect(5685, 1470, 1920, 375));

    PageBoldLabel(QStringLiteral("Label4"), QStringLiteral("Select the files you want to fax:"),
        window, TwipsRect(240, 3360, 5880, 255));
    auto* list = new QTreeWidget(window);
    list->setObjectName(QStringLiteral("lvAttaches"));
    list->setColumnCount(1);
    list->setHeaderLabels({ QStringLiteral("Files") });
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    m_dropTarget = list->viewport();
    m_dropTarget->installEventFilter(this);
    list->setGeometry(TwipsRect(240, 3615, 5880, 1050));
    auto* add = PageButton(QStringLiteral("btnAdd"), QStringLiteral("Browse.."),
        QStringLiteral("Select the files to Fax"), window, TwipsRect(6390, 3615, 1215, 330));
    auto* scan = PageButton(QStringLiteral("btnScan"), QStringLiteral("Scan"),
        QStringLiteral("Scan the files to Fax"), window, TwipsRect(6390, 3975, 1215, 330));
    auto* remove = PageButton(QStringLiteral("btnRemove"), QStringLiteral("Remove"),
        QStringLiteral("Remove the selected files from list"), window,
        TwipsRect(6390, 4335, 1215, 330));
    auto* remember
        = new QCheckBox(QStringLiteral("Remember cover page, subject and note."), window);
    remember->setObjectName(QStringLiteral("chkRememberCoverpageData"));
    remember->setGeometry(TwipsRect(240, 4740, 5880, 285));

    m_selector = new CCoverPageSelector({ use, combo, preview, subject, note }, Name(), window);
    QObject::connect(
        manage, &QPushButton::clicked, m_selector, &CCoverPageSelector::ManageCoverPages);
    QObject::connect(use, &QCheckBox::clicked, this, [this] {
        // A tick with nothing chosen takes a page at once: a fax then has the cover the user
        // sees in the preview, without having to know to pick one.
        if (m_selector) {
            const FaxWizardState& state = mFaxWizard::State();
            m_selector->SelectOnTick(state.DefCoverpageType, state.DefCoverpageFile);
        }
        UpdateControls();
    });
    QObject::connect(sender, &QPushButton::clicked, this, [this] { btnSI_Click(); });
    QObject::connect(add, &QPushButton::clicked, this, [this] { btnAdd_Click(); });
    QObject::connect(scan, &QPushButton::clicked, this, [this] { btnScan_Click(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { btnRemove_Click(); });
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
}

QTreeWidget* frmFaxWizardPage4::List()
{
    return Control<QTreeWidget>(QStringLiteral("lvAttaches"));
}

void frmFaxWizardPage4::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        const FaxWizardState& state = mFaxWizard::State();
        const bool edit = state.bEditProfileMode;
        const std::int32_t type = edit ? state.DefCoverpageType : state.Cover.CoverpageType;
        const QString path = edit ? state.DefCoverpageFile : state.Cover.CoverpageFile;
        Control<QCheckBox>(QStringLiteral("chkCoverPage"))->setChecked(type != 0);
        m_selector->cboCoverpage_fill();
        m_selector->cboCoverpage_SetSel(type, path);
        if (!edit) {
            Control<QLineEdit>(QStringLiteral("txtFaxSubject"))->setText(state.Cover.Subject);
            Control<QPlainTextEdit>(QStringLiteral("txtComments"))->setPlainText(state.Cover.Note);
        }
        QTreeWidget* list = List();
        list->clear();
        list->setColumnWidth(
            0, platform::forms::TwipsToPixels(int(mSetWindowStyle::GetClientWidth(list))));
        if (!edit) {
            for (qsizetype i = 1; i < state.Files.size(); ++i)
                AddAttachment(state.Files.at(i));
            Control<QCheckBox>(QStringLiteral("chkRememberCoverpageData"))
                ->setChecked(!state.Cover.ResetAfterSend);
        } else {
            for (const char* name : { "Label2", "txtFaxSubject", "Label3", "txtComments", "Label4",
                     "lvAttaches", "btnAdd", "btnScan", "btnRemove", "chkRememberCoverpageData" })
                Control<QWidget>(QString::fromLatin1(name))->setEnabled(false);
            for (const char* name : { "txtFaxSubject", "txtComments", "lvAttaches" })
                Control<QWidget>(QString::fromLatin1(name))
                    ->setStyleSheet(QStringLiteral("background: palette(button)"));
        }
        BackButton()->setEnabled(!(state.UseProfile && !edit));
        m_selector->StartWatching();
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
}

void frmFaxWizardPage4::OnUnload()
{
    m_selector = nullptr;
}

void frmFaxWizardPage4::UpdateControls()
{
    if (!m_selector)
        return;
    m_selector->UpdateControls();
    const bool edit = mFaxWizard::State().bEditProfileMode;
    Control<QWidget>(QStringLiteral("btnRemove"))
        ->setEnabled(!edit && !List()->selectedItems().isEmpty());
    const bool cover = Control<QCheckBox>(QStringLiteral("chkCoverPage"))->isChecked();
    Control<QWidget>(QStringLiteral("txtFaxSubject"))->setEnabled(cover && !edit);
    Control<QWidget>(QStringLiteral("txtComments"))->setEnabled(cover && !edit);
}

void frmFaxWizardPage4::AddAttachment(const QString& path)
{
    QTreeWidget* list = List();
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    QTreeWidgetItem* item = nullptr;
    if (const int index = FindAttachment(path); index > 0) {
        item = list->topLevelItem(index - 1);
    } else if (const std::optional<QString> title = PrintedPages::TitleOf(path)) {
        // The pages of one printed document are one entry, named by the document.
        const QString folder = QFileInfo(path).absolutePath();
        for (int i = 0; i < list->topLevelItemCount() && !item; ++i)
            if (list->topLevelItem(i)->data(0, kPrintedFolderRole).toString() == folder)
                item = list->topLevelItem(i);
        if (!item) {
            item = new QTreeWidgetItem(list);
            item->setData(0, kPrintedFolderRole, folder);
            item->setData(0, kPathsRole, QStringList());
        }
        const QStringList pages = PathsOf(item) + QStringList { path };
        item->setData(0, kPathsRole, pages);
        const QString name
            = title->isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT")) : *title;
        item->setText(0,
            pages.size() == 1 ? Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT_PAGE"), name)
                              : Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT_PAGES"), name,
                                  int(pages.size())));
        item->setToolTip(0, item->text(0));
    } else {
        item = new QTreeWidgetItem(list, { path });
        item->setToolTip(0, path);
    }
    list->setCurrentItem(item);
    list->scrollToItem(item);
    mSetWindowStyle::UpdateListViewColumns(style, list);
}

int frmFaxWizardPage4::FindAttachment(const QString& path)
{
    QTreeWidget* list = List();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (PathsOf(list->topLevelItem(i)).contains(path, Qt::CaseInsensitive))
            return i + 1;
    }
    return 0;
}

QStringList frmFaxWizardPage4::Attachments()
{
    QStringList paths;
    QTreeWidget* list = List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        paths << PathsOf(list->topLevelItem(i));
    return paths;
}

bool frmFaxWizardPage4::lvAttaches_CheckExt(const QStringList& paths, bool showMessage, int first)
{
    try {
        QString refused;
        bool anyRefused = false;
        for (qsizetype i = first; i < paths.size(); ++i) {
            const QString ext = FileExt(paths.at(i));
            // A file without an extension is judged by its content; a refused one is named by
            // its file name, as it has no type to name.
            if (mPrintDocuments2::CantPrintDocument(paths.at(i)))
                continue;
            if (anyRefused)
                refused += u';';
            refused += ext.isEmpty() ? QFileInfo(paths.at(i)).fileName() : ext;
            anyRefused = true;
        }
        if (!anyRefused)
            return true;
        if (showMessage)
            mSetWindowStyle::MsgBoxEx(
                Lang().Item(QStringLiteral("LID_PRINTCMD_NOTREGISTERED_PROMT"), refused),
                platform::forms::kMbOk,
                Lang().Item(QStringLiteral("LID_PRINTCMD_NOTREGISTERED_TITLE"), refused), HWnd());
        return false;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Name() + u".lvAttaches_CheckExt");
        return false;
    }
}

bool frmFaxWizardPage4::CheckAttachment(const QString& path, bool showMessage)
{
    return lvAttaches_CheckExt({ QString(), path }, showMessage, 1);
}

bool frmFaxWizardPage4::CheckAllAttachments(bool showMessage)
{
    const QStringList paths = Attachments();
    if (paths.isEmpty())
        return true;
    return lvAttaches_CheckExt(QStringList { QString() } + paths, showMessage, 1);
}

bool frmFaxWizardPage4::Apply(bool silent, bool dontStop)
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        const bool edit = state.bEditProfileMode;
        bool failed = false;
        auto message = [&](const char* key) {
            if (!silent)
                mSetWindowStyle::MsgBoxEx(
                    Lang().Item(QLatin1StringView(key)), platform::forms::kMbOk, QString(), HWnd());
        };
        auto* subjectBox = Control<QLineEdit>(QStringLiteral("txtFaxSubject"));
        auto* noteBox = Control<QPlainTextEdit>(QStringLiteral("txtComments"));
        const QString subject = mMisc::TrimEx(subjectBox->text(), kBlanks);
        const QString note = mMisc::TrimEx(noteBox->toPlainText(), kBlanks);
        subjectBox->setText(subject);
        noteBox->setPlainText(note);
        std::int32_t type = 0;
        QString path;
        m_selector->cboCoverpage_GetSel(type, path);
        const bool useCover = Control<QCheckBox>(QStringLiteral("chkCoverPage"))->isChecked();
        if (useCover) {
            if ((type == 1 || type == 2) && !edit && subject.isEmpty() && note.isEmpty()) {
                message("LID_ENTER_CP_SUBJECT_OR_NOTE");
                if (!dontStop)
                    return false;
                failed = true;
            } else if (type == 0) {
                message(Control<QComboBox>(QStringLiteral("cboCoverPage"))->count() > 0
                        ? "LID_SELECT_CP"
                        : "LID_CREATE_AND_SELECT_CP");
                if (!dontStop)
                    return false;
                failed = true;
            }
        }
        if (!edit) {
            if (List()->topLevelItemCount() == 0 && !useCover) {
                message("LID_NOTHING_TO_PRINT");
                if (!dontStop)
                    return false;
                failed = true;
            } else if (!CheckAllAttachments(!silent)) {
                if (!dontStop)
                    return false;
                failed = true;
            }
        }
        if (edit || !state.UseProfile) {
            state.DefCoverpageType = useCover ? type : 0;
            state.DefCoverpageFile = path;
        }
        if (!edit) {
            state.Cover.CoverpageType = useCover ? type : 0;
            state.Cover.CoverpageFile = path;
            state.Cover.Subject = subject;
            state.Cover.Note = note;
            state.Cover.ResetAfterSend
                = !Control<QCheckBox>(QStringLiteral("chkRememberCoverpageData"))->isChecked();
            state.Files = QStringList { QString() } + Attachments();
        }
        return !failed;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}

void frmFaxWizardPage4::btnSI_Click()
{
    mSendingProfile::EditSenderInformation(mFaxWizard::State().Sender, HWnd());
}

void frmFaxWizardPage4::btnAdd_Click()
{
    QString filter = Lang().Item(QStringLiteral("LID_OPFN_ATTACHMENT_FILTER"));
    QString path;
    QString title;
    if (!mFileUtils::ShowOpenFileDialog(path, title, HWnd(), filter,
            Lang().Item(QStringLiteral("LID_OPFN_ATTACHMENT_TITLE")),
            QStringLiteral("All Files (*.*)"), false))
        return;
    if (!CheckAttachment(path, true))
        return;
    IsEmfInput = false;
    AddAttachment(path);
    UpdateControls();
}

void frmFaxWizardPage4::DropFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    IsEmfInput = false;
    QStringList refused { QString() };
    for (const QString& file : paths) {
        if (CheckAttachment(file, false))
            AddAttachment(file);
        else
            refused << file;
    }
    UpdateControls();
    if (refused.size() > 1)
        (void)lvAttaches_CheckExt(refused, true, 1);
}

bool frmFaxWizardPage4::eventFilter(QObject* watched, QEvent* event)
{
    if (m_dropTarget && watched == m_dropTarget) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!LocalFiles(drag->mimeData()).isEmpty()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            DropFiles(LocalFiles(drop->mimeData()));
            drop->acceptProposedAction();
            return true;
        }
    }
    return FaxWizardPage::eventFilter(watched, event);
}

void frmFaxWizardPage4::btnRemove_Click()
{
    IsEmfInput = false;
    QTreeWidget* list = List();
    const auto selected = list->selectedItems();
    if (!selected.isEmpty()) {
        const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
        delete selected.first();
        mSetWindowStyle::UpdateListViewColumns(style, list);
    }
    UpdateControls();
}

void frmFaxWizardPage4::btnScan_Click()
{
    if (!mCommon::IsScannerInstalled()) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_NO_SCANNER")),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
        return;
    }
    const QString file = mCommon::GetNewScanFilename();
    if (const int stale = FindAttachment(file); stale > 0 && !file.isEmpty())
        delete List()->topLevelItem(stale - 1);
    Window()->setEnabled(false);
    const bool scanned = mScan::ScanInto(file, HWnd());
    Window()->setEnabled(true);
    if (scanned) {
        if (CheckAttachment(file, true)) {
            IsEmfInput = false;
            AddAttachment(file);
        }
    } else {
        // The scanner failed or went away during the scan: say so, keep everything else.
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_SCAN_FAILED")),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
    }
    UpdateControls();
}
