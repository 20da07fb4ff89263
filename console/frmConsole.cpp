#include "console/frmConsole.h"

#include "console/CTempFiles.h"
#include "console/ConsoleColumns.h"
#include "console/ConsoleResend.h"
#include "console/ConsoleSort.h"
#include "console/ConsoleTexts.h"
#include "console/EngineDates.h"
#include "console/frmConsoleColumns.h"
#include "console/mMsfaxUtils.h"
#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxFaxes.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "main_services/mFaxCommon.h"
#include "outside/msfax/FaxComEx.h"
#include "platform/forms/BarParts.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/KeyedTreeView.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mInterFax.h"
#include "transports/mTelvox.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvox.h"
#include "tray/mForms.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QToolBar>
#include <span>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::ReportListView;

namespace {

// The list's columns by key, for a fill that places each cell by its column's key.
QHash<QString, int> ConsoleColumnsByKey(const ReportListView& list)
{
    QHash<QString, int> columns;
    for (int c = 1; c < list.ColumnCount(); ++c)
        columns.insert(list.ColumnKey(c), c);
    return columns;
}

const QString kApp = QStringLiteral("QvilOffice");
const QString kSection = QStringLiteral("Watchpost");
const QStringList kFolders
    = { QStringLiteral("INBOX"), QStringLiteral("OUTBOX"), QStringLiteral("SENTITEMS") };
// The lists' folders by index: the lists are not in the tree's order.
const QStringList kListFolders
    = { QStringLiteral("INBOX"), QStringLiteral("SENTITEMS"), QStringLiteral("OUTBOX") };
// The item commands: menu item and toolbar key.
const std::pair<const char*, const char*> kItemCommands[]
    = { { "mnuView", "View" }, { "mnuSaveAs", "SaveAs" }, { "mnuMailTo", "MailTo" },
          { "mnuResendRestartFax", "ResendRestart" }, { "mnuDeleteFax", "Delete" },
          { "mnuProperties", "Properties" } };
// Toolbar keys and the menu item whose caption is their tool tip.
const std::pair<const char*, const char*> kToolButtons[] = { { "SendFax", "mnuSendFax" },
    { "Refresh", "mnuRefresh" }, { "View", "mnuView" }, { "SaveAs", "mnuSaveAs" },
    { "MailTo", "mnuMailTo" }, { "ResendRestart", "mnuResendRestartFax" },
    { "Delete", "mnuDeleteFax" }, { "Properties", "mnuProperties" } };

const QStyle::StandardPixmap kStyleIcons[] = { QStyle::SP_FileIcon, QStyle::SP_BrowserReload,
    QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton, QStyle::SP_ArrowForward,
    QStyle::SP_MediaPlay, QStyle::SP_TrashIcon, QStyle::SP_FileDialogInfoView };

QString Setting(const QString& key, const QString& fallback = {})
{
    return mAppSettings::GetSetting(kApp, kSection, key, fallback);
}

void SaveSetting(const QString& key, const QString& value)
{
    mAppSettings::SaveSetting(kApp, kSection, key, value);
}

// Puts a value at a column's index of a row's cell tags or sort values.
void PutAt(QList<QVariant>& values, int column, const QVariant& value)
{
    if (values.size() <= column)
        values.resize(column + 1);
    values[column] = value;
}

std::optional<Variant> Read(const DispatchPtr& object, platform::com::DispId id)
{
    auto value = object->Get(id);
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<QString> ReadText(const DispatchPtr& object, platform::com::DispId id)
{
    auto value = Read(object, id);
    if (!value)
        return std::nullopt;
    auto text = value->ToText();
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<std::int32_t> ReadNumber(const DispatchPtr& object, platform::com::DispId id)
{
    auto value = Read(object, id);
    if (!value)
        return std::nullopt;
    auto n = value->ToInt32();
    return n ? std::optional<std::int32_t>(*n) : std::nullopt;
}

// A member read by name: the fax service's objects.
std::optional<Variant> Member(const DispatchPtr& object, const QString& name,
    std::vector<Variant> args = {},
    platform::com::InvokeKind kind = platform::com::InvokeKind::PropertyGet)
{
    if (!object)
        return std::nullopt;
    auto value = object->InvokeByName(name, kind, args);
    if (!value)
        return std::nullopt;
    return *value;
}

QString SameFile(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

frmConsole& frmConsole::Instance()
{
    static frmConsole* form = new frmConsole; // lives until the program ends
    return *form;
}

frmConsole::frmConsole()
    : Form(QStringLiteral("frmConsole"))
{
}

frmConsole::~frmConsole() = default;

QWidget* frmConsole::CreateWindow()
{
    return new QMainWindow;
}

void frmConsole::Build(QWidget* window)
{
    auto* main = static_cast<QMainWindow*>(window);
    main->setWindowTitle(QStringLiteral("QvilOffice - Fax Messages"));
    main->resize(platform::forms::TwipsRect(0, 0, 7320, 4005).size());

    auto action = [this](QMenu* menu, const char* name, const QString& text) {
        auto* item = new QAction(text, menu);
        item->setObjectName(QLatin1StringView(name));
        menu->addAction(item);
        return item;
    };
    QMenuBar* bar = main->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    connect(action(file, "mnuSendFax", QStringLiteral("Send a fax...")), &QAction::triggered, this,
        &frmConsole::mnuSendFax_Click);
    file->addSeparator();
    connect(action(file, "mnuView", QStringLiteral("View")), &QAction::triggered, this, [this] {
        if (ReportListView* list = GetListView(m_sFolder); list && !list->SelectedKeys().isEmpty())
            ItemOpen(list->SelectedKeys().last(), m_sFolder);
    });
    connect(
        action(file, "mnuSaveAs", QStringLiteral("Save As...")), &QAction::triggered, this, [this] {
            if (ReportListView* list = GetListView(m_sFolder);
                list && !list->SelectedKeys().isEmpty())
                ItemSaveAs(list->SelectedKeys().last(), m_sFolder, true, QString());
        });
    connect(action(file, "mnuMailTo", QStringLiteral("Mail To...")), &QAction::triggered, this,
        &frmConsole::mnuMailTo_Click);
    file->addSeparator();
    connect(action(file, "mnuResendRestartFax", QStringLiteral("Re-Send fax")), &QAction::triggered,
        this, &frmConsole::mnuResendRestartFax_Click);
    connect(action(file, "mnuDeleteFax", QStringLiteral("Delete fax")), &QAction::triggered, this,
        &frmConsole::mnuDeleteFax_Click);
    file->addSeparator();
    connect(action(file, "mnuProperties", QStringLiteral("Properties...")), &QAction::triggered,
        this, &frmConsole::mnuProperties_Click);
    file->addSeparator();
    connect(action(file, "mnuExit", QStringLiteral("Exit")), &QAction::triggered, this,
        [this] { Unload(UnloadMode::UserClose); });
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuViewMenu"));
    QAction* showToolbar = action(view, "mnuShowToolbar", QStringLiteral("Toolbar"));
    showToolbar->setCheckable(true);
    connect(showToolbar, &QAction::triggered, this, [this] { ShowToolbar(!m_toolbarShown); });
    view->addSeparator();
    QAction* refresh = action(view, "mnuRefresh", QStringLiteral("Refresh Folder"));
    refresh->setShortcut(Qt::Key_F5);
    connect(refresh, &QAction::triggered, this, [this] { RefreshFolder(SelectedNodeKey()); });
    view->addSeparator();
    connect(action(view, "mnuConfigColumns", QStringLiteral("Add/Remove Columns...")),
        &QAction::triggered, this, &frmConsole::mnuConfigColumns_Click);
    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    QMenu* interfax = tools->addMenu(QStringLiteral("InterFax accounts"));
    interfax->setObjectName(QStringLiteral("mnuInterfax"));
    connect(action(interfax, "btnInterfaxAccounts", QStringLiteral("Manage...")),
        &QAction::triggered, this, &frmConsole::btnInterfaxAccounts_Click);
    m_accountSeparator = interfax->addSeparator();
    m_accountSeparator->setObjectName(QStringLiteral("mnuSep"));
    m_accountSeparator->setVisible(false);
    m_accountItems.clear();
    for (int i = 1; i <= 10; ++i) {
        QAction* item = new QAction(QStringLiteral("<Account%1>").arg(i), interfax);
        item->setObjectName(QStringLiteral("btnInterfaxAccount(%1)").arg(i));
        item->setCheckable(true);
        item->setVisible(false);
        interfax->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { btnInterfaxAccount_Click(i); });
        m_accountItems.append(item);
    }

    m_toolbar = new QToolBar(main);
    m_toolbar->setObjectName(QStringLiteral("ctlToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(
        QSize(platform::forms::TwipsToPixels(240), platform::forms::TwipsToPixels(240)));
    const std::pair<const char*, const char*> icons[]
        = { { "mail-message-new", "tbSendFax" }, { "view-refresh", "tbRefresh" },
              { "document-open", "tbView" }, { "document-save-as", "tbSaveAs" },
              { "mail-forward", "tbMailTo" }, { "mail-send", "tbResendRestart" },
              { "edit-delete", "tbDelete" }, { "document-properties", "tbProperties" } };
    for (std::size_t i = 0; i < std::size(kToolButtons); ++i) {
        if (i == 2 || i == 6)
            m_toolbar->addSeparator();
        QIcon icon = platform::forms::ThemeIcon(
            QLatin1StringView(icons[i].first), QLatin1StringView(icons[i].second));
        // Without a theme or an installed picture, the style's own pictures.
        if (icon.isNull())
            icon = main->style()->standardIcon(kStyleIcons[i]);
        QAction* button = platform::forms::AddToolButton(
            m_toolbar, QLatin1StringView(kToolButtons[i].first), icon);
        connect(
            button, &QAction::triggered, this, [this, button] { ctlToolbar_ButtonClick(button); });
    }
    main->addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->hide();

    auto* centre = new QWidget(main);
    centre->setObjectName(QStringLiteral("qt_centre"));
    auto* layout = new QHBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(platform::forms::TwipsToPixels(45));
    m_tree = new platform::forms::KeyedTreeView(centre);
    m_tree->setObjectName(QStringLiteral("treFolders"));
    m_tree->setFixedWidth(platform::forms::TwipsToPixels(2055));
    connect(m_tree, &platform::forms::KeyedTreeView::NodeClicked, this,
        [this] { treFolders_NodeClick(); });
    layout->addWidget(m_tree);
    m_lists.clear();
    for (int i = 0; i < 3; ++i) {
        auto* list = new ReportListView(centre);
        list->setObjectName(QStringLiteral("lvItems(%1)").arg(i));
        list->hide();
        list->installEventFilter(this);
        connect(list, &ReportListView::ColumnClicked, this, [this, list](int index) {
            ConsoleSort::SortListView_(
                *list, kListFolders[m_lists.indexOf(list)], list->ColumnKey(index), -1);
        });
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EnableDisableMenu(); });
        connect(list, &QAbstractItemView::doubleClicked, this, [this] {
            if (Control<QAction>(QStringLiteral("mnuView"))->isEnabled())
                Control<QAction>(QStringLiteral("mnuView"))->trigger();
        });
        layout->addWidget(list, 1);
        m_lists.append(list);
    }
    main->setCentralWidget(centre);

    QStatusBar* status = main->statusBar();
    status->setObjectName(QStringLiteral("ctlStatus"));
    status->setSizeGripEnabled(true);
    m_status = platform::forms::AddStatusPanel(status, QStringLiteral("INTERFAX_TIMEOUT"));
    m_tmrInterfaxTimeout = new QTimer(main);
    m_tmrInterfaxTimeout->setObjectName(QStringLiteral("tmrInterfaxTimeout"));
    m_tmrInterfaxTimeout->setInterval(250);
    connect(m_tmrInterfaxTimeout, &QTimer::timeout, this, [this] { tmrInterfaxTimeout_Timer(); });

    const std::pair<const char*, const char*> labels[]
        = { { "lblCaptionFormat", "QvilOffice - Fax Console - %s" },
              { "lblFolders", "Inbox;Outbox;Sent Items" }, { "lblFormatSizeKB", "%d KB" },
              { "lblInterfaxTimeout", "timeout %d seconds" } };
    for (const auto& [name, text] : labels) {
        auto* label = new QLabel(QLatin1StringView(text), centre);
        label->setObjectName(QLatin1StringView(name));
        label->hide();
    }
    window->installEventFilter(this);
    platform::forms::SetMessageHandler(window,
        [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
            const QByteArray&) { OnPrivateMessage(message, wParam, lParam); });
}

void frmConsole::OnLoad()
{
    const QString source = QStringLiteral("frmConsole.Form_Load");
    Lang().LocalizeForm(Window());
    ctlToolbar_Localize();
    // The minimum size in whole pixels of the screen's twips per pixel.
    const int twipsPerPixel = std::max(1, int(std::lround(platform::forms::TwipsPerPixel())));
    Window()->setMinimumSize(3900 / twipsPerPixel, 3000 / twipsPerPixel);
    m_bCanUnload = false;
    m_bFirstActivate = true;
    m_toolbarShown = false;
    m_toolbar->hide();

    for (int i = 0; i < m_lists.size(); ++i) {
        if (auto columns = ConsoleColumns::LoadColumns(kListFolders[i]))
            ConsoleColumns::SetControlColumns(*m_lists[i], *columns);
    }
    m_sFolder.clear();
    QString first = Setting(QStringLiteral("Folder"), QStringLiteral("INBOX"));
    if (!kFolders.contains(first))
        first = QStringLiteral("INBOX");
    const QStringList captions = Control<QLabel>(QStringLiteral("lblFolders"))->text().split(u';');
    const std::pair<const char*, const char*> icons[] = { { "mail-folder-inbox", "received1" },
        { "mail-folder-outbox", "sending1" }, { "mail-folder-sent", "default" } };
    m_tree->clear();
    for (int i = 0; i < kFolders.size(); ++i)
        m_tree->AddNode({}, kFolders[i], captions.value(i),
            platform::forms::ThemeIcon(
                QLatin1StringView(icons[i].first), QLatin1StringView(icons[i].second)));
    m_tree->SelectNode(first);

    if (!mTelvoxUtils::IsTelvoxApi()) {
        // The older model connects to the computer by its name.
        const bool xp = mMain::IsWinXPOrLater();
        auto server = platform::com::CreateObject(
            xp ? QStringLiteral("FAXCOMEX.faxServer") : QStringLiteral("faxserver.faxServer"));
        if (server) {
            std::vector<Variant> args { Variant(xp ? QString() : QSysInfo::machineHostName()) };
            if (auto connected = (*server)->InvokeByName(
                    QStringLiteral("Connect"), platform::com::InvokeKind::Method, args)) {
                m_oFaxServer = *server;
            } else {
                mLogger::LogError(connected.error().code, connected.error().description,
                    source + u".MSFax.Connect");
            }
        }
    }
    m_oTempFiles = std::make_unique<CTempFiles>();
    m_oTempFiles->Init(QStringLiteral("Software\\Korvane\\QvilOffice\\Watchpost\\TempFiles"));
    m_oWebrelay = std::make_unique<CWebrelay>();
    m_oWebrelay->SetLogFilename(mLogger::GetLogFolder() + u"/WatchpostWebrelay.Log"_qs);
    m_oInterfaxAccounts = std::make_unique<CInterfaxAccounts>();
    m_oInterfaxSession.reset();
    m_sAccountKey.clear();
    m_sPendingAccountKey.clear();
    m_tmrInterfaxTimeout->stop();
    RefreshAccountMenu();
    treFolders_NodeClick();
    PlaceFromSettings();
}

void frmConsole::PlaceFromSettings()
{
    QWidget* window = Window();
    const double tpp = platform::forms::TwipsPerPixel();
    auto read = [tpp](const QString& key, int current) {
        bool ok = false;
        const float twips = Setting(key).toFloat(&ok);
        // A value that is no number, negative or beyond any screen keeps the current one.
        if (!ok || !std::isfinite(twips) || std::abs(twips) > 1440.0f * 1000)
            return current;
        return int(std::lround(twips / tpp));
    };
    const QRect now = window->geometry();
    QRect place(read(QStringLiteral(".Left"), now.x()), read(QStringLiteral(".Top"), now.y()),
        read(QStringLiteral(".Width"), now.width()), read(QStringLiteral(".Height"), now.height()));
    place.setSize(place.size().expandedTo(window->minimumSize()));
    // A place off every screen (a screen that is gone) is brought back onto the first one.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(place);
    if (!onScreen && QGuiApplication::primaryScreen()) {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        place.moveTopLeft(available.topLeft());
        place.setSize(place.size().boundedTo(available.size()));
    }
    window->setGeometry(place);
}

bool frmConsole::OnQueryUnload(UnloadMode)
{
    if (m_bCanUnload)
        return true;
    // While the tray runs, closing only hides: lists, selection and settings stay.
    Hide();
    return false;
}

void frmConsole::OnUnload()
{
    ShowInterfaxTimeout(false);
    SaveSetting(QStringLiteral("InterfaxAccount"), m_sAccountKey);
    SaveSettings();
    platform::forms::SetMessageHandler(Window(), {});
    m_oFaxServer.reset();
    if (m_oInterfaxSession) {
        m_oInterfaxSession->NeedPassword = nullptr;
        m_oInterfaxSession->OnReloadInboundFaxes = nullptr;
        m_oInterfaxSession->OnReloadOutboundFaxes = nullptr;
    }
    m_oInterfaxSession.reset();
    m_sAccountKey.clear();
    m_oWebrelay.reset();
    m_oInterfaxAccounts.reset();
    m_oTempFiles.reset(); // removes what is no longer open, lists the rest for the next run
}

void frmConsole::SaveSettings()
{
    SaveSetting(QStringLiteral("Folder"), m_sFolder);
    QWidget* window = Window();
    if (!(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        const double tpp = platform::forms::TwipsPerPixel();
        const QRect place = window->geometry();
        SaveSetting(QStringLiteral(".Width"), QString::number(place.width() * tpp));
        SaveSetting(QStringLiteral(".Height"), QString::number(place.height() * tpp));
        SaveSetting(QStringLiteral(".Left"), QString::number(place.x() * tpp));
        SaveSetting(QStringLiteral(".Top"), QString::number(place.y() * tpp));
    }
    for (int i = 0; i < m_lists.size(); ++i) {
        auto columns = ConsoleColumns::LoadColumns(kListFolders[i]);
        if (!columns)
            continue;
        ConsoleColumns::GetControlColumns(*m_lists[i], *columns);
        ConsoleColumns::SaveColumns(kListFolders[i], *columns);
    }
}

bool frmConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (IsLoaded() && watched == Window() && event->type() == QEvent::Show && m_bFirstActivate) {
        m_bFirstActivate = false;
        ShowToolbar(Setting(QStringLiteral("ShowToolbar"), QStringLiteral("1")).toInt() != 0);
        // The remembered account logs in once the window is up: its reloads may ask for a
        // password over it.
        QTimer::singleShot(0, this, [this] {
            if (!IsLoaded() || !m_oInterfaxAccounts || !m_sAccountKey.isEmpty())
                return;
            const QString key = Setting(QStringLiteral("InterfaxAccount"));
            if (key.isEmpty())
                return;
            if (auto account = m_oInterfaxAccounts->Item(key))
                LoginInterfax(account);
        });
    }
    if (auto* list = qobject_cast<ReportListView*>(watched);
        list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            if (Control<QAction>(QStringLiteral("mnuDeleteFax"))->isEnabled())
                mnuDeleteFax_Click();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Control<QAction>(QStringLiteral("mnuView"))->isEnabled())
                Control<QAction>(QStringLiteral("mnuView"))->trigger();
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void frmConsole::OnPrivateMessage(
    std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case kWmConsoleReloadPhone:
        ReloadPhoneFaxes();
        break;
    case kWmConsoleAccountsChanged:
        OnInterfaxAccountsChanged();
        break;
    case kWmConsoleReloadInterfax:
        ReloadInterfaxFaxes(wParam != 0, lParam != 0);
        break;
    case kWmConsoleLoginInterfax:
        LoginInterfax2(m_sPendingAccountKey);
        m_sPendingAccountKey.clear();
        break;
    default:
        break;
    }
}

QString frmConsole::SelectedNodeKey() const
{
    return m_tree ? m_tree->SelectedKey() : QString();
}

void frmConsole::ShowConsole()
{
    Show(Modality::Modeless);
    QWidget* window = Window();
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void frmConsole::treFolders_NodeClick()
{
    const QString key = SelectedNodeKey();
    if (key.isEmpty()) {
        mLogger::LogError(0, QStringLiteral("SelectedItem is Nothing"),
            QStringLiteral("frmConsole.treFolders_NodeClick"));
    } else if (key != m_sFolder) {
        m_sFolder = key;
        for (int i = 0; i < m_lists.size(); ++i)
            m_lists[i]->setVisible(kListFolders[i] == m_sFolder);
        FillFolder(m_sFolder, false);
        Window()->setWindowTitle(Control<QLabel>(QStringLiteral("lblCaptionFormat"))
                                     ->text()
                                     .replace(u"%s"_qs, m_tree->NodeText(key)));
        if (ReportListView* list = GetListView(m_sFolder))
            list->setFocus();
    }
    EnableDisableMenu();
}

void frmConsole::RefreshFolder(const QString& folder)
{
    if (!kFolders.contains(folder))
        mLogger::LogError(
            0, u"invalid key - "_qs + folder, QStringLiteral("frmConsole.RefreshFolder"));
    if (m_oInterfaxSession) {
        ShowInterfaxTimeout(true);
        if (folder == u"INBOX")
            m_oInterfaxSession->Inbound_ReloadFaxes();
        else if (folder == u"OUTBOX" || folder == u"SENTITEMS")
            m_oInterfaxSession->Outbound_ReloadFaxes();
    }
    FillFolder(folder, false);
}

void frmConsole::RefreshInbox()
{
    if (SelectedNodeKey() == u"INBOX")
        RefreshFolder(QStringLiteral("INBOX"));
}

void frmConsole::RefreshOutbox()
{
    if (SelectedNodeKey() == u"OUTBOX")
        RefreshFolder(QStringLiteral("OUTBOX"));
}

void frmConsole::RefreshSentitems()
{
    if (SelectedNodeKey() == u"SENTITEMS")
        RefreshFolder(QStringLiteral("SENTITEMS"));
}

void frmConsole::ReloadPhoneFaxes()
{
    mLogger::LogInfo(QStringLiteral("frmConsole.ReloadPhoneFaxes"), QStringLiteral("reload"));
    mLogger::LogAssert(SelectedNodeKey() == m_sFolder,
        QStringLiteral("frmConsole.ReloadPhoneFaxes"),
        QStringLiteral("treFolders.SelectedItem.Key = m_sFolder"));
    FillFolder(m_sFolder, false);
}

void frmConsole::ShowLastFaxes(int kind, const QString& faxId, bool manualReceived)
{
    QString folder;
    if (kind == 1 || kind == 2)
        folder = QStringLiteral("INBOX");
    else if (kind == 3)
        folder = QStringLiteral("SENTITEMS");
    else if (kind == 4)
        folder = QStringLiteral("OUTBOX");
    else {
        mLogger::LogError(0, QStringLiteral("Assert failed: nLastFax is invalid (%1)").arg(kind),
            QStringLiteral("frmConsole.ShowLastFaxes"));
        return;
    }
    const QString prefix = manualReceived ? QStringLiteral("TJ")
        : mTelvoxUtils::IsTelvoxApi()     ? QStringLiteral("TV")
                                          : QStringLiteral("MS");
    m_tree->SelectNode(folder);
    treFolders_NodeClick();
    ClearListViewSelection(folder);
    if (ReportListView* list = GetListView(folder))
        list->SelectRow(prefix + faxId);
    EnableDisableMenu();
    if (frmInvisible* tray = mMain::InvisibleForm()) {
        tray->StopTrayAnimation();
        tray->UpdateTrayIcon(QStringLiteral("default"), QString(), QString(), QString(), 0, true);
    }
    if (kind == 1 || kind == 2)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("OnShowReceivedFax"));
}

ReportListView* frmConsole::GetListView(const QString& folder)
{
    const qsizetype index = kListFolders.indexOf(folder);
    Window();
    return index < 0 ? nullptr : m_lists.value(index);
}

QStringList frmConsole::GetListViewSelection(const QString& folder)
{
    ReportListView* list = GetListView(folder);
    return list ? list->SelectedKeys() : QStringList();
}

void frmConsole::SetListViewSelection(const QString& folder, const QStringList& keys)
{
    ReportListView* list = GetListView(folder);
    if (!list)
        return;
    list->ClearRowSelection();
    // A row gone since is passed over: the rows after it are still selected again.
    for (const QString& key : keys)
        list->SelectRow(key);
}

void frmConsole::ClearListViewSelection(const QString& folder)
{
    if (ReportListView* list = GetListView(folder))
        list->ClearRowSelection();
}

void frmConsole::FillFolder(const QString& folder, bool interfaxOnly)
{
    ReportListView* list = GetListView(folder);
    if (!list)
        return;
    const QStringList keys = GetListViewSelection(folder);
    if (!interfaxOnly) {
        const QSignalBlocker quiet(list->selectionModel());
        list->Clear();
        if (!mTelvoxUtils::IsTelvoxApi()) {
            if (m_oFaxServer && mMain::IsWinXPOrLater())
                FillListView_MsFaxesXp_(folder);
            else if (m_oFaxServer)
                FillListView_MsFaxes2k_(folder);
        } else {
            FillListView_Telvox_(folder);
            FillListView_TelvoxJr_(folder);
        }
    }
    {
        const QSignalBlocker quiet(list->selectionModel());
        FillListView_Interfaxes_(folder);
    }
    ConsoleSort::SortListView(*list, folder);
    {
        const QSignalBlocker quiet(list->selectionModel());
        SetListViewSelection(folder, keys);
    }
    list->viewport()->update();
    EnableDisableMenu();
}

QString frmConsole::FormatSizeKB_(std::int64_t bytes)
{
    return ConsoleTexts::FormatSizeKB(
        bytes, Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text());
}

DispatchPtr frmConsole::EngineControl()
{
    tray::frmTelvox& host = tray::frmTelvox::Instance();
    if (!host.IsLoaded())
        host.Load();
    return host.ctl();
}

void frmConsole::FillListView_Telvox_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole::FillListView_Telvox_");
    ReportListView* list = GetListView(folder);
    if (!list || !kFolders.contains(folder)) {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return;
    }
    const DispatchPtr ctl = EngineControl();
    if (!ctl) {
        mLogger::LogError(0, QStringLiteral("the engine control is not available"), source);
        return;
    }
    if (folder == u"OUTBOX")
        (void)ctl->Put(28, Variant(QStringLiteral("LOG=8 or LOG=1 or LOG=2")));
    auto selected = ctl->Put(
        31, Variant(std::int16_t(folder == u"INBOX" ? 4 : (folder == u"SENTITEMS" ? 2 : 5))));
    if (!selected) {
        mLogger::LogError(selected.error().code, selected.error().description, source);
        return;
    }
    auto count = ctl->Get(32);
    auto n = count
        ? count->ToInt32()
        : std::expected<std::int32_t, platform::com::ComError>(std::unexpected(count.error()));
    if (!n) {
        mLogger::LogError(n.error().code, n.error().description, source);
        return;
    }
    const QHash<QString, int> columns = ConsoleColumnsByKey(*list);
    // Read once a fill: looking the label up is a walk over every control of the window.
    const QString sizePattern = Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text();
    const int columnCount = list->ColumnCount();
    const QString ok = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_OK"));
    const QString error = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_ERROR"));
    const QString sending = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_SENDING"));
    const QString pending = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_PENDING"));
    const QString provider = Lang().Item(QStringLiteral("LID_PROVIDER_TELVOX"));

    QList<ReportListView::RowData> rows;
    QSet<QString> seen;
    EngineDates dates;
    rows.reserve(*n);
    for (std::int32_t position = 0; position < *n; ++position) {
        auto idValue = ctl->Get(63, { Variant(position) });
        auto listedId = idValue ? idValue->ToInt32()
                                : std::expected<std::int32_t, platform::com::ComError>(
                                    std::unexpected(idValue.error()));
        if (!listedId) {
            mLogger::LogError(listedId.error().code, listedId.error().description, source);
            break;
        }
        auto faxValue = ctl->Get(48, { Variant(*listedId) });
        const DispatchPtr fax = faxValue ? faxValue->ToObject() : nullptr;
        // A fax that left the engine meanwhile is passed over; the others are still listed.
        if (!fax) {
            mLogger::LogWarning(
                source, QStringLiteral("fax %1 is no longer listed").arg(*listedId));
            continue;
        }
        const auto ownId = ReadNumber(fax, 10);
        if (!ownId)
            continue;
        const QString key = u"TV"_qs + QString::number(*ownId);
        if (seen.contains(key))
            continue; // met twice: listed once
        seen.insert(key);

        ReportListView::RowData row;
        row.key = key;
        row.cells = QStringList(columnCount, QString());
        auto set = [&](const char* column, const QString& text) {
            if (const auto c = columns.constFind(QLatin1StringView(column));
                c != columns.constEnd())
                row.cells[*c] = text;
        };
        auto setDate = [&](const char* column, const QDateTime& when, const QString& text) {
            if (const auto c = columns.constFind(QLatin1StringView(column));
                c != columns.constEnd()) {
                row.cells[*c] = text;
                PutAt(row.sortValues, *c,
                    when.isValid() ? ConsoleTexts::SortableDate(when) : QString());
            }
        };
        const auto text = [&](int id) { return ReadText(fax, id); };
        const auto number = [&](int id) { return ReadNumber(fax, id); };
        const QString remote = text(15).value_or(QString()).trimmed();
        const QString files = text(7).value_or(QString());
        const auto pages = number(12);
        const auto pagesSent = number(13);
        const auto statusIdx = number(26);
        const auto log = number(27);
        const QDateTime sent = dates.Of(text(17).value_or(QString()), text(18).value_or(QString()));
        // The inbox shows no scheduled moment: each date read costs a local-time conversion.
        const QDateTime scheduled = folder == u"INBOX"
            ? QDateTime()
            : dates.Of(text(5).value_or(QString()), text(21).value_or(QString()));
        const auto userData = text(24);
        QDateTime submitted;
        // Only the outgoing folders show it; a fax without the entry is not worth a log line.
        const bool hasSubmission = folder != u"INBOX" && userData
            && userData->contains(u".SubmissionTime="_qs)
            && mMain::ExtactDatePropFromStr(
                *userData, QStringLiteral(".SubmissionTime"), QStringLiteral("\r\n"), submitted);
        const QString sentText = ConsoleTexts::FormatDate(sent, ConsoleTexts::DateStyle::NoSeconds);
        const QString scheduledText
            = ConsoleTexts::FormatDate(scheduled, ConsoleTexts::DateStyle::NoSeconds);
        const QString submittedText = hasSubmission
            ? ConsoleTexts::FormatDate(submitted, ConsoleTexts::DateStyle::General)
            : QString();
        const std::int32_t size = mTelvoxUtils::GetFaxFilesSize(files);
        if (const auto c = columns.constFind(QStringLiteral("Size")); c != columns.constEnd()) {
            row.cells[*c] = ConsoleTexts::FormatSizeKB(size, sizePattern);
            PutAt(row.cellTags, *c, size);
        }
        set("Provider", provider);
        if (folder == u"INBOX") {
            setDate("ReceiveTime", sent, sentText);
            set("Duration", text(6).value_or(QString()));
            set("TSID", remote);
            if (pagesSent)
                set("Pages", QString::number(*pagesSent));
            if (statusIdx)
                set("Status", *statusIdx == 0 ? ok : error);
            set("ExtendedStatus", text(19).value_or(QString()));
        } else {
            setDate("SubmissionTime", hasSubmission ? submitted : QDateTime(), submittedText);
            set("CSID", remote);
            set("RecipientName", text(23).value_or(QString()));
            set("RecipientNumber", text(11).value_or(QString()));
            set("Subject", text(20).value_or(QString()));
            setDate("OriginalScheduledTime", scheduled, scheduledText);
            if (const auto retries = number(16))
                set("Retries", QString::number(*retries));
        }
        if (folder == u"SENTITEMS") {
            setDate("CompletionTime", sent, sentText);
            set("Duration", text(6).value_or(QString()));
            set("TSID", QString());
            set("SenderName", text(8).value_or(QString()));
            if (pagesSent)
                set("Pages", QString::number(*pagesSent));
        }
        if (folder == u"OUTBOX") {
            if (pages)
                set("Pages", QString::number(*pages));
            if (pages && pagesSent)
                set("CurrentPage",
                    QString::number(*pagesSent + 1 < *pages ? *pagesSent + 1 : *pages));
            if (statusIdx)
                set("Status", *statusIdx != 0 ? error : (log && *log == 1 ? sending : pending));
            set("ExtendedStatus", text(19).value_or(QString()));
        }

        // The bag: every property in its order, the user data block last.
        const std::pair<const char*, int> bag[] = { { "Comments", 2 }, { "Company", 3 },
            { "CoverPage", 4 }, { "Date", 5 }, { "Duration", 6 }, { "Files", 7 }, { "From", 8 },
            { "HangupCode", 9 }, { "ID", 10 }, { "Log", 27 }, { "Number", 11 }, { "Pages", 12 },
            { "PagesSent", 13 }, { "Port", 14 }, { "Priority", 28 }, { "Queue", 29 },
            { "RemoteID", 15 }, { "Resolution", 30 }, { "RetryCount", 16 }, { "SentDate", 17 },
            { "SentTime", 18 }, { "Speed", 25 }, { "Status", 19 }, { "StatusIDX", 26 },
            { "Subject", 20 }, { "Time", 21 }, { "ToCompany", 22 }, { "ToName", 23 } };
        for (const auto& [name, id] : bag) {
            auto value = text(id);
            if (!value)
                continue;
            if (id == 15)
                *value = value->trimmed();
            if (id == 7) {
                // Each further file starts a line of its own, the line before ending with a TAB.
                QStringList names = value->split(u'+');
                for (QString& one : names)
                    one.replace(u'\r', u' ').replace(u'\n', u' ');
                row.tag += u"Files="_qs + names.join(u"\t\r\n"_qs) + u"\r\n"_qs;
                continue;
            }
            row.tag += ConsoleTexts::BagEntry(QLatin1StringView(name), *value);
        }
        if (userData)
            row.tag += u"UserData={\r\n"_qs + *userData + u"\r\n}"_qs;
        rows.append(std::move(row));
    }
    list->AddRows(rows);
}

void frmConsole::FillListView_TelvoxJr_(const QString& folder)
{
    if (folder != u"INBOX")
        return;
    ReportListView* list = GetListView(folder);
    if (!list)
        return;
    const QHash<QString, int> columns = ConsoleColumnsByKey(*list);
    // Read once a fill: looking the label up is a walk over every control of the window.
    const QString sizePattern = Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text();
    CManualReceivedFaxes store;
    store.Load();
    const QString ok = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_OK"));
    const QString error = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_ERROR"));
    const QString provider = Lang().Item(QStringLiteral("LID_PROVIDER_TELVOX_JR"));
    QList<ReportListView::RowData> rows;
    for (std::int32_t i = 1; i <= store.Count(); ++i) {
        const auto item = store.Item(i);
        if (!item) {
            mLogger::LogError(item.error().number, item.error().description,
                QStringLiteral("frmConsole::FillListView_TelvoxJr_"));
            break;
        }
        ReportListView::RowData row;
        row.key = u"TJ"_qs + item->ID();
        row.cells = QStringList(list->ColumnCount(), QString());
        auto set = [&](const char* column, const QString& text) {
            if (const auto c = columns.constFind(QLatin1StringView(column));
                c != columns.constEnd())
                row.cells[*c] = text;
        };
        const std::int32_t size = item->Size();
        if (const auto c = columns.constFind(QStringLiteral("ReceiveTime"));
            c != columns.constEnd()) {
            row.cells[*c]
                = ConsoleTexts::FormatDate(item->ReceiveTime(), ConsoleTexts::DateStyle::NoSeconds);
            PutAt(row.sortValues, *c, ConsoleTexts::SortableDate(item->ReceiveTime()));
        }
        set("Duration",
            QStringLiteral("%1:%2")
                .arg(item->Duration() / 60, 2, 10, QLatin1Char('0'))
                .arg(item->Duration() % 60, 2, 10, QLatin1Char('0')));
        set("TSID", item->TSID().trimmed());
        set("Pages", QString::number(item->Pages()));
        set("Status", item->Status() ? ok : error);
        set("ExtendedStatus", item->ErrorDesc());
        if (const auto c = columns.constFind(QStringLiteral("Size")); c != columns.constEnd()) {
            row.cells[*c] = ConsoleTexts::FormatSizeKB(size, sizePattern);
            PutAt(row.cellTags, *c, size);
        }
        set("CSID", item->CSID());
        set("Provider", provider);
        using ConsoleTexts::BagEntry;
        const QLocale locale;
        const QDateTime when = item->ReceiveTime();
        const QString receiveText = when.time() == QTime(0, 0)
            ? locale.toString(when.date(), QLocale::ShortFormat)
            : ConsoleTexts::FormatDate(when, ConsoleTexts::DateStyle::General);
        row.tag = BagEntry(u"CSID"_qs, item->CSID())
            + BagEntry(u"Duration"_qs, QString::number(item->Duration()))
            + BagEntry(u"ErrorDesc"_qs, item->ErrorDesc())
            + BagEntry(u"FileName"_qs, item->FileName()) + BagEntry(u"ID"_qs, item->ID())
            + BagEntry(u"Pages"_qs, QString::number(item->Pages()))
            + BagEntry(u"Port"_qs, QString::number(item->Port()))
            + BagEntry(u"ReceiveTime"_qs, receiveText)
            + BagEntry(u"Resolution"_qs, QString::number(item->Resolution()))
            + BagEntry(u"Size"_qs, QString::number(size))
            + BagEntry(u"Speed"_qs, QString::number(item->Speed()))
            + BagEntry(u"Status"_qs, item->Status() ? u"1"_qs : u"0"_qs)
            + BagEntry(u"TSID"_qs, item->TSID());
        rows.append(std::move(row));
    }
    list->AddRows(rows);
}

void frmConsole::FillListView_MsFaxesXp_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.FillListView_MsFaxesXp_");
    ReportListView* list = GetListView(folder);
    if (!list || !kFolders.contains(folder)) {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return;
    }
    const QHash<QString, int> columns = ConsoleColumnsByKey(*list);
    // Read once a fill: looking the label up is a walk over every control of the window.
    const QString sizePattern = Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text();
    const QString provider = Lang().Item(QStringLiteral("LID_PROVIDER_MSFAX"));

