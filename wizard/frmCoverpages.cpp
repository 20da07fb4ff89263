#include "wizard/frmCoverpages.h"

#include "cover_editor/CoverPageCopy.h"
#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/shell/Shell.h"
#include "sending_profiles/CFolderEvents.h"
#include "sending_profiles/mCoverCommon.h"
#include "wizard/frmCoverPagePreview.h"

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <expected>

using platform::forms::TwipsRect;

namespace {

constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;

// A copy of a shared page in the user's personal folder, under the page's file name or, when
// that is taken, "<name> (2)", "<name> (3)" ...; its path, or why it could not be made.
std::expected<QString, QString> CopyToPersonalFolder(const QString& page)
{
    const QString folder = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
    if (folder.isEmpty())
        return std::unexpected(u"there is no personal cover page folder"_qs);
    const QFileInfo source(page);
    QString copy = folder + u'/' + source.fileName();
    for (int number = 2; QFileInfo::exists(copy); ++number) {
        if (number > 9999)
            return std::unexpected(u"no free name in "_qs + folder);
        copy = folder + u'/' + source.completeBaseName() + QStringLiteral(" (%1).").arg(number)
            + source.suffix();
    }
    // The editor's pages are written anew with their background; other formats are copied.
    if (source.suffix().compare(u"pg", Qt::CaseInsensitive) == 0) {
        if (auto written = coverdraft::CopyCoverPage(page, copy); !written)
            return std::unexpected(written.error());
    } else if (!QFile::copy(page, copy)) {
        return std::unexpected(u"cannot write "_qs + copy);
    }
    return copy;
}

} // namespace

