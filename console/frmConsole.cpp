// The console's window: its menus, toolbar, tree, lists and status bar; its load and unload,
// the place and settings it keeps between runs, its keys and the tray's private messages.
#include "console/frmConsole.h"

#include "console/CTempFiles.h"
#include "console/ConsoleColumns.h"
#include "console/ConsoleSort.h"
#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "platform/forms/BarParts.h"
#include "platform/forms/KeyedTreeView.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QToolBar>
#include <cmath>

using platform::com::Variant;
using platform::forms::ReportListView;

namespace {

// The toolbar's pictures where the theme has none, in the buttons' order.
const QStyle::StandardPixmap kStyleIcons[] = { QStyle::SP_FileIcon, QStyle::SP_BrowserReload,
    QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton, QStyle::SP_ArrowForward,
    QStyle::SP_MediaPlay, QStyle::SP_TrashIcon, QStyle::SP_FileDialogInfoView };

} // namespace

// The static is a pointer, not the object itself, so no destructor runs at program exit, when the
// application object its widgets depend on may already be gone.
frmConsole& frmConsole::Instance()
{
    static frmConsole* form = new frmConsole; // lives until the program ends
    return *form;
}

// Only the form's name is given here. The widget pointers, such as m_tree and m_toolbar, stay null
// until Build() has run.
frmConsole::frmConsole()
    : Form(QStringLiteral("frmConsole"))
{
}

// Defaulted here and not in the header, which only forward-declares the classes its unique_ptr
// members hold. Deleting them needs the complete types that this file includes.
frmConsole::~frmConsole() = default;

// Build() casts the window to QMainWindow without a check, so the type made here must stay a
// QMainWindow or a class derived from it.
QWidget* frmConsole::CreateWindow()
{
    return new QMainWindow;
}