    std::vector<DispatchPtr> items;
    const auto folders = Member(m_oFaxServer, QStringLiteral("Folders"));
    if (!folders) {
        mLogger::LogError(0, QStringLiteral("the fax service's folders cannot be read"), source);
        return;
    }
    if (folder == u"OUTBOX") {
        const auto queue = Member(folders->ToObject(), QStringLiteral("OutgoingQueue"));
        const auto jobs = queue ? Member(queue->ToObject(), QStringLiteral("GetJobs"), {},
                              platform::com::InvokeKind::Method)
                                : std::nullopt;
        const auto count = jobs ? Member(jobs->ToObject(), QStringLiteral("Count")) : std::nullopt;
        if (!count) {
            mLogger::LogError(0, QStringLiteral("the fax service's queue cannot be read"), source);
            return;
        }
        for (std::int32_t i = 1; i <= count->ToInt32().value_or(0); ++i) {
            if (auto job = Member(jobs->ToObject(), QStringLiteral("Item"), { Variant(i) }))
                items.push_back(job->ToObject());
        }
    } else {
        const auto archive = Member(folders->ToObject(),
            folder == u"INBOX" ? QStringLiteral("IncomingArchive")
                               : QStringLiteral("OutgoingArchive"));
        const auto iterator = archive ? Member(archive->ToObject(), QStringLiteral("GetMessages"),
                                  {}, platform::com::InvokeKind::Method)
                                      : std::nullopt;
        if (!iterator) {
            mLogger::LogError(
                0, QStringLiteral("the fax service's archive cannot be read"), source);
            return;
        }
        const DispatchPtr it = iterator->ToObject();
        for (;;) {
            const auto atEof = Member(it, QStringLiteral("AtEOF"));
            if (!atEof || atEof->ToBool().value_or(true))
                break;
            if (auto message = Member(it, QStringLiteral("Message")))
                items.push_back(message->ToObject());
            if (!Member(it, QStringLiteral("MoveNext"), {}, platform::com::InvokeKind::Method)) {
                mLogger::LogError(0, QStringLiteral("MoveNext failed"), source);
                break;
            }
        }
    }

