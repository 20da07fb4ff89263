#include "cover_editor/CMainFrame.h"

#include "cover_editor/CLyt2Doc.h"
#include "cover_editor/CLyt2View.h"
#include "cover_editor/KeptPages.h"
#include "cover_editor/LytBitmap.h"
#include "cover_editor/LytButton.h"
#include "cover_editor/LytMenu.h"
#include "cover_editor/LytProps.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/BarParts.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/LockKeys.h"
#include "platform/forms/WindowHandles.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/gdi/Gdi.h"
#include "platform/log/Log.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/Spooler.h"
#include "platform/process/SessionEnd.h"
#include "platform/process/StandardStreams.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtEndian>

namespace {

constexpr char kRecentKey[] = "Software\\Orbil\\Cover Page Editor\\Recent File List";
constexpr int kRecentCount = 4;
constexpr char kSettingsKey[] = "Software\\Orbil\\Cover Page Editor\\Settings";

// The status bar's indicator panes and the lock key each shows.
struct Indicator {
    const char* key;
    platform::forms::LockKey lock;
};
constexpr Indicator kIndicators[] = { { "CAP", platform::forms::LockKey::Caps },
    { "NUM", platform::forms::LockKey::Num }, { "SCRL", platform::forms::LockKey::Scroll } };

EngineApps& Engine()
{
    static EngineApps apps;
    return apps;
}

// The page windows asking whether to save their page (and, on Yes, for its name), now.
int g_asking = 0;

std::optional<PageMetrics>& Metrics()
{
    static std::optional<PageMetrics> metrics;
    return metrics;
}

QString ReadRecent(int number)
{
    using namespace platform::registry;
    Key key = 0;
    if (OpenKey(kCurrentUser, QString::fromLatin1(kRecentKey), kKeyQueryValue, &key) != 0)
        return {};
    QByteArray data;
    std::uint32_t size = 4096;
    std::uint32_t type = 0;
    const bool ok = QueryValue(key, QStringLiteral("File%1").arg(number), &type, &data, &size) == 0;
    CloseKey(key);
    return ok && type == kRegSz ? TextFromData(data) : QString();
}

// The pages the print preview showed last time (1 or 2); 0 when it never was shown.
int ReadPreviewPages()
{
    using namespace platform::registry;
    Key key = 0;
    if (OpenKey(kCurrentUser, QString::fromLatin1(kSettingsKey), kKeyQueryValue, &key) != 0)
        return 0;
    QByteArray data;
    std::uint32_t size = 4;
    std::uint32_t type = 0;
    const bool ok = QueryValue(key, QStringLiteral("PreviewPages"), &type, &data, &size) == 0;
    CloseKey(key);
    if (!ok || type != kRegDword || data.size() != 4)
        return 0;
    return int(qFromLittleEndian<std::int32_t>(data.constData()));
}

void WritePreviewPages(int pages)
{
    using namespace platform::registry;
    Key key = 0;
    if (CreateKey(kCurrentUser, QString::fromLatin1(kSettingsKey), kKeySetValue, &key) != 0)
        return; // a convenience, as the recent-file list
    QByteArray data(4, '\0');
    qToLittleEndian<std::int32_t>(pages, data.data());
    SetValue(key, QStringLiteral("PreviewPages"), kRegDword, data);
    CloseKey(key);
}

} // namespace

QIcon EditorIcon()
{
    static QIcon icon;
    if (icon.isNull()) {
        // The editor's picture, as the tray's menu shows it; the suite's own without it.
        const QString path = platform::InstallDir() + u"/Icons/ICO_FAX_COVER.png"_qs;
        icon = QFileInfo::exists(path) ? QIcon(path) : platform::forms::ProgramIcon();
    }
    return icon;
}

PageMetrics DisplayMetrics()
{
    if (!Metrics()) {
        PageMetrics metrics;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            metrics.logPixelsX = std::max(1, int(std::lround(screen->logicalDotsPerInchX())));
            metrics.logPixelsY = std::max(1, int(std::lround(screen->logicalDotsPerInchY())));
        }
        Metrics() = metrics;
    }
    return *Metrics();
}