// Makes the widgets and their connections, and leaves the data to OnLoad(). The object names
// matter beyond this method: eventFilter() and OnLoad() find actions and labels by them through
// Control<>().
void frmConsole::Build(QWidget* window)
{
    auto* main = static_cast<QMainWindow*>(window);
    main->setWindowTitle(QStringLiteral("QvilOffice - Fax Messages"));
    // In twips, 1440 to the inch: at 15 twips per pixel this is 488 by 267 pixels. FirstPlace()
    // takes the window's size as its lower limit, so this also bounds the first place.
    main->resize(platform::forms::TwipsRect(0, 0, 7320, 4005).size());

    // The menu is the parent of each item, so the items go when their menu goes. The name given
    // here is the one later lookups use, "mnuDeleteFax" for instance, and must match them exactly.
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
    // The folder and its selection are read when the command is triggered, not when it is
    // connected. Of several selected rows the last key is opened; with no list or no selection
    // nothing happens.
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
    // Takes the same way as the user closing the window, so OnQueryUnload() decides: unless
    // m_bCanUnload is set, Exit hides the console and leaves it loaded.
    connect(action(file, "mnuExit", QStringLiteral("Exit")), &QAction::triggered, this,
        [this] { Unload(UnloadMode::UserClose); });
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuViewMenu"));
    QAction* showToolbar = action(view, "mnuShowToolbar", QStringLiteral("Toolbar"));
    showToolbar->setCheckable(true);
    // The new state comes from m_toolbarShown, not from the item's check mark, which Qt has
    // already flipped when triggered is emitted.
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
    // The list holds bare pointers to actions that the menu owns. Emptying it deletes nothing, but
    // keeps a repeated build from leaving pointers to an earlier window's items.
    m_accountItems.clear();
    // Ten hidden places for accounts, numbered from 1 while m_accountItems counts from 0: the item
    // that reports 1 to btnInterfaxAccount_Click() is m_accountItems[0].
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
    // The index runs over kToolButtons and also reads icons and kStyleIcons, so the three tables
    // must keep the same order and length; a new button needs an entry in each. The separators
    // before 2 and 6 make the groups 0-1, 2-5 and 6-7.
    for (std::size_t i = 0; i < std::size(consoleparts::kToolButtons); ++i) {
        if (i == 2 || i == 6)
            m_toolbar->addSeparator();
        QIcon icon = platform::forms::ThemeIcon(
            QLatin1StringView(icons[i].first), QLatin1StringView(icons[i].second));
        // Without a theme or an installed picture, the style's own pictures.
        if (icon.isNull())
            icon = main->style()->standardIcon(kStyleIcons[i]);
        QAction* button = platform::forms::AddToolButton(
            m_toolbar, QLatin1StringView(consoleparts::kToolButtons[i].first), icon);
        connect(
            button, &QAction::triggered, this, [this, button] { ctlToolbar_ButtonClick(button); });
    }
    main->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Stays hidden until the window is first shown, when eventFilter() applies the stored
    // ShowToolbar setting.
    m_toolbar->hide();

    auto* centre = new QWidget(main);
    centre->setObjectName(QStringLiteral("qt_centre"));
    auto* layout = new QHBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(platform::forms::TwipsToPixels(45));
    m_tree = new platform::forms::KeyedTreeView(centre);
    m_tree->setObjectName(QStringLiteral("treFolders"));
    // A fixed width also sets the minimum width, which FirstPlace() reads as the tree's share of
    // the window.
    m_tree->setFixedWidth(platform::forms::TwipsToPixels(2055));
    connect(m_tree, &platform::forms::KeyedTreeView::NodeClicked, this,
        [this] { treFolders_NodeClick(); });
    layout->addWidget(m_tree);
    m_lists.clear();
    // A list's position in m_lists is its position in kListFolders: sorting, loading columns and
    // saving them all pair the two by index. The lists share one layout and start hidden, so a
    // list shown alone gets all the room beside the tree.
    for (int i = 0; i < 3; ++i) {
        auto* list = new ReportListView(centre);
        list->setObjectName(QStringLiteral("lvItems(%1)").arg(i));
        list->hide();
        list->installEventFilter(this);
        // The folder is looked up at the click, because the list joins m_lists only at the end of
        // this loop pass. Sorting goes by the column's key, so it does not depend on which columns
        // are shown.
        connect(list, &ReportListView::ColumnClicked, this, [this, list](int index) {
            ConsoleSort::SortListView_(*list, consoleparts::kListFolders[m_lists.indexOf(list)],
                list->ColumnKey(index), -1);
        });
        // This connection belongs to the selection model the list has now. Setting another model
        // on the view would create a new selection model, and the commands would no longer follow
        // the selection.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EnableDisableMenu(); });
        // The current item opens whatever the View command says (several rows may be
        // selected, a Shift double click).
        connect(list, &QAbstractItemView::doubleClicked, this, [this] {
            // No list is found before a folder is chosen, and the key is empty when no row is
            // selected; in both cases the double click opens nothing.
            ReportListView* shown = GetListView(m_sFolder);
            if (const QString key = shown ? SelectedItemKey(*shown) : QString(); !key.isEmpty())
                ItemOpen(key, m_sFolder);
        });
        layout->addWidget(list, 1);
        m_lists.append(list);
    }
    main->setCentralWidget(centre);

    QStatusBar* status = main->statusBar();
    status->setObjectName(QStringLiteral("ctlStatus"));
    status->setSizeGripEnabled(true);
    // Why the engine's faxes are missing takes the room; the countdown needs little.
    m_engineStatus = platform::forms::AddStatusPanel(status, QStringLiteral("ENGINE"), 4);
    m_status = platform::forms::AddStatusPanel(status, QStringLiteral("INTERFAX_TIMEOUT"));
    m_engineRetry = new mTelvoxUtils::EngineRetry(main);
    m_engineRetry->setObjectName(QStringLiteral("tmrEngineRetry"));
    // Refills whichever folder is shown when the timer fires, from all sources and not only from
    // InterFax.
    connect(m_engineRetry, &QTimer::timeout, this, [this] { FillFolder(m_sFolder, false); });
    m_tmrInterfaxTimeout = new QTimer(main);
    m_tmrInterfaxTimeout->setObjectName(QStringLiteral("tmrInterfaxTimeout"));
    m_tmrInterfaxTimeout->setInterval(250);
    connect(m_tmrInterfaxTimeout, &QTimer::timeout, this, [this] { tmrInterfaxTimeout_Timer(); });

    // Hidden labels serve as a store of texts: being part of the form, they can be localized with
    // it, and code reads the result back by name. A translation must keep the %s and %d marks and
    // the semicolons between the folder names.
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
    // The handler captures this form, so OnUnload() has to take it off again before the objects
    // its messages work with are released.
    platform::forms::SetMessageHandler(window,
        [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
            const QByteArray&) { OnPrivateMessage(message, wParam, lParam); });
}