    using Entry = std::pair<const char*, const char*>; // bag name, member ("a.b": of an object)
    static const Entry kInboxBag[] = { { "CallerId", "CallerID" }, { "CSID", "CSID" },
        { "DeviceName", "DeviceName" }, { "Id", "ID" }, { "Pages", "Pages" },
        { "Retries", "Retries" }, { "Size", "Size" }, { "TransmissionStart", "TransmissionStart" },
        { "TransmissionEnd", "TransmissionEnd" }, { "TSID", "TSID" } };
    static const Entry kSentBag[] = { { "CSID", "CSID" }, { "DeviceName", "DeviceName" },
        { "DocumentName", "DocumentName" }, { "Id", "ID" },
        { "OriginalScheduledTime", "OriginalScheduledTime" }, { "Pages", "Pages" },
        { "Priority", "Priority" }, { "RecipientName", "Recipient.Name" },
        { "RecipientNumber", "Recipient.FaxNumber" }, { "Retries", "Retries" },
        { "SenderName", "Sender.Name" }, { "SenderNumber", "Sender.FaxNumber" }, { "Size", "Size" },
        { "Subject", "Subject" }, { "SubmissionId", "SubmissionId" },
        { "SubmissionTime", "SubmissionTime" }, { "TransmissionStart", "TransmissionStart" },
        { "TransmissionEnd", "TransmissionEnd" }, { "TSID", "TSID" } };
    static const Entry kOutboxBag[] = { { "AvailableOperations", "AvailableOperations" },
        { "CSID", "CSID" }, { "CurrentPage", "CurrentPage" }, { "DeviceId", "DeviceId" },
        { "DocumentName", "DocumentName" }, { "ExtendedStatus", "ExtendedStatus" },
        { "ExtendedStatusCode", "ExtendedStatusCode" },
        { "GroupBroadcastReceipts", "GroupBroadcastReceipts" }, { "Id", "ID" },
        { "OriginalScheduledTime", "OriginalScheduledTime" }, { "Pages", "Pages" },
        { "Priority", "Priority" }, { "ReceiptType", "ReceiptType" },
        { "RecipientName", "Recipient.Name" }, { "RecipientFax", "Recipient.FaxNumber" },
        { "Retries", "Retries" }, { "ScheduledTime", "ScheduledTime" },
        { "SenderName", "Sender.Name" }, { "SenderFax", "Sender.FaxNumber" }, { "Size", "Size" },
        { "Status", "Status" }, { "Subject", "Subject" }, { "SubmissionId", "SubmissionId" },
        { "SubmissionTime", "SubmissionTime" }, { "TransmissionEnd", "TransmissionEnd" },
        { "TransmissionStart", "TransmissionStart" }, { "TSID", "TSID" } };
    // Cells: column key, member, kind (t text, d date, n number, s size, S status, X ex status).
    struct Cell {
        const char* column;
        const char* member;
        char kind;
    };
    static const Cell kInboxCells[] = { { "ReceiveTime", "TransmissionEnd", 'd' },
        { "TSID", "TSID", 't' }, { "CallerId", "CallerID", 't' }, { "Pages", "Pages", 'n' },
        { "Size", "Size", 's' }, { "CSID", "CSID", 't' } };
    static const Cell kSentCells[] = { { "CompletionTime", "TransmissionEnd", 'd' },
        { "RecipientName", "Recipient.Name", 't' },
        { "RecipientNumber", "Recipient.FaxNumber", 't' }, { "Subject", "Subject", 't' },
        { "Pages", "Pages", 'n' }, { "Size", "Size", 's' }, { "CSID", "CSID", 't' },
        { "TSID", "TSID", 't' }, { "OriginalScheduledTime", "OriginalScheduledTime", 'd' },
        { "Retries", "Retries", 'n' }, { "SubmissionTime", "SubmissionTime", 'd' },
        { "SenderName", "Sender.Name", 't' }, { "SenderNumber", "Sender.FaxNumber", 't' } };
    static const Cell kOutboxCells[] = { { "SubmissionTime", "SubmissionTime", 'd' },
        { "RecipientName", "Recipient.Name", 't' },
        { "RecipientNumber", "Recipient.FaxNumber", 't' }, { "Subject", "Subject", 't' },
        { "Status", "Status", 'S' }, { "ExtendedStatus", "ExtendedStatusCode", 'X' },
        { "CurrentPage", "CurrentPage", 'n' }, { "Pages", "Pages", 'n' }, { "CSID", "CSID", 't' },
        { "TSID", "TSID", 't' }, { "OriginalScheduledTime", "OriginalScheduledTime", 'd' },
        { "Size", "Size", 's' }, { "Retries", "Retries", 'n' } };
    const std::span<const Entry> bag = folder == u"INBOX" ? std::span<const Entry>(kInboxBag)
        : folder == u"SENTITEMS"                          ? std::span<const Entry>(kSentBag)
                                                          : std::span<const Entry>(kOutboxBag);
    const std::span<const Cell> cells = folder == u"INBOX" ? std::span<const Cell>(kInboxCells)
        : folder == u"SENTITEMS"                           ? std::span<const Cell>(kSentCells)
                                                           : std::span<const Cell>(kOutboxCells);