CChildFrame::CChildFrame(CLyt2Doc* document, CLyt2View* view, QWidget* parent)
    : QMdiSubWindow(parent)
    , m_document(document)
    , m_view(view)
{
    setObjectName(QStringLiteral("CChildFrame"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(EditorIcon());
    // The page keeps its size and scrolls inside its window, so that the window can be smaller
    // than its page: tiled windows share the area instead of standing beyond its edge.
    auto* page = new QScrollArea(this);
    page->setFrameShape(QFrame::NoFrame);
    page->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page->setWidget(view);
    setWidget(page);
    // A page in several windows numbers them, "Untitled1:1", "Untitled1:2".
    const auto title = [this] {
        const QList<CLyt2View*>& views = m_document->Views();
        const QString number = views.size() > 1 && views.contains(m_view)
            ? u':' + QString::number(views.indexOf(m_view) + 1)
            : QString();
        setWindowTitle(
            m_document->GetTitle() + number + (m_document->IsModified() ? u"*"_qs : QString()));
    };
    connect(document, &CLyt2Doc::TitleChanged, this, title);
    title();
    setMaximumHeight(1200);
}

CChildFrame::~CChildFrame()
{
    // The view uses the page until it is gone, so it goes first.
    disconnect(m_document, nullptr, this, nullptr);
    CLyt2Doc* document = m_document;
    delete m_view;
    m_view = nullptr;
    if (document->Views().isEmpty())
        delete document;
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    if (m_document->IsModified() && m_document->Views().size() == 1) {
        ++g_asking;
        const auto asked = qScopeGuard([] { --g_asking; });
        const int answer
            = EditorMessage(QStringLiteral("Save changes to %1?").arg(m_document->GetTitle()),
                platform::forms::kMbYesNoCancel | platform::forms::kMbIconExclamation);
        auto* frame = qobject_cast<CMainFrame*>(window());
        if (answer == platform::forms::kIdCancel
            || (answer == platform::forms::kIdYes
                && (!frame || !frame->SavePage(this, m_document->PathName())))) {
            event->ignore();
            return;
        }
    }
    // The user saw the page go: a copy kept at a session's end has done its work.
    if (m_document->Views().size() == 1)
        keptpages::DropKeptPage(*m_document);
    event->accept();
}

CMainFrame::CMainFrame()
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(QStringLiteral("Cover Page Editor"));
    setWindowIcon(EditorIcon());
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    DisplayMetrics();
    BuildMenus();
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    // The lock keys' panes: each shows its name while its key is on, and nothing otherwise.
    for (const Indicator& indicator : kIndicators) {
        QLabel* pane
            = platform::forms::AddStatusPanel(statusBar(), QString::fromLatin1(indicator.key));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL"))
            + 2 * pane->fontMetrics().averageCharWidth());
    }
    UpdateIndicators();
    // A lock key can change in any window of the program, or in another program meanwhile.
    qApp->installEventFilter(this);
    m_previewPages = ReadPreviewPages();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (auto* child = qobject_cast<CChildFrame*>(window); child && child->View())
            child->View()->Activate();
        UpdateMenus();
    });
    platform::forms::HandleOf(this); // an entry of the window table: found from outside
    BMPProps::SetImportTargetHandler([this](QWidget* window, BMPProps* dialog) {
        if (window)
            SetImportTarget(dialog);
        else if (m_importTarget == dialog)
            SetImportTarget(nullptr);
    });
    LytBitmap::SetMessageHandler([](const QString& text) { EditorMessage(text); });
    UpdateMenus();
    resize(900, 800);

    // The engine announces converted print jobs to this window.
    platform::forms::SetMessageHandler(this,
        [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
            const QByteArray& record) {
            if (message == kEngineNotifyMessage)
                OnEngineNotify(wParam, lParam ? &record : nullptr);
        });
    m_importTarget = nullptr;
    if (Engine().registerApp) {
        m_registration
            = Engine().registerApp(QByteArray(kCoverPagePrinter), platform::forms::HandleOf(this));
        if (m_registration != 0 && Engine().subscribe)
            Engine().subscribe(m_registration, 0);
    }
}

void CMainFrame::SetEngineApps(EngineApps apps)
{
    Engine() = std::move(apps);
}

void CMainFrame::Unregister()
{
    if (m_registration != 0 && Engine().unregisterApp)
        Engine().unregisterApp(m_registration);
    m_registration = 0;
    m_importTarget = nullptr;
}

CMainFrame::~CMainFrame()
{
    Unregister();
    BMPProps::SetImportTargetHandler({});
    LytBitmap::SetMessageHandler({});
    // Pages go before the clipboard and the menus they use.
    for (QMdiSubWindow* child : m_mdi->subWindowList()) {
        child->setAttribute(Qt::WA_DeleteOnClose, false);
        delete child;
    }
    m_clipboard.Clear();
}

QAction* CMainFrame::Command(QMenu* menu, const QString& text, int id, const QKeySequence& keys)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    action->setData(id);
    if (!keys.isEmpty())
        action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
}