// The order counts: texts are localized before they are read, the lists get their columns before
// the window is measured, and the account objects exist before the account menu and the first
// folder are filled.
void frmConsole::OnLoad()
{
    const QString source = QStringLiteral("frmConsole.Form_Load");
    Lang().LocalizeForm(Window());
    ctlToolbar_Localize();
    // The minimum size in whole pixels of the screen's twips per pixel.
    const int twipsPerPixel = std::max(1, int(std::lround(platform::forms::TwipsPerPixel())));
    // At 15 twips per pixel the minimum is 260 by 200 pixels. The lower limit of 1 above keeps
    // this division valid on a screen dense enough for the rounding to give 0.
    Window()->setMinimumSize(3900 / twipsPerPixel, 3000 / twipsPerPixel);
    m_bCanUnload = false;
    // Set at each load, so that the first show after it restores the toolbar and the remembered
    // account again.
    m_bFirstActivate = true;
    m_toolbarShown = false;
    m_toolbar->hide();

    for (int i = 0; i < m_lists.size(); ++i) {
        if (auto columns = ConsoleColumns::LoadColumns(consoleparts::kListFolders[i]))
            ConsoleColumns::SetControlColumns(*m_lists[i], *columns);
    }
    m_sFolder.clear();
    // The stored text may be empty or name no known folder. It is checked against kFolders because
    // SelectNode() below needs the key of a node that exists.
    QString first = consoleparts::Setting(QStringLiteral("Folder"), QStringLiteral("INBOX"));
    if (!consoleparts::kFolders.contains(first))
        first = QStringLiteral("INBOX");
    const QStringList captions = Control<QLabel>(QStringLiteral("lblFolders"))->text().split(u';');
    const std::pair<const char*, const char*> icons[] = { { "mail-folder-inbox", "received1" },
        { "mail-folder-outbox", "sending1" }, { "mail-folder-sent", "default" } };
    m_tree->clear();
    // value(i) gives an empty caption when the localized text has too few parts, where indexing
    // would go out of range: "Inbox;Outbox" would leave the third node without a caption but still
    // usable by its key.
    for (int i = 0; i < consoleparts::kFolders.size(); ++i)
        m_tree->AddNode({}, consoleparts::kFolders[i], captions.value(i),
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
                // Kept only after Connect has succeeded, so a set m_oFaxServer stands for a server
                // that accepted the connection. A failed Connect is logged and the load goes on
                // without it.
                m_oFaxServer = *server;
            } else {
                mLogger::LogError(connected.error().code, connected.error().description,
                    source + u".MSFax.Connect");
            }
        }
    }
    m_oTempFiles = std::make_unique<CTempFiles>();
    m_oTempFiles->Init(CTempFiles::ConsoleKey());
    m_oWebrelay = std::make_unique<CWebrelay>();
    m_oWebrelay->SetLogFilename(mLogger::GetLogFolder() + u"/WatchpostWebrelay.Log"_qs);
    m_oInterfaxAccounts = std::make_unique<CInterfaxAccounts>();
    m_oInterfaxSession.reset();
    // An empty key means that no account is active. The delayed login in eventFilter() relies on
    // this: it takes up the remembered account only while the key is still empty.
    m_sAccountKey.clear();
    m_sPendingAccountKey.clear();
    m_tmrInterfaxTimeout->stop();
    RefreshAccountMenu();
    treFolders_NodeClick();
    // Comes last because FirstPlace() adds up the lists' column widths, which are set earlier in
    // this load.
    PlaceFromSettings();
}