    QList<ReportListView::RowData> rows;
    QSet<QString> seen;
    for (const DispatchPtr& item : items) {
        auto value = [&item](const QString& member) -> std::optional<Variant> {
            const qsizetype dot = member.indexOf(u'.');
            if (dot < 0)
                return Member(item, member);
            const auto owner = Member(item, member.left(dot));
            return owner ? Member(owner->ToObject(), member.mid(dot + 1)) : std::nullopt;
        };
        auto text = [&value](const QString& member) -> std::optional<QString> {
            const auto v = value(member);
            if (!v)
                return std::nullopt;
            if (const auto* when = std::get_if<QDateTime>(&v->Raw()))
                return ConsoleTexts::FormatDate(*when, ConsoleTexts::DateStyle::General);
            const auto t = v->ToText();
            return t ? std::optional<QString>(*t) : std::nullopt;
        };
        const QString id = text(QStringLiteral("ID")).value_or(QString());
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        ReportListView::RowData row;
        row.key = u"MS"_qs + id;
        row.cells = QStringList(list->ColumnCount(), QString());
        for (const Cell& cell : cells) {
            const auto c = columns.constFind(QLatin1StringView(cell.column));
            if (c == columns.constEnd())
                continue;
            const auto v = value(QLatin1StringView(cell.member));
            if (!v)
                continue;
            switch (cell.kind) {
            case 'd': {
                const auto* when = std::get_if<QDateTime>(&v->Raw());
                const QDateTime date = when ? *when : QDateTime();
                row.cells[*c] = ConsoleTexts::FormatDate(date, ConsoleTexts::DateStyle::General);
                PutAt(row.sortValues, *c,
                    date.isValid() ? ConsoleTexts::SortableDate(date) : QString());
                break;
            }
            case 's': {
                const std::int64_t bytes = v->ToInt32().value_or(0);
                row.cells[*c] = ConsoleTexts::FormatSizeKB(bytes, sizePattern);
                PutAt(row.cellTags, *c, qint64(bytes));
                break;
            }
            case 'S':
                row.cells[*c] = ConsoleTexts::MsFaxXpStatusText(v->ToInt32().value_or(0));
                break;
            case 'X':
                row.cells[*c] = ConsoleTexts::MsFaxXpStatusExText(v->ToInt32().value_or(0));
                break;
            default:
                row.cells[*c] = v->ToText().value_or(QString());
                break;
            }
        }
        if (const auto c = columns.constFind(QStringLiteral("Provider")); c != columns.constEnd())
            row.cells[*c] = provider;
        for (const Entry& entry : bag) {
            if (const auto v = text(QLatin1StringView(entry.second)))
                row.tag += ConsoleTexts::BagEntry(QLatin1StringView(entry.first), *v);
        }
        rows.append(std::move(row));
    }
    list->AddRows(rows);
}

void frmConsole::EnableDisableMenu()
{
    const QString source = QStringLiteral("frmConsole.EnableDisableMenu");
    int selected = 0;
    int interfax = 0;
    int phone = 0;
    int manual = 0;
    QString key;
    QString tag;
    if (ReportListView* list = m_sFolder.isEmpty() ? nullptr : GetListView(m_sFolder)) {
        const QItemSelectionModel* selection = list->selectionModel();
        for (int row = 0; row < list->RowCount(); ++row) {
            if (!selection->isRowSelected(row, QModelIndex()))
                continue;
            ++selected;
            key = list->RowKey(row);
            tag = list->RowTag(row);
            if (key.startsWith(u"IF"))
                ++interfax;
            else if (key.startsWith(u"TV") || key.startsWith(u"MS"))
                ++phone;
            else if (key.startsWith(u"TJ"))
                ++manual;
            else
                mLogger::LogError(0, QStringLiteral("Assert failed: 3652"), source);
        }
    }
    const bool oneRow = selected == 1;
    const bool beforeXp = !mMain::IsWinXPOrLater();
    const bool viewable = oneRow && !(beforeXp && m_sFolder == u"OUTBOX" && key.startsWith(u"MS"));
    bool resend = false;
    if (oneRow) {
        if (key.startsWith(u"IF"))
            resend = m_sFolder == u"OUTBOX" || m_sFolder == u"SENTITEMS";
        else if (key.startsWith(u"TV") || key.startsWith(u"MS"))
            resend = m_sFolder == u"SENTITEMS";
    }
    bool restart = false;
    if (oneRow && m_sFolder == u"OUTBOX") {
        auto flag = [&](const QString& entry) -> std::optional<std::int32_t> {
            const auto value = ConsoleTexts::BagValue(tag, entry);
            if (!value) {
                mLogger::LogError(0, QStringLiteral("bag lvitem tag"), source);
                return std::nullopt;
            }
            bool ok = false;
            const std::int32_t n = value->toInt(&ok);
            if (!ok) {
                mLogger::LogError(0, QStringLiteral("bag propvalue in lvitem tag"), source);
                return std::nullopt;
            }
            return n;
        };
        if (key.startsWith(u"MS")) {
            if (beforeXp)
                restart = true;
            else if (const auto operations = flag(QStringLiteral("AvailableOperations")))
                restart = (*operations & 8) != 0;
        } else if (key.startsWith(u"TV")) {
            if (const auto log = flag(QStringLiteral("Log")))
                restart = *log == 3;
        }
    }
    const bool states[]
        = { oneRow && viewable, oneRow && viewable, oneRow && viewable && mMain::IsOutlookAbove8(),
              resend || restart, (phone > 0 || manual > 0) && interfax == 0, oneRow };
    for (std::size_t i = 0; i < std::size(kItemCommands); ++i) {
        if (auto* item = Control<QAction>(QLatin1StringView(kItemCommands[i].first)))
            item->setEnabled(states[i]);
        ctlToolbar_EnableButton(QLatin1StringView(kItemCommands[i].second), states[i]);
    }
}

void frmConsole::ctlToolbar_EnableButton(const QString& key, bool enabled)
{
    QAction* button = platform::forms::ToolButton(m_toolbar, key);
    if (!button) {
        mLogger::LogError(0, u"invalid button key="_qs + key,
            QStringLiteral("frmConsole.ctlToolbar_EnableButton"));
        return;
    }
    button->setEnabled(enabled);
}

void frmConsole::ctlToolbar_Localize()
{
    for (QAction* button : m_toolbar->actions()) {
        if (button->isSeparator())
            continue;
        const QString key = platform::forms::ToolButtonKey(button);
        bool known = false;
        for (const auto& [buttonKey, menu] : kToolButtons) {
            if (key == QLatin1StringView(buttonKey)) {
                known = true;
                const QString caption = Control<QAction>(QLatin1StringView(menu))->text();
                button->setToolTip(QString(caption).remove(u'&'));
                button->setText(QString(caption).remove(u'&'));
            }
        }
        if (!known)
            mLogger::LogError(0, u"invalid button key="_qs + key,
                QStringLiteral("frmConsole.ctlToolbar_Localize"));
    }
}

void frmConsole::ctlToolbar_ButtonClick(QAction* button)
{
    const QString key = platform::forms::ToolButtonKey(button);
    for (const auto& [buttonKey, menu] : kToolButtons) {
        if (key == QLatin1StringView(buttonKey)) {
            // Exactly what the menu item runs.
            Control<QAction>(QLatin1StringView(menu))->trigger();
            return;
        }
    }
    mLogger::LogError(
        0, u"invalid button key="_qs + key, QStringLiteral("frmConsole.ctlToolbar_ButtonClick"));
}

void frmConsole::ShowToolbar(bool show)
{
    Control<QAction>(QStringLiteral("mnuShowToolbar"))->setChecked(show);
    if (m_toolbarShown == show)
        return;
    m_toolbarShown = show;
    // The window docks the toolbar above the tree and lists, which move down by its height.
    m_toolbar->setVisible(show);
    SaveSetting(QStringLiteral("ShowToolbar"), show ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmConsole::mnuSendFax_Click()
{
    const QString source = QStringLiteral("frmConsole.mnuSendFax_Click");
    auto init = platform::com::CreateObject(QStringLiteral("QvilOffice.Init"));
    if (!init) {
        mLogger::LogError(init.error().code, init.error().description, source);
        return;
    }
    // Three 1-based lists whose only element 0 is empty: no names, numbers or files.
    const platform::com::VariantArray empty { Variant(QString()) };
    std::vector<Variant> args { Variant(empty), Variant(empty), Variant(empty) };
    if (auto shown = (*init)->InvokeByName(
            QStringLiteral("ShowFaxNew"), platform::com::InvokeKind::Method, args);
        !shown)
        mLogger::LogError(shown.error().code, shown.error().description, source);
}

void frmConsole::mnuProperties_Click()
{
    ReportListView* list = GetListView(m_sFolder);
    if (!list)
        return;
    const QStringList keys = list->SelectedKeys();
    if (keys.isEmpty())
        return;
    platform::forms::MessageBoxRequest request;
    request.prompt = list->RowTag(list->FindRow(keys.last()));
    request.style = platform::forms::kMbOk;
    request.title = QStringLiteral("QvilOffice");
    request.owner = HWnd();
    platform::forms::Dialogs().MessageBox(request);
}

void frmConsole::mnuConfigColumns_Click()
{
    const QString source = QStringLiteral("frmConsole.mnuConfigColumns_Click");
    const QString folder = SelectedNodeKey();
    ReportListView* list = GetListView(folder);
    auto columns = list ? ConsoleColumns::LoadColumns(folder) : std::nullopt;
    if (!columns) {
        mLogger::LogError(5, QStringLiteral("no column set for the folder"), source);
        return;
    }
    ConsoleColumns::GetControlColumns(*list, *columns);
    // "Icon" is always first and never offered: out of the set while the chooser runs.
    CConsoleColumn icon = columns->takeFirst();
    for (CConsoleColumn& column : *columns) {
        if (column.nPosition > icon.nPosition)
            --column.nPosition;
    }
    bool accepted = false;
    {
        frmConsoleColumns chooser;
        chooser.Load();
        chooser.Init(*columns);
        chooser.Show(Modality::Modal, HWnd());
        accepted = chooser.m_bOK;
        chooser.Unload();
    }
    if (!accepted)
        return;
    icon.bVisible = true;
    icon.nPosition = 1;
    icon.nWidth = 0;
    for (CConsoleColumn& column : *columns)
        ++column.nPosition;
    columns->prepend(icon);
    ConsoleColumns::SetControlColumns(*list, *columns);
    ConsoleColumns::SaveColumns(folder, *columns);
    FillFolder(folder, false);
}

void frmConsole::mnuDeleteFax_Click()
{
    ReportListView* list = GetListView(m_sFolder);
    if (!list)
        return;
    const QString folder = m_sFolder;
    // From the last row to the first; fax service rows go after the same one question.
    QStringList keys;
    const QStringList selected = list->SelectedKeys();
    for (auto key = selected.crbegin(); key != selected.crend(); ++key) {
        if (key->startsWith(u"TJ") || key->startsWith(u"TV") || key->startsWith(u"MS"))
            keys << *key;
    }
    if (keys.isEmpty())
        return;
    bool confirm = false;
    bool fromDisk = false;
    mForms::AskDeleteItems(int(keys.size()), confirm, fromDisk);
    if (!confirm)
        return;
    for (const QString& key : keys) {
        if (key.startsWith(u"TV"))
            DeleteFax_Telvox(folder, key, fromDisk);
        else if (key.startsWith(u"TJ"))
            DeleteFax_TelvoxJr(folder, key, fromDisk);
        else if (mMain::IsWinXPOrLater())
            DeleteFax_MsfaxXP(folder, key);
        else
            DeleteFax_Msfax2K(folder, key);
    }
    // The rows that were not deleted keep their selection; no other row becomes selected.
    {
        const QSignalBlocker quiet(list->selectionModel());
        QStringList left;
        for (const QString& key : selected) {
            if (list->FindRow(key) >= 0)
                left << key;
        }
        SetListViewSelection(folder, left);
    }
    EnableDisableMenu();
}

QStringList frmConsole::EngineFilesInUse(const DispatchPtr& ctl, std::int32_t exceptId)
{
    QStringList files;
    for (const std::int16_t log : { 1, 2, 3, 4, 8 }) {
        if (!ctl->Put(31, Variant(log)))
            continue;
        const auto count = ctl->Get(32);
        const std::int32_t n = count ? count->ToInt32().value_or(0) : 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto id = ctl->Get(63, { Variant(i) });
            const std::int32_t faxId = id ? id->ToInt32().value_or(0) : 0;
            if (faxId == exceptId)
                continue;
            const auto fax = ctl->Get(48, { Variant(faxId) });
            const DispatchPtr object = fax ? fax->ToObject() : nullptr;
            if (!object)
                continue;
            for (const QString& file : ReadText(object, 7).value_or(QString()).split(u'+'))
                if (!file.trimmed().isEmpty())
                    files << SameFile(file.trimmed());
            if (const auto cover = ReadText(object, 4); cover && !cover->isEmpty())
                files << SameFile(*cover);
        }
    }
    return files;
}

void frmConsole::DeleteFax_Telvox(const QString& folder, const QString& key, bool fromDisk)
{
    const QString source = QStringLiteral("frmConsole.DeleteFax_Telvox");
    bool ok = false;
    const std::int32_t id = key.mid(2).toInt(&ok);
    const DispatchPtr ctl = EngineControl();
    if (!ok || !ctl) {
        mLogger::LogError(13, u"cannot delete "_qs + key, source);
        return;
    }
    const auto faxValue = ctl->Get(48, { Variant(id) });
    const DispatchPtr fax = faxValue ? faxValue->ToObject() : nullptr;
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        return;
    }
    const auto log = ReadNumber(fax, 27);
    QStringList ownFiles;
    if (fromDisk) {
        for (const QString& file : ReadText(fax, 7).value_or(QString()).split(u'+'))
            if (!file.trimmed().isEmpty())
                ownFiles << file.trimmed();
    }
    const QStringList inUse = fromDisk ? EngineFilesInUse(ctl, id) : QStringList();
    if (!log || !ctl->Put(31, Variant(std::int16_t(*log)))) {
        mLogger::LogError(
            0, QStringLiteral("the list of fax %1 cannot be selected").arg(id), source);
        return;
    }
    // One snapshot for the search and the delete: the fax found is the fax that goes.
    const auto count = ctl->Get(32);
    const std::int32_t n = count ? count->ToInt32().value_or(0) : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto listed = ctl->Get(63, { Variant(i) });
        if (!listed || listed->ToInt32().value_or(-1) != id)
            continue;
        if (auto deleted = ctl->Call(45, { Variant(i) }); !deleted) {
            mLogger::LogError(deleted.error().code, deleted.error().description, source, key);
            return;
        }
        if (ReportListView* list = GetListView(folder))
            list->RemoveRow(key);
        break;
    }
    // Files go only from the engine's own folders, and only when no other fax names them
    // (a broadcast's members share their document).
    const QStringList folders
        = { SameFile(mTelvox::GetReceivePath()), SameFile(mTelvox::GetOutboxFolder()) };
    for (const QString& file : ownFiles) {
        const QString path = SameFile(file);
        const QString parent = SameFile(QFileInfo(path).absolutePath());
        if (folders.contains(parent) && !inUse.contains(path) && QFileInfo::exists(path))
            QFile::remove(path);
    }
}