void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    m_fileMenu = bar->addMenu(QStringLiteral("&File"));
    Command(m_fileMenu, QStringLiteral("&New\tCtrl+N"), 57600, QKeySequence::New);
    Command(m_fileMenu, QStringLiteral("&Open...\tCtrl+O"), 57601, QKeySequence::Open);
    m_pageOnly << Command(m_fileMenu, QStringLiteral("&Close"), 57602);
    m_pageOnly << Command(m_fileMenu, QStringLiteral("&Save\tCtrl+S"), 57603, QKeySequence::Save);
    m_pageOnly << Command(m_fileMenu, QStringLiteral("Save &As..."), 57604);
    m_pageOnly << m_fileMenu->addSeparator();
    m_pageOnly << Command(
        m_fileMenu, QStringLiteral("&Print...\tCtrl+P"), 57607, QKeySequence::Print);
    m_pageOnly << Command(m_fileMenu, QStringLiteral("Print Pre&view"), 57609);
    Command(m_fileMenu, QStringLiteral("P&rint Setup..."), 57606);
    m_fileMenu->addSeparator();
    m_recentMenu = m_fileMenu; // the recent files follow this separator
    m_fileMenu->addSeparator()->setObjectName(QStringLiteral("recentEnd"));
    Command(m_fileMenu, QStringLiteral("E&xit"), 57665);
    connect(m_fileMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });

    m_editMenu = bar->addMenu(QStringLiteral("&Edit"));
    Command(m_editMenu, QStringLiteral("&Undo\tCtrl+Z"), 57643, QKeySequence::Undo);
    m_editMenu->addSeparator();
    Command(m_editMenu, QStringLiteral("Cu&t\tCtrl+X"), 57635, QKeySequence::Cut);
    Command(m_editMenu, QStringLiteral("&Copy\tCtrl+C"), 57634, QKeySequence::Copy);
    Command(m_editMenu, QStringLiteral("&Paste\tCtrl+V"), 57637, QKeySequence::Paste);
    m_editMenu->addSeparator();
    Command(m_editMenu, QStringLiteral("&Select All\tCtrl+A"), 32785, QKeySequence::SelectAll);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    QToolBar* tools = addToolBar(QStringLiteral("Toolbar"));
    tools->setObjectName(QStringLiteral("ToolBar"));
    QAction* toolbarItem = tools->toggleViewAction();
    toolbarItem->setText(QStringLiteral("&Toolbar"));
    view->addAction(toolbarItem);
    QAction* statusItem = view->addAction(QStringLiteral("&Status Bar"));
    statusItem->setCheckable(true);
    statusItem->setChecked(true);
    connect(statusItem, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    m_pageOnly << view->addSeparator();
    m_pageOnly << Command(view, QStringLiteral("Edit - 100%"), kZoom100);
    m_pageOnly << Command(view, QStringLiteral("View - 75%"), kZoom75);
    m_pageOnly << Command(view, QStringLiteral("View - 50%"), kZoom50);

    m_insertMenu = bar->addMenu(QStringLiteral("&Insert"));
    m_insertMenu->addSeparator();
    m_objectsMenu = bar->addMenu(QStringLiteral("Objects"));
    QMenu* alignment = m_objectsMenu->addMenu(QStringLiteral("Alignment"));
    Command(alignment, QStringLiteral("Left"), 32781)
        ->setStatusTip(QStringLiteral("Align Left Edges to Leftmost Object"));
    Command(alignment, QStringLiteral("Right"), 32782)
        ->setStatusTip(QStringLiteral("Align Right Edges to Rightmost Object"));
    Command(alignment, QStringLiteral("Top"), 32783)
        ->setStatusTip(QStringLiteral("Align Top Edges with Topmost Object"));
    Command(alignment, QStringLiteral("Bottom"), 32784)
        ->setStatusTip(QStringLiteral("Align Bottom Edges with Bottommost Object"));
    m_windowMenu = bar->addMenu(QStringLiteral("&Window"));
    Command(m_windowMenu, QStringLiteral("&New Window"), 57648);
    Command(m_windowMenu, QStringLiteral("&Cascade"), 57650);
    Command(m_windowMenu, QStringLiteral("&Tile"), 57651);
    // The next and previous pane, F6 and Shift+F6, in no menu: the pages' windows are the panes.
    for (const auto& [id, keys] : { std::pair { 57680, QKeySequence(Qt::Key_F6) },
             std::pair { 57681, QKeySequence(Qt::SHIFT | Qt::Key_F6) } }) {
        auto* pane = new QAction(this);
        pane->setObjectName(QStringLiteral("cmd%1").arg(id));
        pane->setData(id);
        pane->setShortcut(keys);
        connect(pane, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
        addAction(pane);
    }

    const auto icon
        = [this](QStyle::StandardPixmap pixmap) { return style()->standardIcon(pixmap); };
    struct Tool {
        const char* tip;
        int id;
        QStyle::StandardPixmap pixmap;
    };
    for (const Tool& t : { Tool { "New", 57600, QStyle::SP_FileIcon },
             Tool { "Open", 57601, QStyle::SP_DialogOpenButton },
             Tool { "Save", 57603, QStyle::SP_DialogSaveButton }, Tool { nullptr, 0, {} },
             Tool { "Cut", 57635, QStyle::SP_DialogDiscardButton },
             Tool { "Copy", 57634, QStyle::SP_FileDialogDetailedView },
             Tool { "Paste", 57637, QStyle::SP_FileDialogContentsView }, Tool { nullptr, 0, {} },
             Tool { "Print", 57607, QStyle::SP_ComputerIcon },
             Tool { "Scale Up", 32796, QStyle::SP_ArrowUp },
             Tool { "Scale Down", 32797, QStyle::SP_ArrowDown },
             Tool { "Change background", 32799, QStyle::SP_DesktopIcon } }) {
        if (!t.tip) {
            tools->addSeparator();
            continue;
        }
        QAction* action = tools->addAction(icon(t.pixmap), QString::fromLatin1(t.tip));
        action->setObjectName(QStringLiteral("tool%1").arg(t.id));
        const int id = t.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    int index = 0;
    for (LytButton& button : LytButton::Buttons()) {
        if (32800 + index > 32899)
            break;
        button.Init(tools, 32800 + index, this);
        ++index;
    }
    for (QMenu* menu : { m_editMenu, view, m_insertMenu, m_objectsMenu, alignment })
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
}

void CMainFrame::UpdateMenus()
{
    const bool page = ActiveChild() != nullptr;
    for (QAction* action : std::as_const(m_pageOnly))
        action->setVisible(page);
    for (QMenu* menu : { m_editMenu, m_insertMenu, m_objectsMenu, m_windowMenu })
        menu->menuAction()->setVisible(page);
    if (page && !m_menusAppended) {
        // Once per process: the context menus' items and the Insert menu's merge fields.
        m_menusAppended = true;
        int i = 0;
        for (LytMenu* menu : LytMenu::Menus()) {
            if (32900 + i > 33000)
                break;
            menu->AppendToMenus(m_objectsMenu, 32900 + i, this);
            ++i;
        }
        InsertTextMenu::Instance().AppendToMenu(m_insertMenu, this);
    }
    const auto update = [this](QWidget* holder) {
        for (QAction* action : holder->findChildren<QAction*>()) {
            bool ok = false;
            const int id = action->data().toInt(&ok);
            if (ok && id)
                action->setEnabled(IsCommandEnabled(id));
        }
    };
    update(menuBar());
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            const QString name = action->objectName();
            const int id = name.mid(name.startsWith(u"tool") ? 4 : 3).toInt();
            if (id)
                action->setEnabled(IsCommandEnabled(id));
        }
    }
}