QRect frmConsole::FirstPlace()
{
    QWidget* window = Window();
    // Every folder's columns side by side with the tree, with room for a scroll bar.
    int listWidth = 0;
    // The widest list counts, not the sum of all three. Each width is its columns plus both frame
    // edges and a vertical scroll bar, so that showing the bar does not cover the last column.
    for (const ReportListView* list : m_lists) {
        double twips = 0;
        for (int i = 0; i < list->ColumnCount(); ++i)
            twips += list->ColumnWidthTwips(i);
        listWidth = std::max(listWidth,
            platform::forms::TwipsToPixels(int(std::ceil(twips))) + 2 * list->frameWidth()
                + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
    }
    const int spacing = platform::forms::TwipsToPixels(45);
    QSize size(m_tree->minimumWidth() + spacing + listWidth, 0);
    // The height is at least three fifths of the width: a width of 1000 pixels asks for 600. The
    // next line keeps either side from falling below the window's present size.
    size.setHeight(std::max(window->height(), size.width() * 3 / 5));
    size = size.expandedTo(window->size());
    QRect place(window->geometry().topLeft(), size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Room for the window manager's frame: the window must fit the screen whole.
        const QRect available = screen->availableGeometry().adjusted(0, 0, -32, -64);
        // The minimum size is applied after the screen's limit and so wins on a very small screen.
        // With 1920 by 1040 available, the window gets at most 1888 by 976.
        place.setSize(size.boundedTo(available.size()).expandedTo(window->minimumSize()));
        place.moveCenter(screen->availableGeometry().center());
    }
    return place;
}

// Each of the four values falls back on its own, so one unreadable setting does not discard the
// other three. Stored twips become pixels here: 12000 at 15 twips per pixel is 800.
void frmConsole::PlaceFromSettings()
{
    QWidget* window = Window();
    const double tpp = platform::forms::TwipsPerPixel();
    auto read = [tpp](const QString& key, int current) {
        bool ok = false;
        const float twips = consoleparts::Setting(key).toFloat(&ok);
        // A value that is no number, negative or beyond any screen keeps the current one.
        if (!ok || !std::isfinite(twips) || std::abs(twips) > 1440.0f * 1000)
            return current;
        return int(std::lround(twips / tpp));
    };
    // Until the user leaves a place of their own, the first place shows every column.
    const QRect now = FirstPlace();
    QRect place(read(QStringLiteral(".Left"), now.x()), read(QStringLiteral(".Top"), now.y()),
        read(QStringLiteral(".Width"), now.width()), read(QStringLiteral(".Height"), now.height()));
    place.setSize(place.size().expandedTo(window->minimumSize()));
    // A place off every screen (a screen that is gone) is brought back onto the first one.
    bool onScreen = false;
    // Any overlap with one screen's available area is enough, so a window placed partly beyond an
    // edge stays where the user left it.
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(place);
    if (!onScreen && QGuiApplication::primaryScreen()) {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        place.moveTopLeft(available.topLeft());
        place.setSize(place.size().boundedTo(available.size()));
    }
    window->setGeometry(place);
}

// The mode is not looked at: m_bCanUnload alone decides. A refusal leaves the window loaded, so
// OnUnload() and its saving do not follow; the flag must be set before the unload that is meant to
// end the console.
bool frmConsole::OnQueryUnload(UnloadMode)
{
    if (m_bCanUnload)
        return true;
    // While the tray runs, closing only hides: lists, selection and settings stay.
    Hide();
    return false;
}

// The settings are saved while the session still stands: DropInterfaxSession() leaves no account
// active, and saving after it would lose the account to log in to at the next start.
void frmConsole::OnUnload()
{
    ShowInterfaxTimeout(false);
    SaveSettings();
    // Taken off before the members below are released, so that a private message still in the
    // queue cannot reach a handler that uses them.
    platform::forms::SetMessageHandler(Window(), {});
    m_oFaxServer.reset();
    DropInterfaxSession();
    m_oWebrelay.reset();
    m_oInterfaxAccounts.reset();
    m_oTempFiles.reset(); // removes what is no longer open, lists the rest for the next run
}

void frmConsole::SaveSettings()
{
    // Everything the window keeps, in one transaction: a kill leaves the old or the new.
    QList<mAppSettings::Setting> settings { { QStringLiteral("InterfaxAccount"), m_sAccountKey },
        { QStringLiteral("Folder"), m_sFolder } };
    QWidget* window = Window();
    // A minimised or maximised window does not have the geometry the user gave it. The four place
    // settings are then left out, and those stored earlier stay valid.
    if (!(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        const double tpp = platform::forms::TwipsPerPixel();
        const QRect place = window->geometry();
        // Stored in twips, the unit PlaceFromSettings() expects, so the size holds when the pixel
        // density changes: 800 pixels at 15 twips per pixel are written as 12000.
        settings.append({ QStringLiteral(".Width"), QString::number(place.width() * tpp) });
        settings.append({ QStringLiteral(".Height"), QString::number(place.height() * tpp) });
        settings.append({ QStringLiteral(".Left"), QString::number(place.x() * tpp) });
        settings.append({ QStringLiteral(".Top"), QString::number(place.y() * tpp) });
    }
    for (int i = 0; i < m_lists.size(); ++i) {
        auto columns = ConsoleColumns::LoadColumns(consoleparts::kListFolders[i]);
        if (!columns)
            continue;
        // The loaded definitions are the base, and the list's present state is written over them.
        // A folder whose definitions did not load is skipped above, so nothing is stored for it.
        ConsoleColumns::GetControlColumns(*m_lists[i], *columns);
        settings.append(ConsoleColumns::ColumnSettings(consoleparts::kListFolders[i], *columns));
    }
    if (!mAppSettings::SaveSettings(
            QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"), settings))
        mLogger::LogError(5, QStringLiteral("the console's settings cannot be stored"),
            QStringLiteral("frmConsole.Form_Unload"));
}

// Watches the window for its first show and the three lists for their keys. A key handled here
// ends with true and does not reach the list; other events go on to Form.
bool frmConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (IsLoaded() && watched == Window() && event->type() == QEvent::Show && m_bFirstActivate) {
        m_bFirstActivate = false;
        // A missing setting shows the toolbar. A text that is no number converts to 0 and hides
        // it.
        ShowToolbar(
            consoleparts::Setting(QStringLiteral("ShowToolbar"), QStringLiteral("1")).toInt() != 0);
        // The remembered account logs in once the window is up: its reloads may ask for a
        // password over it.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the event loop has run since the timer was set: the window may
            // have been unloaded, or a login message may already have made an account active.
            if (!IsLoaded() || !m_oInterfaxAccounts || !m_sAccountKey.isEmpty())
                return;
            const QString key = consoleparts::Setting(QStringLiteral("InterfaxAccount"));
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
            // Taken even when the command is disabled, so the list never acts on the key by
            // itself. The same holds for Enter below.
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
        // wParam asks for the inbound list and lParam for the outbound one: 1 and 0 reload only
        // the received faxes.
        ReloadInterfaxFaxes(wParam != 0, lParam != 0);
        break;
    case kWmConsoleLoginInterfax:
        // The sender must set m_sPendingAccountKey before posting the message. It is passed by
        // reference, so it may be emptied only after the call; emptying it first would hand over
        // an empty key.
        LoginInterfax2(m_sPendingAccountKey);
        m_sPendingAccountKey.clear();
        break;
    default:
        break;
    }
}

// Show() comes first because it loads the form when needed, and Window() is used right after it.
// Only the minimised bit is cleared, so a window that was maximised before comes back maximised.
void frmConsole::ShowConsole()
{
    Show(Modality::Modeless);
    QWidget* window = Window();
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}