void frmConsole::DeleteFax_TelvoxJr(const QString& folder, const QString& key, bool fromDisk)
{
    const QString id = key.mid(2);
    CManualReceivedFaxes store;
    store.Load();
    const auto item = store.ItemByID(id);
    if (item) {
        // The store re-reads and replaces its file under its lock: no separate save.
        if (auto removed = store.RemoveByID(id); !removed)
            mLogger::LogError(removed.error().number, removed.error().description,
                QStringLiteral("frmConsole.DeleteFax_TelvoxJr"), key);
        else if (fromDisk && !item->FileName().isEmpty())
            QFile::remove(item->FileName());
    }
    // An id gone already still removes the row.
    if (ReportListView* list = GetListView(folder))
        list->RemoveRow(key);
}

void frmConsole::DeleteFax_MsfaxXP(const QString& folder, const QString& key)
{
    const QString source = QStringLiteral("frmConsole.DeleteFax_MsfaxXP");
    const QString id = key.mid(2);
    const auto folders = Member(m_oFaxServer, QStringLiteral("Folders"));
    if (!folders) {
        mLogger::LogError(0, QStringLiteral("the fax service cannot be reached"), source, key);
        return;
    }
    bool done = false;
    if (folder == u"OUTBOX") {
        const auto queue = Member(folders->ToObject(), QStringLiteral("OutgoingQueue"));
        const auto job = queue ? Member(queue->ToObject(), QStringLiteral("GetJob"),
                             { Variant(id) }, platform::com::InvokeKind::Method)
                               : std::nullopt;
        done = job
            && Member(
                job->ToObject(), QStringLiteral("Cancel"), {}, platform::com::InvokeKind::Method);
    } else {
        const auto archive = Member(folders->ToObject(),
            folder == u"INBOX" ? QStringLiteral("IncomingArchive")
                               : QStringLiteral("OutgoingArchive"));
        const auto message = archive ? Member(archive->ToObject(), QStringLiteral("GetMessage"),
                                 { Variant(id) }, platform::com::InvokeKind::Method)
                                     : std::nullopt;
        done = message
            && Member(message->ToObject(), QStringLiteral("Delete"), {},
                platform::com::InvokeKind::Method);
    }
    if (!done) {
        mLogger::LogError(0, QStringLiteral("the fax service did not delete the fax"), source, key);
        return;
    }
    if (ReportListView* list = GetListView(folder))
        list->RemoveRow(key);
}