CChildFrame* CMainFrame::ActiveChild() const
{
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    if (!active && !m_mdi->subWindowList().isEmpty())
        active = m_mdi->subWindowList().last();
    return qobject_cast<CChildFrame*>(active);
}

QList<CChildFrame*> CMainFrame::Children() const
{
    QList<CChildFrame*> children;
    for (QMdiSubWindow* child : m_mdi->subWindowList()) {
        if (auto* frame = qobject_cast<CChildFrame*>(child))
            children << frame;
    }
    return children;
}

bool CMainFrame::IsCommandEnabled(int id)
{
    CChildFrame* child = ActiveChild();
    switch (id) {
    case 57600:
    case 57601:
    case 57606:
    case 57665:
        return true;
    case 57602:
    case 57603:
    case 57604:
    case 57607:
    case 57609:
    case 57648:
    case 57650:
    case 57651:
    case 57680:
    case 57681:
        return child != nullptr;
    default:
        return child && child->View()->IsCommandEnabled(id);
    }
}

void CMainFrame::OnCommand(int id)
{
    CChildFrame* child = ActiveChild();
    switch (id) {
    case 57600:
        NewPage();
        break;
    case 57601: {
        platform::forms::OpenFileRequest request;
        request.filter
            = QStringLiteral("Cover Pages (*.pg)") + QChar(0) + QStringLiteral("*.pg") + QChar(0);
        if (const auto path = platform::forms::Dialogs().OpenFile(request))
            OpenPage(*path);
        break;
    }
    case 57602:
        if (child)
            child->close();
        break;
    case 57603:
        if (child)
            SavePage(child, child->Document()->PathName());
        break;
    case 57604:
        if (child)
            SavePage(child, QString());
        break;
    case 57606:
        if (const auto printer = ChoosePrinter(QStringLiteral("Print Setup")))
            m_printer = *printer;
        break;
    case 57607:
        if (child)
            Print(child);
        break;
    case 57609:
        if (child)
            ShowPreview(child);
        break;
    case 57648:
        if (child)
            NewWindow(child);
        break;
    case 57650:
        Cascade();
        break;
    case 57651:
        m_mdi->tileSubWindows();
        break;
    case 57665:
        close();
        break;
    case 57680:
        m_mdi->activateNextSubWindow();
        ScrollToActiveChild();
        break;
    case 57681:
        m_mdi->activatePreviousSubWindow();
        ScrollToActiveChild();
        break;
    default:
        if (id >= 57616 && id <= 57619) {
            const QStringList recent = RecentFiles();
            if (id - 57616 < recent.size())
                OpenPage(recent.at(id - 57616));
        } else if (child) {
            child->View()->OnCommand(id);
        }
        break;
    }
    UpdateMenus();
}