frmCoverpages::frmCoverpages(QObject* parent)
    : Form(QStringLiteral("frmCoverpages"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

QListWidget* frmCoverpages::List()
{
    return Control<QListWidget>(QStringLiteral("lvCoverPages"));
}

void frmCoverpages::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Manage Cover Pages"));
    window->setFixedSize(TwipsRect(0, 0, 6420, 3780).size());

    auto* label = new QLabel(QStringLiteral("Cover Page:"), window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(TwipsRect(120, 120, 4455, 255));

    auto* list = new QListWidget(window);
    list->setObjectName(QStringLiteral("lvCoverPages"));
    list->setGeometry(TwipsRect(120, 420, 4695, 2055));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { Preview(); });

    const auto button = [&](const char* name, const char* caption, int left, int top, int width,
                            void (frmCoverpages::*action)()) {
        auto* b = new QPushButton(QString::fromLatin1(caption), window);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(TwipsRect(left, top, width, 375));
        if (action)
            QObject::connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    auto* up = button("btnMoveUp", "Move Up", 4920, 420, 1335, nullptr);
    QObject::connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    auto* down = button("btnMoveDown", "Move Down", 4920, 840, 1335, nullptr);
    QObject::connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    auto* top = button("btnMoveTop", "Bring to Top", 4920, 1260, 1335, nullptr);
    QObject::connect(top, &QPushButton::clicked, this, [this] { MoveSelected(-2); });
    auto* bottom = button("btnMoveBottom", "Send to Bottom", 4920, 1680, 1335, nullptr);
    QObject::connect(bottom, &QPushButton::clicked, this, [this] { MoveSelected(2); });
    button("btnSetDefault", "Set as Default", 4920, 2100, 1335, &frmCoverpages::SetDefault);
    button("btnExplore", "Explore", 4920, 2520, 1335, &frmCoverpages::Explore);
    button("btnPreview", "Preview...", 120, 2520, 1095, &frmCoverpages::Preview);
    button("btnEdit", "Edit...", 1320, 2520, 1095, &frmCoverpages::Edit);
    auto* create = button("btnNew", "New...", 2520, 2520, 1095, nullptr);
    QObject::connect(
        create, &QPushButton::clicked, this, [] { mCoverCommon::RunCoverPageEditor(QString()); });
    button("btnDelete", "Delete", 3720, 2520, 1095, &frmCoverpages::Delete);
    auto* help = button("btnHelp", "Help", 120, 3240, 1095, nullptr);
    QObject::connect(help, &QPushButton::clicked, this, [] {
        (void)CLibKorvaneWrapper::Instance().ShowContextHelp(
            QStringLiteral("Manage_Cover_Pages.htm"));
    });
    button("btnOK", "OK", 3720, 3240, 1095, &frmCoverpages::Ok);
    auto* cancel = button("btnClose", "Cancel", 4920, 3240, 1335, &frmCoverpages::Close);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    for (int i = 0; i < 2; ++i) {
        auto* item = new QLabel(
            QString::fromLatin1(i == 0 ? "Personal Coverpages" : "Common Coverpages"), window);
        item->setObjectName(QStringLiteral("lblExploreMenu_%1").arg(i));
        item->setGeometry(TwipsRect(5400, 2820 + 180 * i, 1335, 255));
        item->setVisible(false);
    }

    m_fldCommonPages = new CFolderEvents(window);
    m_fldPersonalPages = new CFolderEvents(window);
    for (CFolderEvents* watcher : { m_fldCommonPages, m_fldPersonalPages }) {
        const bool personal = watcher == m_fldPersonalPages;
        QObject::connect(
            watcher, &CFolderEvents::OnFileAdd, this, [this, personal](const QString& p) {
                if (mCoverCommon::IsCoverPageFile(p))
                    AddEntry(p, personal);
            });
        QObject::connect(watcher, &CFolderEvents::OnFileDelete, this,
            [this](const QString& p) { RemoveEntry(p); });
        // A notice from the file system polls at once instead of at the next tick.
        QObject::connect(watcher, &CFolderEvents::Touched, this, [this] { Poll(); });
    }
    m_tmrDetectChanges = new QTimer(window);
    m_tmrDetectChanges->setObjectName(QStringLiteral("tmrDetectChanges"));
    m_tmrDetectChanges->setInterval(2000);
    QObject::connect(m_tmrDetectChanges, &QTimer::timeout, this, [this] { Poll(); });
}

void frmCoverpages::OnLoad()
{
    Lang().LocalizeForm(Window());
    const QString common = mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder);
    const QString personal = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
    QStringList pages;
    m_fldCommonPages->Init(common);
    mCoverCommon::GetCoverPageFiles(common, pages);
    m_fldPersonalPages->Init(personal);
    mCoverCommon::GetCoverPageFiles(personal, pages);
    for (const QString& path : mCoverCommon::LoadCoverpageOrder(pages))
        AddEntry(path, !mCoverCommon::IsInFolder(path, common));
    m_tmrDetectChanges->start();
    if (List()->count() > 0) {
        List()->setCurrentRow(0);
        List()->scrollToItem(List()->item(0));
    }
    UpdateButtons();
}

void frmCoverpages::OnUnload()
{
    if (m_tmrDetectChanges)
        m_tmrDetectChanges->stop();
    m_fldCommonPages = nullptr;
    m_fldPersonalPages = nullptr;
    m_tmrDetectChanges = nullptr;
}

void frmCoverpages::AddEntry(const QString& path, bool personal)
{
    const QString key = path.toLower();
    QListWidget* list = List();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kKeyRole).toString() == key)
            return;
    }
    QString tag = QFileInfo(path).completeBaseName();
    if (personal)
        tag += Lang().Item(QStringLiteral("LID_COVERPAGE_PERSONAL_POSFIX"));
    auto* item = new QListWidgetItem(tag);
    item->setData(kKeyRole, key);
    item->setData(kTagRole, tag);
    // The key is lower case; the file keeps its own case for opening it.
    item->setData(kPathRole, path);
    if (mCoverCommon::IsDefaultCoverpage(path)) {
        item->setText(tag + Lang().Item(QStringLiteral("LID_COVERPAGE_DEFAULT_POSFIX")));
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    list->addItem(item);
}

void frmCoverpages::RemoveEntry(const QString& path)
{
    const QString key = path.toLower();
    QListWidget* list = List();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kKeyRole).toString() == key) {
            delete list->takeItem(i);
            break;
        }
    }
    UpdateButtons();
}

bool frmCoverpages::SelectCoverpage(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    QListWidget* list = List();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kKeyRole).toString() == fileName.toLower()) {
            list->setCurrentRow(i);
            list->scrollToItem(list->item(i));
            UpdateButtons();
            return true;
        }
    }
    return false;
}

void frmCoverpages::UpdateButtons()
{
    if (!IsLoaded())
        return;
    QListWidget* list = List();
    const int row = list->currentRow();
    const bool selected = row >= 0 && row < list->count();
    const auto enable = [this](const char* name, bool on) {
        Control<QPushButton>(QString::fromLatin1(name))->setEnabled(on);
    };
    enable("btnEdit", selected);
    enable("btnDelete", selected);
    enable("btnMoveUp", selected && row > 0);
    enable("btnMoveTop", selected && row > 0);
    enable("btnMoveDown", selected && row < list->count() - 1);
    enable("btnMoveBottom", selected && row < list->count() - 1);
    enable("btnSetDefault",
        selected && !mCoverCommon::IsDefaultCoverpage(list->item(row)->data(kPathRole).toString()));
}