namespace {

// Whole seconds as minutes:seconds, minutes not bounded to an hour.
QString InterfaxDuration(std::int32_t seconds)
{
    seconds = std::max(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString InterfaxStatusText(std::int32_t status)
{
    return Lang().Item(status < 0 ? QStringLiteral("LID_INTERFAX_STATUS_PENDING")
            : status == 0         ? QStringLiteral("LID_INTERFAX_STATUS_OK")
                                  : QStringLiteral("LID_INTERFAX_STATUS_ERROR"));
}

QString InterfaxGeneralDate(const QDateTime& when)
{
    return ConsoleTexts::FormatDate(when, ConsoleTexts::DateStyle::General);
}

// A bag entry written as it stands: the service's texts are the user's own.
QString RawEntry(const char* name, const QString& value)
{
    return QLatin1StringView(name) + u'=' + value + u"\r\n"_qs;
}

} // namespace

QString frmConsole::ActiveInterfaxUsername() const
{
    return m_oInterfaxSession ? m_oInterfaxSession->Username() : QString();
}

void frmConsole::FillListView_Interfaxes_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole::FillListView_Interfaxes_");
    if (!m_oInterfaxSession)
        return;
    ReportListView* list = GetListView(folder);
    if (!list || !kFolders.contains(folder)) {
        mLogger::LogError(list ? 13 : 0, u"Invalid key("_qs + folder + u')', source);
        return;
    }
    const QHash<QString, int> columns = ConsoleColumnsByKey(*list);
    const QString sizePattern = Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text();
    const QString provider = Lang().Item(QStringLiteral("LID_PROVIDER_INTERFAX"));
    const QLocale locale;
    QSet<QString> keys;
    auto rowOf = [&](const QString& key) {
        int row = list->FindRow(key);
        if (row < 0)
            row = list->AddRow(key);
        return row;
    };
    auto setter = [&](int row) {
        return [&, row](const char* column, const QString& text) {
            if (const auto c = columns.constFind(QLatin1StringView(column));
                c != columns.constEnd())
                list->SetCell(row, *c, text);
        };
    };
    auto setDate = [&](int row, const char* column, const QDateTime& when,
                       ConsoleTexts::DateStyle style) {
        if (const auto c = columns.constFind(QLatin1StringView(column)); c != columns.constEnd()) {
            list->SetCell(row, *c, ConsoleTexts::FormatDate(when, style));
            list->SetCellSortValue(
                row, *c, when.isValid() ? ConsoleTexts::SortableDate(when) : QString());
        }
    };
    using Style = ConsoleTexts::DateStyle;
    if (folder == u"INBOX") {
        for (const auto& fax : m_oInterfaxSession->Inbound_Faxes()) {
            QString comments;
            const QString description = fax->MessageStatus2Str(comments);
            const QString key = u"IF"_qs + fax->Key();
            keys.insert(key);
            const int row = rowOf(key);
            if (row < 0) {
                mLogger::LogError(0, u"the row cannot be added: "_qs + key, source);
                return;
            }
            const auto set = setter(row);
            setDate(row, "ReceiveTime", fax->ReceiveTime, Style::NoSeconds);
            set("Duration", InterfaxDuration(fax->MessageRecordingDuration));
            set("TSID", fax->RemoteCSID);
            set("CallerId", fax->CallerID);
            set("Pages", QString::number(fax->Pages));
            set("Status", InterfaxStatusText(fax->MessageStatus));
            set("ExtendedStatus", description);
            if (const auto c = columns.constFind(QStringLiteral("Size")); c != columns.constEnd()) {
                list->SetCell(row, *c, ConsoleTexts::FormatSizeKB(fax->MessageSize, sizePattern));
                list->SetCellTag(row, *c, fax->MessageSize);
            }
            set("Provider", provider);
            list->SetRowTag(row,
                RawEntry("MessageID", QString::number(fax->MessageID))
                    + RawEntry("PhoneNumber", fax->PhoneNumber)
                    + RawEntry("RemoteCSID", fax->RemoteCSID)
                    + RawEntry("MessageStatus", QString::number(fax->MessageStatus))
                    + RawEntry("MessageStatus.Description", description)
                    + RawEntry("MessageStatus.Comments", comments)
                    + RawEntry("Pages", QString::number(fax->Pages))
                    + RawEntry("MessageSize", QString::number(fax->MessageSize))
                    + RawEntry("MessageType", QString::number(fax->MessageType))
                    + RawEntry("ReceiveTime", InterfaxGeneralDate(fax->ReceiveTime))
                    + RawEntry("CallerID", fax->CallerID)
                    + RawEntry("MessageRecordingDuration",
                        QString::number(fax->MessageRecordingDuration)));
        }
    } else {
        const bool outbox = folder == u"OUTBOX";
        for (const auto& fax : m_oInterfaxSession->Outbound_Faxes()) {
            if ((fax->Status != 0) != outbox)
                continue;
            QString comments;
            const QString description = fax->Status2Str(comments);
            const QString key = u"IF"_qs + fax->Key();
            keys.insert(key);
            const int row = rowOf(key);
            if (row < 0) {
                mLogger::LogError(0, u"the row cannot be added: "_qs + key, source);
                return;
            }
            const auto set = setter(row);
            const double cost = fax->Units * fax->CostPerUnit;
            if (!outbox) {
                setDate(row, "CompletionTime", fax->CompletionTime, Style::NoSeconds);
                set("Duration", InterfaxDuration(fax->Duration));
                set("Pages", QString::number(fax->PagesSent));
                set("Cost", locale.toString(cost, 'f', 4));
            } else {
                set("Pages", QString::number(fax->PagesSubmitted));
                set("CurrentPage",
                    QString::number(fax->PagesSent + 1 < fax->PagesSubmitted
                            ? fax->PagesSent + 1
                            : fax->PagesSubmitted));
                set("Status", InterfaxStatusText(fax->Status));
                set("ExtendedStatus", description);
                set("Cost", cost == 0 ? QString() : locale.toString(cost, 'f', 4));
            }
            setDate(row, "SubmissionTime", fax->SubmitTime, Style::General);
            setDate(row, "OriginalScheduledTime", fax->PostponeTime, Style::NoSeconds);
            set("RecipientName", fax->Contact);
            set("RecipientNumber", fax->DestinationFax);
            set("Subject", fax->Subject);
            set("TSID", fax->SenderCSID);
            set("CSID", fax->RemoteCSID);
            set("Provider", provider);
            QString tag = RawEntry("ParentTransactionID", QString::number(fax->ParentTransactionID))
                + RawEntry("TransactionID", QString::number(fax->TransactionID))
                + RawEntry("SubmitTime", InterfaxGeneralDate(fax->SubmitTime))
                + RawEntry("PostponeTime", InterfaxGeneralDate(fax->PostponeTime))
                + RawEntry("CompletionTime", InterfaxGeneralDate(fax->CompletionTime))
                + RawEntry("UserID", fax->UserID) + RawEntry("Contact", fax->Contact)
                + RawEntry("JobID", fax->JobID) + RawEntry("DestinationFax", fax->DestinationFax)
                + RawEntry("ReplyEmail", fax->ReplyEmail) + RawEntry("RemoteCSID", fax->RemoteCSID)
                + RawEntry("PagesSent", QString::number(fax->PagesSent))
                + RawEntry("Status", QString::number(fax->Status));
            if (outbox)
                tag += RawEntry("Status.Description", description)
                    + RawEntry("Status.Comments", comments);
            tag += RawEntry("Duration", QString::number(fax->Duration))
                + RawEntry("Subject", fax->Subject)
                + RawEntry("PagesSubmitted", QString::number(fax->PagesSubmitted))
                + RawEntry("SenderCSID", fax->SenderCSID)
                + RawEntry("Priority", QString::number(fax->Priority))
                + RawEntry("Units", locale.toString(fax->Units))
                + RawEntry("CostPerUnit", locale.toString(fax->CostPerUnit))
                + RawEntry("PageSize", fax->PageSize)
                + RawEntry("PageOrientation", fax->PageOrientation)
                + RawEntry("PageResolution", fax->PageResolution)
                + RawEntry("RenderingQuality", fax->RenderingQuality)
                + RawEntry("PageHeader", fax->PageHeader)
                + RawEntry("RetriesToPerform", QString::number(fax->RetriesToPerform))
                + RawEntry("TrialsPerformed", QString::number(fax->TrialsPerformed));
            list->SetRowTag(row, tag);
        }
    }
    // A fax that left the folder (a pending fax sent meanwhile) loses its row here: kept, it
    // would invite a second send of a fax already sent.
    for (int row = list->RowCount() - 1; row >= 0; --row) {
        const QString key = list->RowKey(row);
        if (key.startsWith(u"IF") && !keys.contains(key))
            list->RemoveRow(key);
    }
    EnableDisableMenu();
}

void frmConsole::RefreshAccountMenu()
{
    for (QAction* item : m_accountItems) {
        item->setVisible(false);
        item->setChecked(false);
        item->setData(QString());
    }
    m_accountSeparator->setVisible(false);
    if (!m_oInterfaxAccounts)
        return;
    const int n = std::min<int>(int(m_accountItems.size()), m_oInterfaxAccounts->Count());
    bool ticked = false;
    for (int i = 1; i <= n; ++i) {
        auto account = m_oInterfaxAccounts->Item(i);
        // With more accounts than items the active one takes the last item.
        if (i == n && !ticked && !m_sAccountKey.isEmpty()) {
            if (auto active = m_oInterfaxAccounts->Item(m_sAccountKey))
                account = active;
        }
        if (!account)
            continue;
        QAction* item = m_accountItems[i - 1];
        item->setText(account->Username());
        item->setData(account->Key());
        item->setVisible(true);
        const bool active = !m_sAccountKey.isEmpty() && m_sAccountKey == account->Key();
        item->setChecked(active);
        ticked = ticked || active;
    }
    m_accountSeparator->setVisible(n >= 1);
}

void frmConsole::btnInterfaxAccounts_Click()
{
    // The main program opens its options on the accounts page; a failure to start is logged.
    mForms::StartInstalled(
        QStringLiteral("QvilWzrd"), { QStringLiteral("config;InterfaxAccounts;") });
}

void frmConsole::btnInterfaxAccount_Click(int index)
{
    const QString source = QStringLiteral("frmConsole.btnInterfaxAccount_Click");
    QAction* item = m_accountItems.value(index - 1);
    if (!item || !m_oInterfaxAccounts)
        return;
    const QString key = item->data().toString();
    mLogger::LogAssert(!key.isEmpty(), source, QStringLiteral("Len(sKey) <> 0"));
    const auto account = m_oInterfaxAccounts->Item(key);
    if (!account) {
        RefreshAccountMenu();
        return;
    }
    // The menu ticks an item on its own: the active account is the one remembered.
    if (m_sAccountKey == key) {
        LogoutInterfax();
        return;
    }
    LogoutInterfax();
    LoginInterfax(account);
}

void frmConsole::LoginInterfax2(const QString& accountKey)
{
    if (accountKey == m_sAccountKey || !m_oInterfaxAccounts)
        return;
    const auto account = m_oInterfaxAccounts->Item(accountKey);
    if (!account)
        return;
    if (!m_sAccountKey.isEmpty())
        LogoutInterfax();
    LoginInterfax(account);
}

void frmConsole::LoginInterfax(const std::shared_ptr<CInterfaxAccount>& account)
{
    const QString source = QStringLiteral("frmConsole.LoginInterfax");
    mLogger::LogAssert(m_sAccountKey.isEmpty(), source, QStringLiteral("m_sAccountKey = 0"));
    if (!account || !m_oWebrelay)
        return;
    auto session = m_oWebrelay->FindSession(account->Username());
    if (!session) {
        session
            = m_oWebrelay->NewSession(account->Username(), account->Password(), account->Https());
        if (!session) {
            mLogger::LogWarning(
                source, u"cannot reach the internet fax service: "_qs + CWebrelay::LastFault());
            return;
        }
    } else {
        session->SetPassword(account->Password());
    }
    m_oInterfaxSession = session;
    session->NeedPassword = [this] { m_oInterfaxSession_NeedPassword(); };
    session->OnReloadInboundFaxes = [this](bool ok, std::int32_t n, bool last) {
        m_oInterfaxSession_OnReloadInboundFaxes(ok, n, last);
    };
    session->OnReloadOutboundFaxes = [this](bool ok, std::int32_t n, bool last) {
        m_oInterfaxSession_OnReloadOutboundFaxes(ok, n, last);
    };
    m_sAccountKey = account->Key();
    SaveSetting(QStringLiteral("InterfaxAccount"), m_sAccountKey);
    RefreshAccountMenu();
    ShowInterfaxTimeout(true);
    session->Outbound_ReloadFaxes();
    // A handler of the first reload may have logged out (a password request cancelled ...).
    if (m_oInterfaxSession == session) {
        ShowInterfaxTimeout(true);
        session->Inbound_ReloadFaxes();
    }
    EnableDisableMenu();
}

void frmConsole::LogoutInterfax()
{
    if (m_oInterfaxSession) {
        // The session stays with the relay; its events no longer reach the console.
        m_oInterfaxSession->NeedPassword = nullptr;
        m_oInterfaxSession->OnReloadInboundFaxes = nullptr;
        m_oInterfaxSession->OnReloadOutboundFaxes = nullptr;
    }
    m_oInterfaxSession.reset();
    m_sAccountKey.clear();
    SaveSetting(QStringLiteral("InterfaxAccount"), QString());
    ShowInterfaxTimeout(false);
    RefreshAccountMenu();
    for (ReportListView* list : std::as_const(m_lists)) {
        const QSignalBlocker quiet(list->selectionModel());
        for (int row = list->RowCount() - 1; row >= 0; --row) {
            const QString key = list->RowKey(row);
            if (key.startsWith(u"IF"))
                list->RemoveRow(key);
        }
    }
    EnableDisableMenu();
}

void frmConsole::OnInterfaxAccountsChanged()
{
    mLogger::LogInfo(QStringLiteral("frmConsole.OnInterfaxAccountsChanged"), QStringLiteral("->"));
    if (!m_oInterfaxAccounts)
        return;
    m_oInterfaxAccounts->Load();
    RefreshAccountMenu();
    if (!m_oInterfaxSession)
        return;
    const auto account = m_oInterfaxAccounts->Item(m_sAccountKey);
    if (!account) {
        LogoutInterfax();
    } else if (account->Username().compare(m_oInterfaxSession->Username(), Qt::CaseInsensitive)
        != 0) {
        LogoutInterfax();
        LoginInterfax(account);
    } else if (account->Password() != m_oInterfaxSession->Password()) {
        m_oInterfaxSession->SetPassword(account->Password());
    }
}

void frmConsole::ReloadInterfaxFaxes(bool reloadInbound, bool reloadOutbound)
{
    const QString source = QStringLiteral("frmConsole.ReloadInterfaxFaxes");
    mLogger::LogInfo(source, QStringLiteral("->"));
    if (!m_oInterfaxSession) {
        if (reloadInbound || reloadOutbound)
            mLogger::LogError(91, QStringLiteral("no InterFax account is logged in"), source);
        return;
    }
    const auto session = m_oInterfaxSession;
    if (reloadOutbound) {
        ShowInterfaxTimeout(true);
        session->Outbound_ReloadFaxes();
    }
    if (reloadInbound && m_oInterfaxSession == session) {
        ShowInterfaxTimeout(true);
        session->Inbound_ReloadFaxes();
    }
}

void frmConsole::ShowInterfaxTimeout(bool enabled)
{
    if (!m_tmrInterfaxTimeout)
        return;
    if (enabled)
        m_tmrInterfaxTimeout->start();
    else
        m_tmrInterfaxTimeout->stop();
    if (m_status)
        m_status->setText(QString());
}

void frmConsole::tmrInterfaxTimeout_Timer()
{
    const std::int32_t seconds = m_oInterfaxSession ? m_oInterfaxSession->ReloadTimeout() : 0;
    if (seconds > 0 && m_status)
        m_status->setText(Control<QLabel>(QStringLiteral("lblInterfaxTimeout"))
                              ->text()
                              .replace(u"%d"_qs, QString::number(seconds)));
    else
        ShowInterfaxTimeout(false);
}

void frmConsole::m_oInterfaxSession_NeedPassword()
{
    const QString source = QStringLiteral("frmConsole::m_oInterfaxSession_NeedPassword");
    if (!m_oInterfaxSession || !m_oInterfaxAccounts)
        return;
    const auto session = m_oInterfaxSession;
    const auto account = m_oInterfaxAccounts->Find(session->Username());
    if (!account) {
        mLogger::LogError(0, u"no account has the user name "_qs + session->Username(), source);
        return;
    }
    CInterfaxAccount edited = *account;
    if (!mForms::EditInterfaxAccount(
            edited, m_oInterfaxAccounts->GetOccupiedNames(session->Username())))
        return;
    // The stored list as it is now: accounts added or changed elsewhere since the console
    // loaded its list stay; only this account's values change.
    CInterfaxAccounts stored;
    stored.Load();
    auto target = stored.Item(account->Key());
    if (!target)
        target = stored.Find(account->Username());
    if (!target) {
        mLogger::LogError(
            0, u"the account is gone from the stored list: "_qs + account->Username(), source);
    } else {
        target->SetPassword(edited.Password());
        target->SetSavePassword(edited.SavePassword());
        target->SetHttps(edited.Https());
        if (!stored.Save())
            mLogger::LogError(0, QStringLiteral("the accounts cannot be saved"), source);
    }
    account->SetPassword(edited.Password());
    account->SetSavePassword(edited.SavePassword());
    account->SetHttps(edited.Https());
    if (!edited.Password().isEmpty())
        session->SetPassword(edited.Password());
}

namespace {

// A reload that failed says why in the program's log; a cancelled password prompt is no fault.
void LogReloadFault(bool ok, const char* which)
{
    if (const QString cause = CWebrelay::LastFault(); !ok && !cause.isEmpty())
        mLogger::LogWarning(QStringLiteral("frmConsole.ReloadInterfax"),
            QStringLiteral("the %1 faxes cannot be reloaded: ").arg(QLatin1StringView(which))
                + cause);
}

} // namespace

void frmConsole::m_oInterfaxSession_OnReloadInboundFaxes(bool ok, std::int32_t, bool lastEvent)
{
    LogReloadFault(ok, "received");
    if (m_sFolder == u"INBOX")
        FillFolder(m_sFolder, true);
    if (lastEvent)
        ShowInterfaxTimeout(false);
}

void frmConsole::m_oInterfaxSession_OnReloadOutboundFaxes(bool ok, std::int32_t, bool lastEvent)
{
    LogReloadFault(ok, "sent");
    if (m_sFolder == u"OUTBOX" || m_sFolder == u"SENTITEMS") {
        FillFolder(m_sFolder, true);
        EnableDisableMenu();
    }
    if (lastEvent)
        ShowInterfaxTimeout(false);
}

namespace {

// The id after a row's two-letter prefix names a file of ours: a separator, "." or ".." would
// reach outside the folder it is put in.
bool IsPlainId(const QString& id)
{
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(u'\\')
        && !id.contains(QChar(0));
}

// Copies a file beside the target and renames it over the target once whole: a failed copy
// leaves the file it would replace as it was.
bool CopyWhole(const QString& from, const QString& to, QString& error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

void frmConsole::ShowMessage(const QString& text, const QString& title)
{
    platform::forms::MessageBoxRequest request;
    request.prompt = text;
    request.title = title;
    request.style = platform::forms::kMbOk;
    request.owner = HWnd();
    platform::forms::Dialogs().MessageBox(request);
}

void frmConsole::ItemOpen(const QString& key, const QString& folder)
{
    const QString path = ItemSaveInTemp(key, folder);
    if (path.isEmpty())
        return;
    // Shown normally: a viewer started hidden would leave the user with nothing on screen.
    const std::int32_t result = platform::shell::ShellExecute(0, u"open"_qs, path, {}, {}, 1);
    if (result <= 32)
        mLogger::LogError(result, QStringLiteral("failed"),
            QStringLiteral("frmConsole.ItemOpen.ShellExecute"), path);
}

QString frmConsole::ItemSaveInTemp(const QString& key, const QString& folder)
{
    const QString dir = mFileUtils::GetTempFolder(mFileUtils::GetTempDir(), QStringLiteral("tmp"));
    if (dir.isEmpty()) {
        ShowMessage(Lang().Item(QStringLiteral("LID_CANT_CREATE_TEMP_FOLDER")));
        return {};
    }
    if (m_oTempFiles)
        m_oTempFiles->Cleanup();
    const QString path = ItemSaveAs(key, folder, false, dir);
    if (path.isEmpty()) {
        QDir().rmdir(dir);
        return {};
    }
    if (m_oTempFiles) {
        m_oTempFiles->AddDirectory(dir);
        m_oTempFiles->AddFile(path);
    }
    return path;
}

QString frmConsole::ItemSaveAs(
    const QString& key, const QString& folder, bool showDialog, const QString& targetFolder)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs");
    if (!showDialog && targetFolder.isEmpty()) {
        mLogger::LogAssert(false, source, QStringLiteral("1578"));
        showDialog = true;
    }
    const QString prefix = key.left(2);
    const QString id = key.mid(2);
    const bool beforeXp = !mMain::IsWinXPOrLater();
    if (prefix == u"MS" && beforeXp && folder == u"OUTBOX") {
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_NOT_AVAILABLE")));
        return {};
    }
    if (!QStringList { u"MS"_qs, u"IF"_qs, u"TV"_qs, u"TJ"_qs }.contains(prefix)
        || !IsPlainId(id)) {
        mLogger::LogError(13, QStringLiteral("Invalid key"), source, key);
        return {};
    }
    const QString proposed = prefix == u"TJ" ? u"tj"_qs + id + u".tif"_qs
        : (prefix == u"MS" && beforeXp)      ? id
                                             : id + u".tif"_qs;
    if (prefix == u"IF") {
        qint64 size = -1;
        if (folder == u"INBOX") {
            if (m_oInterfaxSession) {
                if (const auto fax = m_oInterfaxSession->Inbound_Faxes().Item(id))
                    size = fax->MessageSize;
            }
        } else if (folder == u"SENTITEMS" || folder == u"OUTBOX") {
            size = 0;
        } else {
            mLogger::LogAssert(false, source, QStringLiteral("1656"));
        }
        if (size < 0)
            mLogger::LogAssert(false, source, QStringLiteral("1661"));
        if (size > 1048576) {
            platform::forms::MessageBoxRequest request;
            request.prompt = Lang().Item(QStringLiteral("LID_DOWNLOAD_BIG_INTERFAX"));
            request.style = platform::forms::kMbYesNo;
            request.owner = HWnd();
            if (platform::forms::Dialogs().MessageBox(request) != platform::forms::kIdYes)
                return {};
        }
    }
    QString path;
    if (showDialog) {
        platform::forms::SaveFileRequest request;
        request.initialPath = proposed;
        request.owner = HWnd();
        request.filter = u"Tiff (*.tif;*.tiff)"_qs + QChar(0) + u"*.tif;*.tiff"_qs + QChar(0);
        request.title = Lang().Item(QStringLiteral("LID_SAVE_AS_TITLE"));
        const auto chosen = platform::forms::Dialogs().SaveFile(request);
        if (!chosen || chosen->trimmed().isEmpty())
            return {};
        path = chosen->trimmed();
    } else {
        path = targetFolder
            + (targetFolder.endsWith(u'/') || targetFolder.endsWith(u'\\') ? QString() : u"/"_qs)
            + proposed;
    }
    QString message;
    bool saved = false;
    if (prefix == u"MS" && beforeXp)
        saved = m_oFaxServer && ItemSaveAs_MsFax2k(path, key, folder);
    else if (prefix == u"MS")
        saved = m_oFaxServer && ItemSaveAs_MsFaxXp(path, key, folder, message);
    else if (prefix == u"IF")
        saved = ItemSaveAs_Interfax(path, key, folder, message);
    else if (prefix == u"TV")
        saved = ItemSaveAs_Telvox(path, key, folder, message);
    else
        saved = ItemSaveAs_TelvoxJr(path, key, folder, message);
    if (!saved) {
        ShowMessage(
            message.isEmpty() ? Lang().Item(QStringLiteral("LID_OPERATION_FAILED")) : message);
        return {};
    }
    return path;
}

bool frmConsole::ItemSaveAs_MsFaxXp(
    const QString& path, const QString& key, const QString& folder, QString&)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_MsFaxXp");
    const QString id = key.mid(2);
    const auto folders = Member(m_oFaxServer, QStringLiteral("Folders"));
    if (!folders) {
        mLogger::LogError(0, QStringLiteral("the fax service cannot be reached"), source, key);
        return false;
    }
    std::optional<Variant> item;
    if (folder == u"OUTBOX") {
        const auto queue = Member(folders->ToObject(), QStringLiteral("OutgoingQueue"));
        item = queue ? Member(queue->ToObject(), QStringLiteral("GetJob"), { Variant(id) },
                   platform::com::InvokeKind::Method)
                     : std::nullopt;
    } else if (folder == u"INBOX" || folder == u"SENTITEMS") {
        const auto archive = Member(folders->ToObject(),
            folder == u"INBOX" ? QStringLiteral("IncomingArchive")
                               : QStringLiteral("OutgoingArchive"));
        item = archive ? Member(archive->ToObject(), QStringLiteral("GetMessage"), { Variant(id) },
                   platform::com::InvokeKind::Method)
                       : std::nullopt;
    } else {
        mLogger::LogError(13, u"Invalid folder key("_qs + folder + u')', source);
        return false;
    }
    if (!item
        || !Member(item->ToObject(), QStringLiteral("CopyTiff"), { Variant(path) },
            platform::com::InvokeKind::Method)) {
        mLogger::LogError(0, QStringLiteral("the fax service did not copy the fax"), source, key);
        return false;
    }
    return true;
}

bool frmConsole::ItemSaveAs_Interfax(
    const QString& path, const QString& key, const QString& folder, QString& message)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_Interfax");
    bool ok = false;
    const std::int32_t id = key.mid(2).toInt(&ok);
    if (!m_oInterfaxSession || !ok)
        return false;
    const auto session = m_oInterfaxSession;
    if (session->Password().isEmpty()) {
        m_oInterfaxSession_NeedPassword();
        if (session->Password().isEmpty())
            return false;
    }
    std::int32_t code = 0;
    bool saved = false;
    if (folder == u"INBOX") {
        const auto listed = session->Inbound_Faxes().Item(key.mid(2));
        CInterfaxInboundFax fax;
        fax.MessageID = id;
        if (listed)
            fax = *listed;
        saved = mInterFax::DownloadInterfaxInboundFax(*session, fax, path, message, code);
    } else if (folder == u"SENTITEMS" || folder == u"OUTBOX") {
        const auto listed = session->Outbound_Faxes().Item(key.mid(2));
        CInterfaxOutboundFax fax;
        fax.TransactionID = id;
        if (listed)
            fax = *listed;
        saved = mInterFax::DownloadInterfaxOutboundFax(*session, fax, path, message, code);
    } else {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return false;
    }
    // A rejected password is asked for again at the next use.
    if (!saved && code == -1003)
        session->SetPassword(QString());
    return saved;
}