void CMainFrame::Cascade()
{
    // The area's own cascade gives each window its size hint, which for a page that scrolls in
    // its window is a scroll area's small default: the windows shrank to a title bar. Here they
    // step down by a title bar from the area's corner, each wholly in sight and as large as the
    // steps leave it, never larger than the window that shows its whole page.
    QList<CChildFrame*> children;
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::StackingOrder)) {
        auto* child = qobject_cast<CChildFrame*>(window);
        if (child && child->isVisible() && !child->isMinimized())
            children << child;
    }
    if (children.isEmpty())
        return;
    const QRect area = m_mdi->viewport()->rect();
    const int step = std::max(children.first()->contentsMargins().top(), 1);
    // As many steps as the windows need, but no more than a third of the area's height, so
    // that each window keeps two thirds of it; further windows start again at the corner.
    const int steps = std::min(int(children.size()) - 1, area.height() / (3 * step));
    const QSize room(area.width() - steps * step, area.height() - steps * step);
    for (int i = 0; i < children.size(); ++i) {
        CChildFrame* child = children[i];
        if (child->isMaximized())
            child->showNormal();
        // The size the view gives the window at its zoom: the whole page and the window's frame.
        const QSize page = child->View()->size();
        const QMargins chrome = child->contentsMargins();
        const QSize whole(
            std::max(page.width() + 20, page.width() + chrome.left() + chrome.right()),
            std::max(page.height() + 40, page.height() + chrome.top() + chrome.bottom()));
        const int offset = step * (i % (steps + 1));
        child->setGeometry(QRect(QPoint(area.left() + offset, area.top() + offset),
            whole.boundedTo(room).expandedTo(child->minimumSizeHint())));
        child->raise();
    }
    m_mdi->setActiveSubWindow(children.last());
}

void CMainFrame::ScrollToActiveChild()
{
    // A page window is as large as its page, so the area scrolls over them: without this the
    // focus could move to a window out of sight, with nothing to show where it went.
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    if (!active)
        return;
    const QRect view = m_mdi->viewport()->rect();
    const QRect place = active->geometry(); // in the viewport's coordinates
    if (!view.contains(place.topLeft()) || place.left() > view.right() - 32)
        m_mdi->horizontalScrollBar()->setValue(
            m_mdi->horizontalScrollBar()->value() + place.left() - view.left());
    if (!view.contains(place.topLeft()) || place.top() > view.bottom() - 32)
        m_mdi->verticalScrollBar()->setValue(
            m_mdi->verticalScrollBar()->value() + place.top() - view.top());
}

CChildFrame* CMainFrame::AddChild(CLyt2Doc* document)
{
    auto* view = new CLyt2View(document, this);
    auto* child = new CChildFrame(document, view);
    m_mdi->addSubWindow(child);
    view->OnInitialUpdate();
    child->show();
    m_mdi->setActiveSubWindow(child);
    UpdateMenus();
    return child;
}

CChildFrame* CMainFrame::NewPage()
{
    auto* document = new CLyt2Doc(DisplayMetrics());
    document->OnNewDocument();
    return AddChild(document);
}

CChildFrame* CMainFrame::NewWindow(CChildFrame* child)
{
    return AddChild(child->Document());
}

namespace {

enum class Action { Open, Print, PrintTo };

// The action of a command line and its parameters: the page, then the printer, its driver and
// its port.
Action ParseCommandLine(const QStringList& arguments, QStringList* parameters)
{
    Action action = Action::Open;
    for (const QString& argument : arguments) {
        // Only the two print switches are switches: every absolute path starts with "/".
        const bool switchMark = argument.startsWith(u'/') || argument.startsWith(u'-');
        const QString name = switchMark ? argument.mid(1).toLower() : QString();
        if (name == u"p")
            action = Action::Print;
        else if (name == u"pt")
            action = Action::PrintTo;
        else if (parameters)
            *parameters << argument;
    }
    return action;
}

} // namespace

bool CMainFrame::OpensWindow(const QStringList& arguments)
{
    return ParseCommandLine(arguments, nullptr) == Action::Open;
}

CMainFrame::CommandLineOutcome CMainFrame::ProcessCommandLine(const QStringList& arguments)
{
    QStringList parameters; // the page, then the printer, its driver and its port
    const Action action = ParseCommandLine(arguments, &parameters);
    if (action == Action::Open) {
        if (!(parameters.isEmpty()
                    ? NewPage()
                    : OpenPage(parameters.constFirst(), platform::process::SayOnStandardError)))
            return CommandLineOutcome::Failed;
        OpenKeptPages();
        return CommandLineOutcome::Show;
    }
    // A print from the command line may have a script behind it and nobody at the screen: its
    // refusal is also one line on standard error.
    const auto refuse = [](const QString& reason) {
        EditorMessage(reason);
        platform::process::SayOnStandardError(reason);
        return CommandLineOutcome::Failed;
    };
    if (parameters.isEmpty() || (action == Action::PrintTo && parameters.size() < 2))
        return refuse(action == Action::Print
                ? QStringLiteral("Name the cover page to print after /p.")
                : QStringLiteral("Name the cover page and the printer after /pt."));
    CChildFrame* child = OpenPage(parameters.constFirst(), platform::process::SayOnStandardError);
    if (!child)
        return CommandLineOutcome::Failed;
    // A print from the command line goes to the printer asked for, never to Print Setup's.
    QString printer;
    if (action == Action::PrintTo)
        printer = parameters.at(1);
    else if (platform::print::GetDefaultPrinter(&printer) != 0)
        printer.clear();
    const auto printed = printer.isEmpty()
        ? std::expected<void, QString>(std::unexpected(
            u"Could not start print job: there is no default printer (none is chosen in the "
            "printer settings, and CUPS names no default destination). Name a printer after "
            "/pt."_qs))
        : PrintPage(child, printer);
    if (!printed) {
        // The run may have no one in front of it: its caller reads why in the log.
        platform::log::Write(platform::log::Kind::Error, 0,
            QStringLiteral("CMainFrame::ProcessCommandLine"),
            u"cannot print "_qs + parameters.constFirst() + u": " + printed.error());
        return refuse(printed.error());
    }
    return CommandLineOutcome::Printed;
}