void frmCoverpages::MoveSelected(int code)
{
    QListWidget* list = List();
    const int row = list->currentRow();
    if (row < 0 || row >= list->count())
        return;
    int target = row;
    switch (code) {
    case -2:
        target = 0;
        break;
    case -1:
        target = row - 1;
        break;
    case 1:
        target = row + 1;
        break;
    case 2:
        target = list->count() - 1;
        break;
    default:
        return;
    }
    if (target == row || target < 0 || target >= list->count())
        return;
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(target, item);
    list->setCurrentRow(target);
    list->scrollToItem(item);
    UpdateButtons();
}

void frmCoverpages::MarkDefault()
{
    QListWidget* list = List();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const bool isDefault = mCoverCommon::IsDefaultCoverpage(item->data(kPathRole).toString());
        QString text = item->data(kTagRole).toString();
        if (isDefault)
            text += Lang().Item(QStringLiteral("LID_COVERPAGE_DEFAULT_POSFIX"));
        item->setText(text);
        QFont font = item->font();
        font.setBold(isDefault);
        item->setFont(font);
    }
}

void frmCoverpages::SetDefault()
{
    QListWidgetItem* item = List()->currentItem();
    if (!item)
        return;
    mCoverCommon::SetDefaultCoverpage(item->data(kPathRole).toString());
    MarkDefault();
    UpdateButtons();
}

void frmCoverpages::Preview()
{
    QListWidgetItem* item = List()->currentItem();
    if (!item)
        return;
    frmCoverPagePreview preview;
    preview.m_sCoverPage = item->data(kPathRole).toString();
    preview.Show(Modality::Modal, HWnd());
}

void frmCoverpages::Edit()
{
    QListWidgetItem* item = List()->currentItem();
    if (!item)
        return;
    QString path = item->data(kPathRole).toString();
    // A shared page is the installation's and every user's: the user edits a copy of their own
    // in the personal folder, which the list then shows and selects.
    if (mCoverCommon::IsInFolder(
            path, mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder))) {
        const auto copy = CopyToPersonalFolder(path);
        if (!copy) {
            mLogger::LogError(0, u"cannot copy " + path + u": " + copy.error(),
                QStringLiteral("frmCoverpages::Edit"));
            mSetWindowStyle::MsgBoxEx(
                Lang().Item(QStringLiteral("LID_COVERPAGE_EDIT_FAILED"), path),
                platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
            return;
        }
        path = *copy;
        Poll();
        SelectCoverpage(path);
    }
    mCoverCommon::RunCoverPageEditor(path);
}

void frmCoverpages::Delete()
{
    QListWidgetItem* item = List()->currentItem();
    if (item
        && mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_CP_SOFT_DELETE_WARNING")),
               platform::forms::kMbOkCancel, QString(), HWnd())
            == platform::forms::kIdOk) {
        mFileUtils::DeleteToRecycleBin(item->data(kPathRole).toString());
        Poll();
    }
    UpdateButtons();
}

void frmCoverpages::Poll()
{
    if (!m_fldCommonPages || !m_fldPersonalPages)
        return;
    m_fldCommonPages->DetectChanges();
    m_fldPersonalPages->DetectChanges();
}

void frmCoverpages::Explore()
{
    QMenu menu(Window());
    QAction* personal
        = menu.addAction(u' ' + Control<QLabel>(QStringLiteral("lblExploreMenu_0"))->text());
    menu.addAction(u' ' + Control<QLabel>(QStringLiteral("lblExploreMenu_1"))->text());
    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;
    const QString folder = mCoverCommon::GetCoverPageFolder(
        chosen == personal ? mCoverCommon::kPersonalFolder : mCoverCommon::kCommonFolder);
    platform::shell::ShellExecute(0, QStringLiteral("open"), folder, QString(), QString(), 1);
}

void frmCoverpages::Ok()
{
    QStringList order;
    QListWidget* list = List();
    // The paths as the files spell them: on this file system letter case names another file.
    for (int i = 0; i < list->count(); ++i)
        order << list->item(i)->data(kPathRole).toString();
    mCoverCommon::SaveCoverpageOrder(order);
    Unload();
}

void frmCoverpages::Close()
{
    Unload();
}