bool frmConsole::ItemSaveAs_TelvoxJr(
    const QString& path, const QString& key, const QString& folder, QString& message)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_TelvoxJr");
    if (folder != u"INBOX") {
        mLogger::LogAssert(false, source, QStringLiteral("0"));
        return false;
    }
    ReportListView* list = GetListView(folder);
    const int row = list ? list->FindRow(key) : -1;
    const QString tag = row >= 0 ? list->RowTag(row) : QString();
    QString file;
    if (!mTelvox::ExtactPropFromStr(tag, u"FileName"_qs, u"\r\n"_qs, file)) {
        mLogger::LogError(0, tag + u"\r\nbag lvitem tag(no FileName)"_qs, source);
        return false;
    }
    QString status;
    if (!mTelvox::ExtactPropFromStr(tag, u"Status"_qs, u"\r\n"_qs, status))
        mLogger::LogError(0, tag + u"\r\nbag lvitem tag(no Status)"_qs, source);
    if (!mFileUtils::FileExists(file)) {
        message = Lang().Item(status == u"0" ? QStringLiteral("LID_TELVOX_NO_FILES_EXISTS_INBOX")
                                             : QStringLiteral("LID_TELVOX_NO_FILES_EXISTS"));
        return false;
    }
    QString error;
    if (!CopyWhole(file, path, error)) {
        mLogger::LogError(0, u"cannot copy "_qs + file + u": "_qs + error, source, path);
        return false;
    }
    return true;
}

bool frmConsole::ItemSaveAs_Telvox(
    const QString& path, const QString& key, const QString&, QString& message)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_Telvox");
    bool ok = false;
    const std::int32_t id = key.mid(2).toInt(&ok);
    const DispatchPtr ctl = ok ? EngineControl() : nullptr;
    DispatchPtr fax;
    if (ctl) {
        if (const auto value = ctl->Get(48, { Variant(id) }))
            fax = value->ToObject();
    }
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        return false;
    }
    // No page to hand on: the message says whether the reception itself failed.
    bool anyFile = false;
    for (const QString& file : ReadText(fax, 7).value_or(QString()).split(u'+'))
        anyFile = anyFile || (!file.trimmed().isEmpty() && mFileUtils::FileExists(file.trimmed()));
    const QString cover = ReadText(fax, 4).value_or(QString());
    if (!anyFile && !(!cover.isEmpty() && mFileUtils::FileExists(cover))) {
        const bool failedReception
            = ReadNumber(fax, 27).value_or(0) == 4 && ReadNumber(fax, 26).value_or(0) != 0;
        message = Lang().Item(failedReception ? QStringLiteral("LID_TELVOX_NO_FILES_EXISTS_INBOX")
                                              : QStringLiteral("LID_TELVOX_NO_FILES_EXISTS"));
        return false;
    }
    const QString work = mFileUtils::GetTempFolder(mFileUtils::GetTempDir(), QStringLiteral("tmp"));
    if (work.isEmpty()) {
        mLogger::LogError(0, QStringLiteral("no temporary folder"), source);
        return false;
    }
    bool built = false;
    const QString tif = mTelvox::GetTelvoxFaxTif(fax, work, built);
    QString error;
    // Written beside the target and renamed when whole, whether built or the engine's own.
    const bool saved = !tif.isEmpty() && CopyWhole(tif, path, error);
    if (!tif.isEmpty() && !saved)
        mLogger::LogError(0, u"cannot save "_qs + tif + u": "_qs + error, source, path);
    QDir(work).removeRecursively();
    return saved;
}

void frmConsole::mnuResendRestartFax_Click()
{
    if (m_sFolder == u"SENTITEMS") {
        ResendFax();
    } else if (m_sFolder == u"OUTBOX") {
        ReportListView* list = GetListView(m_sFolder);
        const QStringList keys = list ? list->SelectedKeys() : QStringList();
        if (!keys.isEmpty() && keys.last().startsWith(u"IF"))
            ResendFax();
        else
            RestartFax();
    }
}

void frmConsole::SelectItem(const QString& folder, const QString& key)
{
    m_tree->SelectNode(folder);
    treFolders_NodeClick();
    FillFolder(folder, false);
    ClearListViewSelection(folder);
    if (ReportListView* list = GetListView(folder)) {
        if (list->SelectRow(key)) {
            const int row = list->FindRow(key);
            list->scrollTo(list->model()->index(row, 0));
        }
    }
    EnableDisableMenu();
}

void frmConsole::ResendFax()
{
    const QString source = QStringLiteral("frmConsole.ResendFax");
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty()) {
        mLogger::LogError(91, QStringLiteral("no row is selected"), source);
        return;
    }
    const QString key = keys.last();
    if (key.startsWith(u"IF") && (m_sFolder == u"SENTITEMS" || m_sFolder == u"OUTBOX")) {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        if (!ok) {
            mLogger::LogError(13, QStringLiteral("Invalid key"), source, key);
            return;
        }
        platform::forms::InputBoxRequest ask;
        ask.prompt = Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_PROMPT"));
        ask.title = Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_TITLE"));
        ask.owner = HWnd();
        const auto number = platform::forms::Dialogs().InputBox(ask);
        // A blank number is no number: nothing is sent.
        if (!number || number->trimmed().isEmpty())
            return;
        QString error = Lang().Item(QStringLiteral("LID_OPERATION_NOT_AVAILABLE"));
        if (ResendFax_Interfax(id, number->trimmed(), error))
            ShowMessage(Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_OK")));
        else
            ShowMessage(error, Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_ERR_TITLE")));
    } else if (key.startsWith(u"TV") && m_sFolder == u"SENTITEMS") {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        std::int32_t newId = 0;
        if (ok && ResendFax_Telvox(id, newId))
            SelectItem(QStringLiteral("OUTBOX"), u"TV"_qs + QString::number(newId));
    } else if (key.startsWith(u"MS") && m_sFolder == u"SENTITEMS") {
        QString newJobId;
        const bool sent = mMain::IsWinXPOrLater() ? ResendFax_MsfaxXP(key.mid(2), newJobId)
                                                  : ResendFax_Msfax2K(key.mid(2), newJobId);
        if (sent)
            SelectItem(QStringLiteral("OUTBOX"), u"MS"_qs + newJobId);
    }
}

bool frmConsole::ResendFax_Interfax(
    std::int32_t transactionId, const QString& number, QString& error)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Interfax");
    if (!m_oInterfaxSession)
        return false;
    const auto session = m_oInterfaxSession;
    if (session->Password().isEmpty()) {
        m_oInterfaxSession_NeedPassword();
        if (session->Password().isEmpty())
            return false;
    }
    const auto result = session->Outbound_ReSendFax(transactionId, number);
    if (!result) {
        mLogger::LogError(result.error().code, result.error().description, source);
        return false;
    }
    if (*result >= 1)
        return true;
    error = session->Outbound_GetErrDesc(*result);
    if (*result == -1003)
        session->SetPassword(QString());
    return false;
}

bool frmConsole::ResendFax_Telvox(std::int32_t id, std::int32_t& newId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Telvox");
    const DispatchPtr ctl = EngineControl();
    DispatchPtr fax;
    if (ctl) {
        if (const auto value = ctl->Get(48, { Variant(id) }))
            fax = value->ToObject();
    }
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        return false;
    }
    if (ReadNumber(fax, 27).value_or(0) != 2)
        return false;
    const QString cover = ReadText(fax, 4).value_or(QString());
    if (!cover.isEmpty() && !mFileUtils::FileExists(cover)) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_COVER_NOT_EXISTS")));
        return false;
    }
    std::int32_t missing = 0;
    const QStringList files
        = mTelvoxUtils::GetFaxFiles(ReadText(fax, 7).value_or(QString()), true, &missing);
    if ((missing > 0 && files.isEmpty()) || (files.isEmpty() && cover.isEmpty())) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_NO_FILES_EXISTS")));
        return false;
    }
    if (missing > 0) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_SOME_FILES_NOT_EXISTS")));
        return false;
    }
    // Each copy is checked: a fax must never be queued without its pages.
    QString error;
    const auto copies = ConsoleResend::CopyBeside(files, &error);
    if (!copies) {
        mLogger::LogError(0, error, source);
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_FAILED")));
        return false;
    }
    if (!SubmitTelvoxCopy(fax, copies->join(u'+'), newId)) {
        for (const QString& copy : *copies)
            QFile::remove(copy);
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_FAILED")));
        return false;
    }
    return true;
}

bool frmConsole::SubmitTelvoxCopy(const DispatchPtr& fax, const QString& files, std::int32_t& newId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Telvox");
    const DispatchPtr ctl = EngineControl();
    if (!ctl)
        return false;
    const QString userData = ReadText(fax, 24).value_or(QString());
    QString voice;
    QString faxNumber;
    mTelvox::ExtactPropFromStr(userData, u".UserVoiceNumber"_qs, u"\r\n"_qs, voice);
    mTelvox::ExtactPropFromStr(userData, u".UserFaxNumber"_qs, u"\r\n"_qs, faxNumber);
    const QDateTime now = QDateTime::currentDateTime();
    const auto text = [&](int id) { return ReadText(fax, id).value_or(QString()); };
    std::vector<std::pair<int, Variant>> puts = { { 3, Variant(files) }, { 21, Variant(text(4)) },
        { 7, Variant(std::int16_t(ReadNumber(fax, 30).value_or(0))) } };
    if (mTelvox::GetRetry()) {
        puts.emplace_back(8, Variant(mTelvox::GetRetries()));
        puts.emplace_back(9, Variant(mTelvox::GetRetryInterval()));
    } else {
        puts.emplace_back(8, Variant(std::int32_t { 0 }));
    }
    puts.emplace_back(2, Variant(now.toString(u"MM-dd-yyyy"_qs)));
    puts.emplace_back(11, Variant(now.toString(u"HH:mm"_qs)));
    puts.emplace_back(17, Variant(std::int16_t(ReadNumber(fax, 28).value_or(0))));
    puts.emplace_back(20, Variant(QString()));
    puts.emplace_back(10, Variant(text(20)));
    puts.emplace_back(1, Variant(text(2)));
    puts.emplace_back(25, Variant(text(8)));
    puts.emplace_back(23, Variant(text(3)));
    puts.emplace_back(26, Variant(voice));
    puts.emplace_back(24, Variant(faxNumber));
    puts.emplace_back(6, Variant(text(23)));
    puts.emplace_back(5, Variant(text(11)));
    puts.emplace_back(12, Variant(text(22)));
    puts.emplace_back(22, Variant(mTelvox::GetTSID()));
    puts.emplace_back(
        13, Variant(mMain::SetDatePropToStr(userData, u".SubmissionTime"_qs, u"\r\n"_qs, now)));
    for (const auto& [id, value] : puts) {
        if (auto put = ctl->Put(id, value); !put) {
            mLogger::LogError(put.error().code, put.error().description, source,
                QStringLiteral("property %1").arg(id));
            return false;
        }
    }
    const auto submitted = ctl->Call(42);
    if (!submitted) {
        mLogger::LogError(submitted.error().code, submitted.error().description, source);
        return false;
    }
    const auto id = ctl->Get(4);
    newId = id ? id->ToInt32().value_or(0) : 0;
    return true;
}

void frmConsole::RestartFax()
{
    const QString source = QStringLiteral("frmConsole.RestartFax");
    if (m_sFolder != u"OUTBOX")
        return;
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty())
        return;
    const QString key = keys.last();
    if (key.startsWith(u"TV")) {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        const DispatchPtr ctl = ok ? EngineControl() : nullptr;
        DispatchPtr fax;
        if (ctl) {
            if (const auto value = ctl->Get(48, { Variant(id) }))
                fax = value->ToObject();
        }
        std::int32_t newId = 0;
        // The same documents go again; the old entry goes without its files.
        if (!fax || !SubmitTelvoxCopy(fax, ReadText(fax, 7).value_or(QString()), newId)) {
            mLogger::LogError(0, u"cannot restart "_qs + key, source);
            return;
        }
        DeleteFax_Telvox(m_sFolder, key, false);
        FillFolder(m_sFolder, false);
    } else if (key.startsWith(u"MS") && !mMain::IsWinXPOrLater()) {
        // The older model restarts a job with its status 3.
        const DispatchPtr job = Msfax2KJob(key.mid(2));
        if (!job
            || !Member(job, QStringLiteral("SetStatus"), { Variant(std::int32_t { 3 }) },
                platform::com::InvokeKind::Method))
            mLogger::LogError(0, u"cannot restart "_qs + key, source);
        FillFolder(m_sFolder, false);
    } else if (key.startsWith(u"MS")) {
        if (!RestartFax_MsfaxXP(key.mid(2)))
            mLogger::LogError(0, u"cannot restart "_qs + key, source);
        FillFolder(m_sFolder, false);
    }
}

bool frmConsole::RestartFax_MsfaxXP(const QString& id)
{
    const auto folders = Member(m_oFaxServer, QStringLiteral("Folders"));
    const auto queue
        = folders ? Member(folders->ToObject(), QStringLiteral("OutgoingQueue")) : std::nullopt;
    const auto job = queue ? Member(queue->ToObject(), QStringLiteral("GetJob"), { Variant(id) },
                         platform::com::InvokeKind::Method)
                           : std::nullopt;
    return job
        && Member(
            job->ToObject(), QStringLiteral("Restart"), {}, platform::com::InvokeKind::Method);
}