void CMainFrame::OpenKeptPages()
{
    int opened = 0;
    for (const keptpages::KeptPage& kept : keptpages::TakeKeptPages()) {
        auto* document = new CLyt2Doc(DisplayMetrics());
        if (auto read = document->OnOpenKeptPage(kept.folder, kept.origin); !read) {
            // Left where it is, for the user to find: nothing of it is thrown away.
            platform::log::Write(platform::log::Kind::Error, 0,
                QStringLiteral("CMainFrame::OpenKeptPages"),
                u"the page kept in "_qs + kept.folder + u" cannot be read: " + read.error());
            delete document;
            continue;
        }
        AddChild(document);
        ++opened;
    }
    if (opened > 0)
        statusBar()->showMessage(
            QStringLiteral("Pages changed when the last session ended are open again: save them "
                           "or close them."));
}

void CMainFrame::EndWithTheSession()
{
    const auto heard = platform::process::HandleSessionEnd(this,
        [this](const platform::process::SessionEndSignal& signal) { OnSessionEnd(signal.name); });
    if (!heard)
        platform::log::Write(platform::log::Kind::Warning, 0,
            QStringLiteral("CMainFrame::EndWithTheSession"),
            u"the end of the session cannot be heard: "_qs + heard.error());
    // A display that goes away takes the questions with it: what is changed is kept, as at a
    // second signal, and opens again at the next start.
    platform::forms::AddDisplayLossStep([frame = QPointer<CMainFrame>(this)] {
        if (frame)
            frame->KeepChangedPages(u"the loss of the display"_qs, true);
    });
}

void CMainFrame::OnSessionEnd(const QString& signal)
{
    // A signal while the editor asks, or before its close began: the session will not wait
    // for the answer.
    const bool endNow = m_sessionClosePending || g_asking > 0;
    // Kept before anything is asked: the session may end the editor before anyone answers.
    const bool anyKept = KeepChangedPages(signal, endNow);
    if (endNow) {
        QCoreApplication::exit(0);
        return;
    }
    if (!anyKept)
        platform::log::Write(platform::log::Kind::Info, 0,
            QStringLiteral("CMainFrame::OnSessionEnd"), u"asked to end by "_qs + signal);
    // After the signal's event, not inside it: the questions run loops of their own.
    m_sessionClosePending = true;
    QTimer::singleShot(0, this, [this] {
        close();
        m_sessionClosePending = false;
    });
}

bool CMainFrame::KeepChangedPages(const QString& cause, bool endNow)
{
    const QString source = QStringLiteral("CMainFrame::OnSessionEnd");
    QList<CLyt2Doc*> seen;
    for (CChildFrame* child : Children()) {
        CLyt2Doc* document = child->Document();
        if (!document->IsModified() || seen.contains(document))
            continue;
        seen << document;
        const QString title = document->GetTitle();
        if (auto where = keptpages::KeepPage(*document); !where)
            platform::log::Write(platform::log::Kind::Error, 0, source,
                (endNow ? u"ended by "_qs : u"asked to end by "_qs) + cause + u": " + title
                    + u" cannot be kept: " + where.error());
        else if (endNow)
            platform::log::Write(platform::log::Kind::Warning, 0, source,
                u"ended by "_qs + cause + u" before " + title + u" was saved or closed: kept in "
                    + *where + u", it opens again at the editor's next start");
        else
            platform::log::Write(platform::log::Kind::Warning, 0, source,
                u"asked to end by "_qs + cause + u": " + title + u" is kept in " + *where
                    + u" until it is saved or closed");
    }
    return !seen.isEmpty();
}

CChildFrame* CMainFrame::OpenPage(
    const QString& path, const std::function<void(const QString&)>& alsoTell)
{
    auto* document = new CLyt2Doc(DisplayMetrics());
    if (auto opened = document->OnOpenDocument(path); !opened) {
        delete document;
        const QString reason
            = QStringLiteral("Failed to open document.\n%1: %2").arg(path, opened.error());
        EditorMessage(reason);
        if (alsoTell)
            alsoTell(reason);
        return nullptr;
    }
    AddRecent(document->PathName());
    return AddChild(document);
}

bool CMainFrame::SavePage(CChildFrame* child, const QString& path)
{
    QString target = path;
    if (target.isEmpty()) {
        platform::forms::SaveFileRequest request;
        request.owner = platform::forms::HandleOf(this);
        request.title = QStringLiteral("Save As");
        request.initialPath = child->Document()->PathName().isEmpty()
            ? child->Document()->GetTitle()
            : child->Document()->PathName();
        request.filter
            = QStringLiteral("Cover Pages (*.pg)") + QChar(0) + QStringLiteral("*.pg") + QChar(0);
        request.defaultExtension = QStringLiteral("pg");
        const auto chosen = platform::forms::Dialogs().SaveFile(request);
        if (!chosen || chosen->isEmpty())
            return false;
        target = *chosen;
    }
    const bool created = !QFileInfo::exists(target);
    if (auto saved = child->Document()->OnSaveDocument(target); !saved) {
        EditorMessage(
            QStringLiteral("Failed to save document.\n%1: %2").arg(target, saved.error()));
        return false;
    }
    if (created)
        (void)platform::FollowUserFileMask(target);
    AddRecent(child->Document()->PathName());
    return true;
}

std::expected<void, QString> CMainFrame::PrintPage(CChildFrame* child, const QString& printer)
{
    namespace print = platform::print;
    const QString failed = QStringLiteral("Could not start print job.");
    QString name = printer.isEmpty() ? m_printer : printer;
    if (!child || (name.isEmpty() && print::GetDefaultPrinter(&name) != 0))
        return std::unexpected(failed);
    // A document not ended is aborted when it goes: a failed print leaves no job queued.
    print::PrintDocument document;
    if (const std::int32_t error = document.StartDoc(name, child->Document()->GetTitle());
        error != 0) {
        // The printer looked for is named, so that a user can tell a missing one from a typo.
        const QString why = error == print::kErrorInvalidPrinterName
            ? QStringLiteral("no printer of that name is set up")
            : QStringLiteral("error %1").arg(error);
        return std::unexpected(
            failed.chopped(1) + QStringLiteral(" on \"%1\": %2.").arg(name, why));
    }
    bool drawn = false;
    if (const auto surface = document.StartPageSurface()) {
        platform::gdi::DeviceContext dc(surface);
        drawn = child->View()->PrintPage(dc, surface->DpiX(), surface->DpiY());
    }
    if (!drawn || document.EndPage() != 0 || document.EndDoc() != 0)
        return std::unexpected(failed);
    return {};
}

std::optional<QString> CMainFrame::ChoosePrinter(const QString& title)
{
    QString current = m_printer;
    if (current.isEmpty() && platform::print::GetDefaultPrinter(&current) != 0)
        current.clear();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PrinterDialog"));
    dialog.setWindowTitle(title);
    platform::forms::HandleOf(&dialog); // driven and closed from outside as any window
    auto* layout = new QFormLayout(&dialog);
    auto* printers = new QComboBox(&dialog);
    printers->setObjectName(QStringLiteral("Printer"));
    printers->addItems(platform::print::EnumPrinterNames());
    printers->setMinimumContentsLength(32); // long queue names stay readable
    printers->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Without a default the first printer is offered rather than an empty choice.
    printers->setCurrentIndex(std::max(0, printers->findText(current)));
    layout->addRow(QStringLiteral("&Name:"), printers);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(printers->currentIndex() >= 0);
    connect(printers, &QComboBox::currentIndexChanged, buttons,
        [buttons](int index) { buttons->button(QDialogButtonBox::Ok)->setEnabled(index >= 0); });
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted || printers->currentIndex() < 0)
        return std::nullopt;
    return printers->currentText();
}

void CMainFrame::Print(CChildFrame* child)
{
    const auto printer = ChoosePrinter(QStringLiteral("Print"));
    if (!printer)
        return;
    if (const auto printed = PrintPage(child, *printer); !printed)
        EditorMessage(printed.error());
}