void frmConsole::mnuMailTo_Click()
{
    const QString source = QStringLiteral("frmConsole.mnuMailTo_Click");
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty() || !mMain::IsOutlookAbove8())
        return;
    if (m_oTempFiles)
        m_oTempFiles->Cleanup();
    const QString path = ItemSaveInTemp(keys.last(), m_sFolder);
    if (path.isEmpty())
        return;
    // The registered command is split once: a program path as a whole when it names a file
    // (it may hold blanks), else its quoted program and switches.
    const QString command = mMain::GetOutlookPath();
    QStringList args
        = QFileInfo(command).isFile() ? QStringList { command } : QProcess::splitCommand(command);
    if (args.isEmpty()) {
        mLogger::LogError(2, QStringLiteral("no mail program is registered"), source);
        return;
    }
    const QString program = args.takeFirst();
    args << QStringLiteral("/a") << path;
    platform::process::StartOptions options;
    platform::ProcessId pid = 0;
    if (const std::int32_t error = platform::process::StartProcess(program, args, options, &pid))
        mLogger::LogError(
            error, QStringLiteral("the mail program cannot be started"), source, program);
}

DispatchPtr frmConsole::Msfax2KJob(const QString& id)
{
    const auto jobs
        = Member(m_oFaxServer, QStringLiteral("GetJobs"), {}, platform::com::InvokeKind::Method);
    const auto count = jobs ? Member(jobs->ToObject(), QStringLiteral("Count")) : std::nullopt;
    for (std::int32_t i = 1; count && i <= count->ToInt32().value_or(0); ++i) {
        const auto job = Member(jobs->ToObject(), QStringLiteral("Item"), { Variant(i) });
        const DispatchPtr object = job ? job->ToObject() : nullptr;
        const auto jobId = Member(object, QStringLiteral("JobID"));
        if (jobId && jobId->ToText().value_or(QString()) == id)
            return object;
    }
    return nullptr;
}

QString frmConsole::Msfax2KFile(const QString& folder, const QString& key)
{
    const QString dir = folder == u"INBOX" ? mMsfaxUtils::GetMsfaxInboxPath2K()
        : folder == u"SENTITEMS"           ? mMsfaxUtils::GetMsfaxSentPath2K()
                                           : QString();
    if (dir.isEmpty() || !IsPlainId(key.mid(2)))
        return {};
    // The key holds the name in lower case; the row keeps the real one (names are
    // case-sensitive here).
    QString name = key.mid(2);
    if (ReportListView* list = GetListView(folder)) {
        const int row = list->FindRow(key);
        const QString real = row >= 0 ? list->CellTag(row, 0).toString() : QString();
        if (!real.isEmpty() && IsPlainId(real))
            name = real;
    }
    return dir + u'/' + name;
}

bool frmConsole::ItemSaveAs_MsFax2k(const QString& path, const QString& key, const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_MsFax2k");
    if (folder == u"OUTBOX")
        return false;
    if (folder != u"INBOX" && folder != u"SENTITEMS") {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return false;
    }
    const QString file = Msfax2KFile(folder, key);
    QString error;
    if (file.isEmpty() || !CopyWhole(file, path, error)) {
        mLogger::LogError(0, u"cannot copy "_qs + file + u": "_qs + error, source, path);
        return false;
    }
    return true;
}

void frmConsole::DeleteFax_Msfax2K(const QString& folder, const QString& key)
{
    const QString source = QStringLiteral("frmConsole.DeleteFax_Msfax2K");
    bool done = false;
    if (folder == u"OUTBOX") {
        const DispatchPtr job = Msfax2KJob(key.mid(2));
        done = job
            && Member(job, QStringLiteral("SetStatus"), { Variant(std::int32_t { 1 }) },
                platform::com::InvokeKind::Method);
    } else {
        const QString file = Msfax2KFile(folder, key);
        done = !file.isEmpty() && QFile::remove(file);
    }
    if (!done) {
        mLogger::LogError(0, QStringLiteral("the fax service did not delete the fax"), source, key);
        return;
    }
    if (ReportListView* list = GetListView(folder))
        list->RemoveRow(key);
}

void frmConsole::FillListView_MsFaxes2k_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.FillListView_MsFaxes2k_");
    ReportListView* list = GetListView(folder);
    if (!list || !kFolders.contains(folder)) {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return;
    }
    const QHash<QString, int> columns = ConsoleColumnsByKey(*list);
    const QString sizePattern = Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text();
    const QString provider = Lang().Item(QStringLiteral("LID_PROVIDER_MSFAX"));
    QList<ReportListView::RowData> rows;
    auto newRow = [&](const QString& key) {
        ReportListView::RowData row;
        row.key = key;
        row.cells = QStringList(list->ColumnCount(), QString());
        if (const auto c = columns.constFind(QStringLiteral("Provider")); c != columns.constEnd())
            row.cells[*c] = provider;
        return row;
    };
    auto set = [&](ReportListView::RowData& row, const char* column, const QString& text) {
        if (const auto c = columns.constFind(QLatin1StringView(column)); c != columns.constEnd())
            row.cells[*c] = text;
    };
    const auto text = [](const DispatchPtr& object, const char* member) {
        const auto value = Member(object, QLatin1StringView(member));
        return value ? value->ToText().value_or(QString()) : QString();
    };
    if (folder == u"OUTBOX") {
        const auto jobs = Member(
            m_oFaxServer, QStringLiteral("GetJobs"), {}, platform::com::InvokeKind::Method);
        const auto count = jobs ? Member(jobs->ToObject(), QStringLiteral("Count")) : std::nullopt;
        if (!count) {
            mLogger::LogError(0, QStringLiteral("the fax service's queue cannot be read"), source);
            return;
        }
        for (std::int32_t i = 1; i <= count->ToInt32().value_or(0); ++i) {
            const auto item = Member(jobs->ToObject(), QStringLiteral("Item"), { Variant(i) });
            const DispatchPtr job = item ? item->ToObject() : nullptr;
            const QString id = text(job, "JobID");
            if (id.isEmpty())
                continue;
            ReportListView::RowData row = newRow(u"MS"_qs + id);
            set(row, "RecipientName", text(job, "RecipientName"));
            set(row, "RecipientNumber", text(job, "FaxNumber"));
            set(row, "Subject", text(job, "DisplayName"));
            set(row, "Status", text(job, "QueueStatus"));
            set(row, "ExtendedStatus", text(job, "DeviceStatus"));
            set(row, "Pages", text(job, "PageCount"));
            set(row, "TSID", text(job, "TSID"));
            for (const char* entry : { "BillingCode", "DeviceStatus", "DiscountSend", "DisplayName",
                     "FaxNumber", "JobID", "PageCount", "QueueStatus", "RecipientName",
                     "SenderCompany", "SenderDept", "SenderName", "TSID", "Type", "Username" })
                row.tag += ConsoleTexts::BagEntry(QLatin1StringView(entry), text(job, entry));
            rows.append(std::move(row));
        }
        list->AddRows(rows);
        return;
    }
    const QString dir = folder == u"INBOX" ? mMsfaxUtils::GetMsfaxInboxPath2K()
                                           : mMsfaxUtils::GetMsfaxSentPath2K();
    if (dir.isEmpty())
        return;
    auto made = platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    const DispatchPtr reader = made ? *made : nullptr;
    if (!reader)
        mLogger::LogError(0, QStringLiteral("the fax image reader cannot be made"), source);
    QSet<QString> seen;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
        const QString key = u"MS"_qs + info.fileName().toLower();
        // Two names that differ only in case share a key: the first is listed.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        std::vector<Variant> image { Variant(info.absoluteFilePath()) };
        // A file that is no fax image is listed with the reader's cells empty.
        const bool read = reader
            && reader->InvokeByName(
                QStringLiteral("Image"), platform::com::InvokeKind::PropertyPut, image);
        auto readerText
            = [&](const char* member) { return read ? text(reader, member) : QString(); };
        ReportListView::RowData row = newRow(key);
        PutAt(row.cellTags, 0, info.fileName());
        const QDateTime created = msfax::FileCreationTime(info.absoluteFilePath());
        const char* dateColumn = folder == u"INBOX" ? "ReceiveTime" : "CompletionTime";
        if (const auto c = columns.constFind(QLatin1StringView(dateColumn));
            c != columns.constEnd()) {
            row.cells[*c] = ConsoleTexts::FormatDate(created, ConsoleTexts::DateStyle::General);
            PutAt(row.sortValues, *c,
                created.isValid() ? ConsoleTexts::SortableDate(created) : QString());
        }
        if (const auto c = columns.constFind(QStringLiteral("Size")); c != columns.constEnd()) {
            row.cells[*c] = ConsoleTexts::FormatSizeKB(info.size(), sizePattern);
            PutAt(row.cellTags, *c, qint64(info.size()));
        }
        set(row, "TSID", readerText("TSID"));
        set(row, "CSID", readerText("CSID"));
        if (folder == u"INBOX") {
            set(row, "CallerId", readerText("CallerID"));
        } else {
            set(row, "RecipientName", readerText("RecipientName"));
            set(row, "RecipientNumber", readerText("RecipientNumber"));
            set(row, "SenderName", readerText("SenderName"));
        }
        for (const auto& [entry, member] : { std::pair { "CallerId", "CallerID" },
                 std::pair { "CSID", "CSID" }, std::pair { "ReceiveTime", "ReceiveTime" },
                 std::pair { "RecipientName", "RecipientName" },
                 std::pair { "RecipientNumber", "RecipientNumber" },
                 std::pair { "Routing", "Routing" }, std::pair { "SenderName", "SenderName" },
                 std::pair { "TSID", "TSID" } })
            row.tag += ConsoleTexts::BagEntry(QLatin1StringView(entry), readerText(member));
        rows.append(std::move(row));
    }
    list->AddRows(rows);
}

bool frmConsole::ResendFax_MsfaxXP(const QString& id, QString& newJobId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_MsfaxXP");
    newJobId.clear();
    const QString copy = ItemSaveInTemp(u"MS"_qs + id, QStringLiteral("SENTITEMS"));
    if (copy.isEmpty())
        return false;
    const auto folders = Member(m_oFaxServer, QStringLiteral("Folders"));
    const auto archive
        = folders ? Member(folders->ToObject(), QStringLiteral("OutgoingArchive")) : std::nullopt;
    const auto found = archive ? Member(archive->ToObject(), QStringLiteral("GetMessage"),
                           { Variant(id) }, platform::com::InvokeKind::Method)
                               : std::nullopt;
    const DispatchPtr message = found ? found->ToObject() : nullptr;
    auto made = platform::com::CreateObject(QStringLiteral("FAXCOMEX.FaxDocument"));
    if (!message || !made) {
        mLogger::LogError(0, u"the sent fax cannot be read: "_qs + id, source);
        return false;
    }
    const DispatchPtr document = *made;
    const auto put = [&](const DispatchPtr& object, const QString& name, const Variant& value) {
        return Member(object, name, { value }, platform::com::InvokeKind::PropertyPut).has_value();
    };
    const auto get = [&](const DispatchPtr& object, const QString& name) {
        return Member(object, name).value_or(Variant(QString()));
    };
    const auto recipient = Member(message, QStringLiteral("Recipient"));
    const DispatchPtr to = recipient ? recipient->ToObject() : nullptr;
    const auto recipients = Member(document, QStringLiteral("Recipients"));
    bool ok = put(document, QStringLiteral("Note"), Variant(QString()))
        && put(document, QStringLiteral("Priority"), get(message, QStringLiteral("Priority")))
        && recipients
        && Member(recipients->ToObject(), QStringLiteral("Add"),
            { get(to, QStringLiteral("FaxNumber")), get(to, QStringLiteral("Name")) },
            platform::com::InvokeKind::Method)
        && put(document, QStringLiteral("ScheduleTime"), Variant(QDateTime::currentDateTime()))
        && put(document, QStringLiteral("ScheduleType"), Variant(std::int32_t { 0 }))
        && put(document, QStringLiteral("CoverPageType"), Variant(std::int32_t { 0 }))
        && put(document, QStringLiteral("Body"), Variant(copy))
        && put(document, QStringLiteral("Subject"), get(message, QStringLiteral("Subject")))
        && put(
            document, QStringLiteral("DocumentName"), get(message, QStringLiteral("DocumentName")));
    const auto fromMessage = Member(message, QStringLiteral("Sender"));
    const auto fromDocument = Member(document, QStringLiteral("Sender"));
    if (ok && fromMessage && fromDocument) {
        for (const char* field : { "BillingCode", "City", "Company", "Country", "Department",
                 "Email", "FaxNumber", "HomePhone", "Name", "OfficeLocation", "OfficePhone",
                 "State", "Title", "TSID", "ZipCode", "StreetAddress" })
            (void)put(fromDocument->ToObject(), QLatin1StringView(field),
                get(fromMessage->ToObject(), QLatin1StringView(field)));
    }
    const auto ids = ok ? Member(document, QStringLiteral("ConnectedSubmit"),
                         { Variant(m_oFaxServer) }, platform::com::InvokeKind::Method)
                        : std::nullopt;
    if (!ids || !ids->Array() || ids->Array()->empty()) {
        mLogger::LogError(0, u"the fax service did not take the fax again: "_qs + id, source);
        return false;
    }
    newJobId = ids->Array()->front().ToText().value_or(QString());
    // The queue lists jobs by their hexadecimal id.
    bool number = false;
    const qint64 wide = newJobId.toLongLong(&number);
    if (number)
        newJobId = QString::number(static_cast<quint64>(wide), 16);
    return true;
}

bool frmConsole::ResendFax_Msfax2K(const QString& id, QString& newJobId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Msfax2K");
    newJobId.clear();
    const QString copy = ItemSaveInTemp(u"MS"_qs + id, QStringLiteral("SENTITEMS"));
    if (copy.isEmpty())
        return false;
    auto made = platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    const DispatchPtr reader = made ? *made : nullptr;
    const auto document = Member(m_oFaxServer, QStringLiteral("CreateDocument"), { Variant(copy) },
        platform::com::InvokeKind::Method);
    if (!reader || !document
        || !Member(reader, QStringLiteral("Image"), { Variant(copy) },
            platform::com::InvokeKind::PropertyPut)) {
        mLogger::LogError(0, u"the sent fax cannot be read: "_qs + id, source);
        return false;
    }
    const DispatchPtr doc = document->ToObject();
    const auto text = [&](const char* member) {
        return Member(reader, QLatin1StringView(member)).value_or(Variant(QString()));
    };
    const auto put = [&](const char* name, const Variant& value) {
        return Member(
            doc, QLatin1StringView(name), { value }, platform::com::InvokeKind::PropertyPut)
            .has_value();
    };
    const bool ok = put("RecipientName", text("RecipientName"))
        && put("FaxNumber", text("RecipientNumber")) && put("SenderName", text("SenderName"))
        && put("SendCoverpage", Variant(false)) && put("CoverpageSubject", Variant(QString()))
        && put("CoverpageNote", Variant(QString()));
    const auto job = ok ? Member(doc, QStringLiteral("Send"), {}, platform::com::InvokeKind::Method)
                        : std::nullopt;
    if (!job) {
        mLogger::LogError(0, u"the fax service did not take the fax again: "_qs + id, source);
        return false;
    }
    newJobId = job->ToText().value_or(QString());
    return !newJobId.isEmpty();
}