void CMainFrame::ShowPreview(CChildFrame* child)
{
    // The page exactly as it goes to the printer, drawn at the screen's resolution.
    const PageMetrics metrics = DisplayMetrics();
    auto dc = platform::gdi::DeviceContext::CreateMemoryDC();
    dc->SelectObject(platform::gdi::CreateBitmap(int(metrics.Width()), int(metrics.Height()), 1));
    if (!child->View()->PrintPage(*dc, metrics.logPixelsX, metrics.logPixelsY))
        return;
    const QImage page = dc->CurrentBitmap()->Pixels();
    QDialog preview(this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("Print Preview"));
    platform::forms::HandleOf(&preview); // driven and closed from outside as any window
    auto* layout = new QVBoxLayout(&preview);
    auto* buttons = new QDialogButtonBox(&preview);
    QPushButton* print
        = buttons->addButton(QStringLiteral("&Print..."), QDialogButtonBox::AcceptRole);
    print->setObjectName(QStringLiteral("Print"));
    QPushButton* numPage = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    numPage->setObjectName(QStringLiteral("NumPage"));
    buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::accepted, &preview, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &preview, &QDialog::reject);
    layout->addWidget(buttons);
    // The whole sheet on the screen: at most three quarters of the screen's height.
    const int height = std::min(
        page.height(), screen() ? screen()->availableGeometry().height() * 3 / 4 : page.height());
    const QPixmap shown = QPixmap::fromImage(page.scaledToHeight(height, Qt::SmoothTransformation));
    auto* sheets = new QHBoxLayout;
    layout->addLayout(sheets);
    auto* sheet = new QLabel(&preview);
    sheet->setObjectName(QStringLiteral("Page"));
    sheet->setFrameShape(QFrame::Box);
    sheet->setPixmap(shown);
    sheets->addWidget(sheet, 0, Qt::AlignCenter);
    // Two pages show the second place empty: a cover page has one page.
    QPixmap empty(shown.size());
    empty.fill(Qt::white);
    auto* second = new QLabel(&preview);
    second->setObjectName(QStringLiteral("Page2"));
    second->setFrameShape(QFrame::Box);
    second->setPixmap(empty);
    sheets->addWidget(second, 0, Qt::AlignCenter);
    constexpr int kLastPage = 1;
    int pages = m_previewPages < 1 ? 1 : std::min(m_previewPages, 2);
    const auto showPages = [&] {
        second->setVisible(pages == 2);
        numPage->setText(pages == 1 ? QStringLiteral("&Two Page") : QStringLiteral("&One Page"));
        // A second page is offered only where there is one; going back to one page always.
        numPage->setEnabled(kLastPage > 1 || pages > 1);
        layout->activate(); // the window fits the sheets shown now, not those before
        preview.adjustSize();
    };
    connect(numPage, &QPushButton::clicked, &preview, [&] {
        pages = pages == 1 ? 2 : 1;
        showPages();
    });
    showPages();
    const int result = preview.exec();
    // The choice is the next preview's, also in the editor's next run.
    m_previewPages = pages;
    WritePreviewPages(pages);
    if (result == QDialog::Accepted)
        Print(child);
}

QStringList CMainFrame::RecentFiles() const
{
    QStringList files;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString file = ReadRecent(i);
        if (!file.isEmpty())
            files << file;
    }
    return files;
}

void CMainFrame::AddRecent(const QString& path)
{
    using namespace platform::registry;
    QStringList files = RecentFiles();
    files.removeIf([&](const QString& f) { return f.compare(path, Qt::CaseSensitive) == 0; });
    files.prepend(path);
    Key key = 0;
    if (CreateKey(kCurrentUser, QString::fromLatin1(kRecentKey), kKeySetValue, &key) != 0)
        return; // the list is a convenience: a registry that cannot be written costs nothing
    for (int i = 0; i < kRecentCount && i < files.size(); ++i)
        SetValue(key, QStringLiteral("File%1").arg(i + 1), kRegSz, TextData(files.at(i)));
    CloseKey(key);
}

void CMainFrame::FillRecentMenu()
{
    for (QAction* action : m_fileMenu->actions()) {
        if (action->objectName().startsWith(u"recent"_qs) && action->objectName() != u"recentEnd")
            delete action;
    }
    QAction* end = m_fileMenu->findChild<QAction*>(QStringLiteral("recentEnd"));
    const QStringList files = RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        auto* action
            = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files.at(i)), m_fileMenu);
        action->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        const int id = 57616 + i;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_fileMenu->insertAction(end, action);
    }
}

void CMainFrame::SetUndoItemText(const QString& text)
{
    if (QAction* undo = m_editMenu->actions().value(0))
        undo->setText(text);
}

void CMainFrame::SetImportTarget(BMPProps* dialog)
{
    m_importTarget = dialog;
}

std::intptr_t CMainFrame::OnEngineNotify(std::uintptr_t wParam, const QByteArray* record)
{
    if (wParam != 1)
        return 0;
    if (m_importTarget)
        return m_importTarget->OnEngineNotify(wParam, record);
    if (!record || JobRecordError(*record) != 0)
        return 0;
    CChildFrame* child = NewPage();
    if (!child)
        return 0; // no page could be made: nothing to touch
    ObjColl& page = child->Document()->Page();
    for (std::int16_t i = 0; i < page.GetCount(); ++i) {
        LytObj* object = page.GetAt(i);
        if (object->GetClassName() == u"LytBitmap") {
            object->SetProperties(LytProperties(JobRecordPath(*record)));
            object->MarkDirty();
            break;
        }
    }
    child->View()->SetZoom(child->View()->Zoom());
    return 0;
}

void CMainFrame::UpdateIndicators()
{
    for (const Indicator& indicator : kIndicators) {
        if (QLabel* pane
            = platform::forms::StatusPanel(statusBar(), QString::fromLatin1(indicator.key))) {
            const bool on = platform::forms::LockKeyOn(indicator.lock).value_or(false);
            pane->setText(on ? QString::fromLatin1(indicator.key) : QString());
        }
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            UpdateIndicators();
            break;
        default:
            break;
        }
        break;
    case QEvent::WindowActivate:
        if (watched == this)
            UpdateIndicators();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Not registered again when a page's save prompt cancels the close.
    Unregister();
    for (CChildFrame* child : Children()) {
        if (!child->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
