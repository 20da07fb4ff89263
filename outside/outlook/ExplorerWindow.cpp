#include "outside/outlook/ExplorerWindow.h"

#include "outside/office/CommandBarView.h"
#include "outside/office/CommandBars.h"
#include "outside/office/OfficeHost.h"
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/FolderViews.h"
#include "outside/outlook/HostBars.h"
#include "outside/outlook/InspectorWindow.h"
#include "outside/outlook/MailCommands.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/outlook/VCard.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/KeyedTreeView.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/WindowHandles.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/process/SessionEnd.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <memory>
#include <optional>

namespace outlook {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

Variant HostGet(const DispatchPtr& object, const QString& name)
{
    if (!object)
        return Variant();
    std::vector<Variant> none;
    return object->InvokeByName(name, InvokeKind::PropertyGet, none).value_or(Variant());
}

Variant HostCall(const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    if (!object)
        return Variant();
    return object->InvokeByName(name, InvokeKind::Method, args).value_or(Variant());
}

// The built-in commands of an explorer's bars that its window carries out.
constexpr std::int32_t kIdNewMail = 1757; // File > New > Mail Message
constexpr std::int32_t kIdNew = 1838; // the Standard bar's New: a new mail
constexpr std::int32_t kIdOpen = 1762;
constexpr std::int32_t kIdCloseAllItems = 1763;
constexpr std::int32_t kIdExit = 752;
constexpr std::int32_t kIdMoveToFolder = 1679;
constexpr std::int32_t kExplorerCommands[] = { kIdNewMail, kIdNew, kIdOpen, kIdCloseAllItems,
    kIdExit, kIdMoveToFolder, kIdDelete, kIdForward, kIdPrint };
// Those it does not carry out, hidden, never removed, so add-ins find the places they look
// for: File > New's other kinds of items (the store keeps mails and the address book's
// cards only), Save As, Reply and Reply to All (the store keeps no sender's address to reply
// to), Find and Address Book.
constexpr std::int32_t kExplorerIdsNotCarried[] = { 1758, 1759, 1760, 1761, 1106, 1107, 1099, 1100,
    1101, 1102, 1103, 1104, 1105, 1910, 1911, 748, 354, 355, 1657, 353 };

// The item windows close, each as its own close does (a mail being written is kept in Drafts,
// or stays open when it cannot be); false when one stays.
bool CloseItemWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QMainWindow*>(window)
            && window->objectName() != u"frmExplorer" && !window->close())
            return false;
    }
    return true;
}

// File > Exit: the item windows close first; the explorers only once they all did.
void ExitProgram()
{
    if (!CloseItemWindows())
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QMainWindow*>(window)
            && window->objectName() == u"frmExplorer" && !window->close())
            return;
    }
}

// The Outbox's cells shown whole, wrapped to their column's width: the server's words and
// the recipients' names and addresses are longer than any width a column could be given, and
// an address breaks where it must.
class WrappedCells : public QStyledItemDelegate {
public:
    explicit WrappedCells(QTreeView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QString text = cell.text;
        cell.text.clear();
        QStyle* style = m_view->style();
        // The row's background, selection and focus as any cell has them; the text after.
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, m_view);
        const QRect area
            = TextArea(style->subElementRect(QStyle::SE_ItemViewItemText, &cell, m_view));
        const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled)
            ? QPalette::Disabled
            : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                  : QPalette::Inactive;
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(group,
            cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRectF(area), text, Wrapping());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const int width
            = TextArea(QRect(0, 0, m_view->header()->sectionSize(index.column()), 1)).width();
        QTextLayout layout(cell.text, cell.font);
        layout.setTextOption(Wrapping());
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax(1, width));
            height += line.height();
        }
        layout.endLayout();
        size.setHeight(qMax(size.height(), int(std::ceil(height)) + 2 * Margin()));
        return size;
    }

private:
    static QTextOption Wrapping()
    {
        QTextOption wrapping(Qt::AlignLeft | Qt::AlignTop);
        wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return wrapping;
    }

    int Margin() const { return m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1; }
    QRect TextArea(const QRect& cell) const
    {
        return cell.adjusted(Margin(), Margin(), -Margin(), -Margin());
    }

    QTreeView* m_view;
};

class ExplorerMainWindow : public QMainWindow {
public:
    ExplorerMainWindow(DispatchPtr application, DispatchPtr explorer)
        : m_app(std::move(application))
        , m_explorer(std::move(explorer))
    {
        setObjectName(QStringLiteral("frmExplorer"));
        setAttribute(Qt::WA_DeleteOnClose);
        m_folders = new platform::forms::KeyedTreeView;
        m_folders->setObjectName(QStringLiteral("tvFolders"));
        m_folders->setHeaderHidden(true);
        m_items = new platform::forms::ReportListView;
        m_items->setObjectName(QStringLiteral("lvItems"));
        m_items->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_plain = m_items->itemDelegate();
        m_wrapped = new WrappedCells(m_items);
        // A wrapped row is as high as its cells' words at their columns' widths.
        QObject::connect(m_items->header(), &QHeaderView::sectionResized, this, [this] {
            if (m_items->itemDelegate() == m_wrapped)
                m_items->doItemsLayout();
        });
        SetColumnsFor(0);
        auto* split = new QSplitter;
        split->addWidget(m_folders);
        split->addWidget(m_items);
        split->setStretchFactor(1, 1);
        setCentralWidget(split);
        // Sized by the font, so the bars of a large font still fit in one row.
        const QFontMetrics metrics = fontMetrics();
        resize(qMax(760, metrics.averageCharWidth() * 125), qMax(480, metrics.height() * 28));

        auto store = MailStore::OpenShared();
        if (store)
            m_store = *store;
        else
            LogLine(QStringLiteral("OutlookHost"),
                u"cannot open the mail store: " + store.error().text);
        FillFolders();
        QObject::connect(m_folders, &platform::forms::KeyedTreeView::NodeClicked, this,
            [this](const QString& key) { SwitchTo(key); });
        // A double click or Enter opens the item as the mail program does: its Open may be
        // cancelled.
        QObject::connect(m_items, &QAbstractItemView::activated, this, [this] { OpenSelected(); });
        QObject::connect(
            m_items->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                if (!m_filling)
                    SelectInExplorer(m_explorer, m_items->SelectedKeys());
                UpdateCommands();
            });
        if (platform::com::ConnectionPoint* events = m_explorer->Events()) {
            QPointer<ExplorerMainWindow> self(this);
            m_cookie = events->Advise(
                [self](const platform::com::EventInfo& event, std::vector<Variant>&) {
                    if (!self)
                        return;
                    if (event.name == u"Activate")
                        self->ComeToFront();
                    else if (event.name == u"FolderSwitch")
                        self->ShowFolder();
                    else if (event.name == u"ViewSwitch")
                        self->FillItems();
                    else if (event.name == u"Close" && !self->m_closing)
                        self->close();
                });
        }
        if (auto bars = std::dynamic_pointer_cast<office::CommandBars>(
                HostGet(m_explorer, QStringLiteral("CommandBars")).ToObject())) {
            TakeCommands(*bars);
            m_barView = new office::CommandBarView(bars, this);
        }
        ShowFolder();
        platform::forms::HandleOf(this);
    }

    ~ExplorerMainWindow() override
    {
        if (platform::com::ConnectionPoint* events = m_explorer->Events())
            events->Unadvise(m_cookie);
        StopAnswering(m_commands);
        UnwatchItems();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        m_closing = true;
        HostCall(m_explorer, QStringLiteral("Close"));
        event->accept();
    }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            ActivateExplorer();
        QMainWindow::changeEvent(event);
    }

    // The mail program's own key for Send/Receive: Alt+F5 at version 9, Alt+F9 from 10 on.
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool version9 = HostGet(m_app, QStringLiteral("Version"))
                                  .ToText()
                                  .value_or(QString())
                                  .section(u'.', 0, 0)
            == u"9";
        if (event->modifiers() == Qt::AltModifier
            && event->key() == (version9 ? Qt::Key_F5 : Qt::Key_F9)) {
            event->accept();
            SendAndReceive();
            return;
        }
        QMainWindow::keyPressEvent(event);
    }

public:
    // Once per change of the active explorer: the window system may report one activation
    // twice, or not at all on a display without a window manager.
    void ActivateExplorer()
    {
        if (HostCall(m_app, QStringLiteral("ActiveExplorer")).ToObject() != m_explorer)
            HostCall(m_explorer, QStringLiteral("Activate"));
    }

    // The explorer was activated through the object model: its window comes to the front, so
    // what is typed next reaches it.
    void ComeToFront()
    {
        if (isActiveWindow())
            return;
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        // The window system confirms the activation later, or never without a window manager;
        // keys sent right after must already find this window the program's active one.
        QApplication::setActiveWindow(this);
    }

private:
    // The bars' commands this window carries out answer their clicks here; those it does not
    // are hidden.
    void TakeCommands(const office::CommandBars& bars)
    {
        std::vector<office::CommandBarControlPtr> hidden;
        std::vector<office::CommandBarControlPtr> carried;
        for (const office::CommandBarPtr& bar : bars.Bars()) {
            for (const std::int32_t id : kExplorerIdsNotCarried)
                ControlsWithId(*bar, id, hidden);
            for (const std::int32_t id : kExplorerCommands)
                ControlsWithId(*bar, id, carried);
        }
        AnswerClicks(
            carried, this, [this](std::int32_t id) { RunCommand(id); }, m_commands);
        HideControls(hidden);
    }

    void RunCommand(std::int32_t id)
    {
        switch (id) {
        case kIdNewMail:
        case kIdNew:
            NewMailWindow();
            break;
        case kIdOpen:
            OpenSelected();
            break;
        case kIdCloseAllItems:
            CloseItemWindows();
            break;
        case kIdExit:
            ExitProgram();
            break;
        case kIdMoveToFolder:
            MoveSelected();
            break;
        case kIdDelete:
            DeleteSelected();
            break;
        case kIdForward:
            ForwardSelected();
            break;
        case kIdPrint:
            PrintSelected();
            break;
        default:
            break;
        }
    }

    // The commands on the selection are on only where they have something to act on: Open one
    // item, Forward one mail, Move to Folder, Delete and Print the mails selected (the
    // address book's cards are not mails).
    void UpdateCommands()
    {
        const qsizetype selected = m_items->SelectedKeys().size();
        const bool mails = selected > 0 && m_columnsKind.value_or(0) != kFolderContacts;
        for (const auto& [control, cookie] : m_commands) {
            bool on = true;
            switch (control->Id()) {
            case kIdOpen:
                on = selected == 1;
                break;
            case kIdForward:
                on = mails && selected == 1;
                break;
            case kIdMoveToFolder:
            case kIdDelete:
            case kIdPrint:
                on = mails;
                break;
            default:
                break;
            }
            if (control->Enabled() == on)
                continue;
            std::vector<Variant> value { Variant(on) };
            (void)control->InvokeByName(QStringLiteral("Enabled"), InvokeKind::PropertyPut, value);
        }
    }

    // The items selected, as the explorer's Selection gives them.
    std::vector<DispatchPtr> SelectedItems() const
    {
        std::vector<DispatchPtr> items;
        const DispatchPtr selection = HostGet(m_explorer, QStringLiteral("Selection")).ToObject();
        const int count = HostGet(selection, QStringLiteral("Count")).ToInt32().value_or(0);
        for (int i = 1; i <= count; ++i) {
            if (const DispatchPtr item
                = HostCall(selection, QStringLiteral("Item"), { Variant(std::int32_t(i)) })
                      .ToObject())
                items.push_back(item);
        }
        return items;
    }

    // The mails selected; none, and told why, in the Contacts folder.
    std::vector<DispatchPtr> SelectedMails(const QString& what)
    {
        if (m_columnsKind.value_or(0) == kFolderContacts) {
            Tell(what + QStringLiteral("the address book's cards are not mails."));
            return {};
        }
        return SelectedItems();
    }

    // Enter, a double click and File > Open open the one item selected as the mail program
    // does: its Open may be cancelled.
    void OpenSelected()
    {
        if (m_items->SelectedKeys().size() != 1)
            return;
        const std::vector<DispatchPtr> items = SelectedItems();
        if (!items.empty())
            DisplayItem(m_app, items.front());
    }

    void NewMailWindow()
    {
        auto mail = NewMail(m_app);
        if (!mail) {
            Tell(QStringLiteral("A new mail cannot be made: ") + mail.error());
            return;
        }
        DisplayItem(m_app, *mail);
    }

    void ForwardSelected()
    {
        const QString what = QStringLiteral("The mail cannot be forwarded: ");
        const std::vector<DispatchPtr> mails = SelectedMails(what);
        if (mails.size() != 1)
            return;
        const auto forward = ForwardMail(mails.front());
        if (!forward) {
            Tell(what + forward.error());
            return;
        }
        DisplayItem(m_app, *forward);
    }

    // Each mail selected as one job of the default printer; the first refusal ends it.
    void PrintSelected()
    {
        const QString what = QStringLiteral("The mail cannot be printed: ");
        for (const DispatchPtr& mail : SelectedMails(what)) {
            if (auto printed = PrintMailItem(mail); !printed) {
                Tell(what + printed.error());
                return;
            }
        }
    }

    void DeleteSelected()
    {
        const QString what = QStringLiteral("The mail cannot be deleted: ");
        QStringList ids;
        for (const DispatchPtr& mail : SelectedMails(what))
            ids << HostGet(mail, QStringLiteral("EntryID")).ToText().value_or(QString());
        if (ids.isEmpty())
            return;
        if (!m_store) {
            Tell(what + QStringLiteral("the mail store cannot be opened"));
            return;
        }
        const auto done = DeleteMails(*m_store, ids, [this](const QString& question) {
            return AskOver(
                       this, question, platform::forms::kMbYesNo | platform::forms::kMbDefButton2)
                == platform::forms::kIdYes;
        });
        if (!done)
            Tell(what + done.error());
    }

    // The folder picker's choice takes the mails selected; the address book's folder takes no
    // mail.
    void MoveSelected()
    {
        const QString what = QStringLiteral("The mail cannot be moved: ");
        const std::vector<DispatchPtr> mails = SelectedMails(what);
        if (mails.empty())
            return;
        const DispatchPtr space = HostGet(m_app, QStringLiteral("Session")).ToObject();
        std::vector<Variant> none;
        auto picked = space
            ? space->InvokeByName(QStringLiteral("PickFolder"), InvokeKind::Method, none)
            : platform::com::InvokeResult(
                std::unexpected(platform::com::ComError { platform::com::kDispEException,
                    QStringLiteral("the mail store cannot be opened") }));
        if (!picked) {
            Tell(what + picked.error().description);
            return;
        }
        const DispatchPtr folder = picked->ToObject();
        if (!folder)
            return; // cancelled
        bool ok = false;
        const std::int64_t target = HostGet(folder, QStringLiteral("EntryID"))
                                        .ToText()
                                        .value_or(QString())
                                        .toLongLong(&ok);
        const auto info = m_store && ok ? m_store->Folder(target) : std::unexpected(StoreError {});
        if (info && info->kind == kFolderContacts) {
            Tell(what + QStringLiteral("Contacts holds the address book's cards, not mails."));
            return;
        }
        for (const DispatchPtr& mail : mails) {
            std::vector<Variant> to { Variant(folder) };
            if (auto moved = mail->InvokeByName(QStringLiteral("Move"), InvokeKind::Method, to);
                !moved) {
                Tell(what + moved.error().description);
                return;
            }
        }
    }

    void Tell(const QString& text) { (void)AskOver(this, text, platform::forms::kMbOk); }

    void SendAndReceive()
    {
        const DispatchPtr sync
            = HostCall(HostGet(HostGet(m_app, QStringLiteral("Session")).ToObject(),
                           QStringLiteral("SyncObjects"))
                           .ToObject(),
                QStringLiteral("Item"), { Variant(std::int32_t(1)) })
                  .ToObject();
        std::vector<Variant> none;
        auto started = sync ? sync->InvokeByName(QStringLiteral("Start"), InvokeKind::Method, none)
                            : platform::com::InvokeResult(Variant());
        if (!sync || !started)
            LogLine(QStringLiteral("OutlookHost"),
                u"Send/Receive cannot run: "
                    + (sync ? started.error().description : QStringLiteral("no sync object")));
    }

    void FillFolders()
    {
        if (!m_store)
            return;
        std::function<void(const FolderInfo&, const QString&)> add
            = [&](const FolderInfo& folder, const QString& parentKey) {
                  const QString key = QString::number(folder.id);
                  m_folders->AddNode(parentKey, key, folder.name);
                  for (const FolderInfo& sub : m_store->SubFolders(folder.id))
                      add(sub, key);
              };
        add(m_store->TopFolder(), QString());
        m_folders->expandAll();
    }

    // A click asks the explorer; a cancelled switch puts the tree back.
    void SwitchTo(const QString& key)
    {
        const DispatchPtr space = HostGet(m_app, QStringLiteral("Session")).ToObject();
        const DispatchPtr folder
            = HostCall(space, QStringLiteral("GetFolderFromID"), { Variant(key) }).ToObject();
        if (folder) {
            std::vector<Variant> to { Variant(folder) };
            if (!m_explorer->InvokeByName(
                    QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to))
                LogLine(QStringLiteral("OutlookHost"), u"cannot show the folder " + key);
        }
        m_folders->SelectNode(m_shownKey);
    }

    void ShowFolder()
    {
        const DispatchPtr folder = HostGet(m_explorer, QStringLiteral("CurrentFolder")).ToObject();
        m_shownKey = HostGet(folder, QStringLiteral("EntryID")).ToText().value_or(QString());
        m_folders->SelectNode(m_shownKey);
        setWindowTitle(HostGet(folder, QStringLiteral("Name")).ToText().value_or(QString())
            + QStringLiteral(" - Mail"));
        UnwatchItems();
        m_watched = HostGet(folder, QStringLiteral("Items")).ToObject();
        if (m_watched && m_watched->Events()) {
            QPointer<ExplorerMainWindow> self(this);
            m_itemsCookie = m_watched->Events()->Advise(
                [self](const platform::com::EventInfo&, std::vector<Variant>&) {
                    if (self)
                        self->FillItems();
                });
        }
        FillItems();
    }

    void UnwatchItems()
    {
        if (m_watched && m_watched->Events())
            m_watched->Events()->Unadvise(m_itemsCookie);
        m_watched.reset();
    }

    // The columns of a folder as a mail program shows them: received mail by its sender,
    // subject and time, what goes out by its recipients, contacts by name. Set only when the kind
    // changes, so a refill keeps the widths the user gave them.
    void SetColumnsFor(int kind)
    {
        using Column = platform::forms::ReportListView::Column;
        const auto column = [](const char* key, double width) {
            return Column { QLatin1StringView(key), QLatin1StringView(key), width };
        };
        QList<Column> columns;
        switch (kind) {
        case kFolderContacts:
            columns = { column("Full Name", 3600), column("E-mail", 3600) };
            break;
        case kFolderOutbox:
            columns = { column("To", 2400), column("Subject", 2000), column("Status", 2700) };
            break;
        case kFolderSentItems:
        case kFolderDrafts:
            columns = { column("To", 2400), column("Subject", 1800), column("Sent", 2700) };
            break;
        default:
            columns = { column("From", 2000), column("Subject", 2800), column("Received", 2400) };
            break;
        }
        if (m_columnsKind && *m_columnsKind == kind)
            return;
        m_columnsKind = kind;
        m_items->SetColumns(columns);
        // What waits in the Outbox is shown whole, its Status to the window's edge: a few
        // rows, each as high as its words need.
        const bool outbox = kind == kFolderOutbox;
        m_items->setItemDelegate(outbox ? m_wrapped : m_plain);
        m_items->setUniformRowHeights(!outbox);
        m_items->header()->setStretchLastSection(outbox);
    }

    // Who a message is from, as the inspector shows it: the sender, else whom it was sent for.
    static QString SenderOf(const MessageData& m)
    {
        const QString sender = m.Prop(tags::kSenderName).ToText().value_or(QString());
        return sender.isEmpty() ? m.Prop(tags::kSentRepresentingName).ToText().value_or(QString())
                                : sender;
    }

    // A time as the user's locale writes dates and times; sorted by the time itself.
    static std::pair<QString, QVariant> TimeCell(const Variant& value)
    {
        const auto* when = std::get_if<QDateTime>(&value.Raw());
        if (!when || !when->isValid())
            return { QString(), QVariant() };
        const QDateTime local = when->toLocalTime();
        return { QLocale().toString(local, QLocale::ShortFormat),
            local.toString(QStringLiteral("yyyyMMddHHmmss")) };
    }

    // The rows keep their selection across a refill; rows that went are no longer selected.
    void FillItems()
    {
        const QStringList selected = m_items->SelectedKeys();
        m_filling = true;
        m_items->Clear();
        bool ok = false;
        const std::int64_t folder = m_shownKey.toLongLong(&ok);
        QList<platform::forms::ReportListView::RowData> rows;
        const auto shown = m_store && ok ? m_store->Folder(folder) : std::unexpected(StoreError {});
        const int kind = shown ? shown->kind : 0;
        SetColumnsFor(kind);
        if (kind == kFolderContacts) {
            // The contacts are the address book's cards.
            for (const VCardEntry& card : ReadVCardFolder(ContactsFolder())) {
                if (!card.isList)
                    rows.push_back({ card.uid,
                        { card.fullName.isEmpty() ? card.name : card.fullName,
                            card.emails.value(0) },
                        QString(), {}, {} });
            }
        } else if (m_store && ok) {
            // The columns come from the index: reading every message file at each refill is
            // what made a large folder slow to show.
            const bool outgoing = HoldsOutgoing(kind);
            QHash<QString, const MessageData*> indexed;
            const std::vector<MessageData> items = m_store->IndexedItems(folder,
                { PropertyKey(tags::kSubject), PropertyKey(tags::kMessageDeliveryTime),
                    PropertyKey(tags::kDisplayTo), PropertyKey(tags::kClientSubmitTime),
                    PropertyKey(tags::kSenderName), PropertyKey(tags::kSentRepresentingName),
                    kSendErrorKey, kSendRetryKey, kSendRefusedKey });
            indexed.reserve(qsizetype(items.size()));
            for (const MessageData& m : items)
                indexed.insert(m.entryId, &m);
            for (const QString& id : ShownItemIds(*m_store, *shown)) {
                const MessageData* m = indexed.value(id);
                if (!m)
                    continue;
                const QString subject = m->Prop(tags::kSubject).ToText().value_or(QString());
                if (!outgoing) {
                    const auto [received, order] = TimeCell(m->Prop(tags::kMessageDeliveryTime));
                    rows.push_back({ id, { SenderOf(*m), subject, received }, QString(), {},
                        { {}, {}, order } });
                    continue;
                }
                const QString to = m->Prop(tags::kDisplayTo).ToText().value_or(QString());
                if (kind == kFolderOutbox) {
                    // A message that did not go waits here with what happens next.
                    rows.push_back(
                        { id, { to, subject, OutboxStatus(*m, QDateTime::currentDateTime()) },
                            QString(), {}, {} });
                    continue;
                }
                const auto [sent, order] = TimeCell(m->Prop(tags::kClientSubmitTime));
                rows.push_back({ id, { to, subject, sent }, QString(), {}, { {}, {}, order } });
            }
        }
        m_items->AddRows(rows);
        QStringList kept;
        for (const QString& key : selected) {
            if (m_items->SelectRow(key))
                kept << key;
        }
        m_filling = false;
        if (kept != selected)
            SelectInExplorer(m_explorer, kept);
        UpdateCommands();
    }

    DispatchPtr m_app;
    DispatchPtr m_explorer;
    std::shared_ptr<MailStore> m_store;
    platform::forms::KeyedTreeView* m_folders = nullptr;
    platform::forms::ReportListView* m_items = nullptr;
    QAbstractItemDelegate* m_plain = nullptr;
    WrappedCells* m_wrapped = nullptr;
    office::CommandBarView* m_barView = nullptr;
    // The bars' commands this window carries out, with the cookies of its sinks.
    CommandSinks m_commands;
    QString m_shownKey;
    std::optional<int> m_columnsKind;
    DispatchPtr m_watched;
    std::uint32_t m_cookie = 0;
    std::uint32_t m_itemsCookie = 0;
    bool m_filling = false;
    bool m_closing = false;
};

} // namespace

std::expected<HostArguments, QString> ParseOutlookHostArguments(const QStringList& arguments)
{
    HostArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--version" && i + 1 < arguments.size()) {
            bool ok = false;
            parsed.version = arguments[++i].toInt(&ok);
            if (!ok || parsed.version < 9 || parsed.version > 12)
                return std::unexpected(u"no version " + arguments[i] + u" (9 to 12)");
        } else if (a.compare(QStringLiteral("/a"), Qt::CaseInsensitive) == 0
            && i + 1 < arguments.size()) {
            parsed.attach = arguments[++i];
        } else {
            return std::unexpected(u"unknown argument " + a);
        }
    }
    return parsed;
}

namespace {

// The default value of a key of the mail program's class ("CurVer", "CLSID"); nothing when the
// key or the value is missing.
std::optional<QString> ApplicationClassValue(const QString& subKey)
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    if (reg::OpenKey(reg::kClassesRoot, QString::fromLatin1(kApplicationProgId) + u'\\' + subKey,
            reg::kKeyQueryValue, &key)
        != 0)
        return std::nullopt;
    QByteArray data(256, '\0');
    std::uint32_t size = std::uint32_t(data.size());
    const std::int32_t rc = reg::QueryValue(key, QString(), nullptr, &data, &size);
    reg::CloseKey(key);
    if (rc != 0)
        return std::nullopt;
    return reg::TextFromData(data.left(qsizetype(size)));
}

} // namespace

int RegisteredOutlookVersion()
{
    bool ok = false;
    const int version = ApplicationClassValue(QStringLiteral("CurVer"))
                            .value_or(QString())
                            .section(u'.', -1)
                            .toInt(&ok);
    return ok && version >= 9 && version <= 12 ? version : 12;
}

bool StoreIsTheUsersMailProgram()
{
    return ApplicationClassValue(QStringLiteral("CLSID"))
               .value_or(QString())
               .compare(QLatin1StringView(kApplicationClsid), Qt::CaseInsensitive)
        == 0;
}

QString OutlookAddInsKey()
{
    return QStringLiteral("Software\\Korvane\\OfficeHost\\Outlook\\Addins");
}

QStringList OutlookStartUpAddIns()
{
    return office::StartUpAddInsOf(OutlookAddInsKey());
}

namespace {

// How the host connects and lets go of its add-ins (the add-in interface's numbers).
constexpr std::int32_t kOutlookConnectStartup = 1;
constexpr std::int32_t kOutlookDisconnectHostShutdown = 0;

struct LoadedAddIn {
    QString progId;
    DispatchPtr object;
};

bool CallLoadedAddIn(const LoadedAddIn& addIn, const QString& member, std::vector<Variant> args)
{
    auto r = addIn.object->InvokeByName(member, InvokeKind::Method, args);
    if (!r)
        LogLine(QStringLiteral("OutlookHost"),
            addIn.progId + u'.' + member + u" failed: 0x"
                + QString::number(std::uint32_t(r.error().code), 16).toUpper() + u' '
                + r.error().description);
    return bool(r);
}

} // namespace

void EndWithTheSession(QObject* context)
{
    // Set from the signal until the windows' close has run: a signal meanwhile, or while a
    // window asks, does not wait for the answer.
    auto pending = std::make_shared<bool>(false);
    const auto heard = platform::process::HandleSessionEnd(
        context, [pending](const platform::process::SessionEndSignal& signal) {
            if (*pending || ItemWindowAsks()) {
                KeepItemWindowsAtForcedEnd(signal.name);
                LogLine(QStringLiteral("OutlookHost"),
                    u"ended by " + signal.name + u" before the windows were closed");
                QCoreApplication::exit(0);
                return;
            }
            LogLine(QStringLiteral("OutlookHost"), u"asked to end by " + signal.name);
            // Kept before anything is asked: the session may end the program before anyone
            // answers.
            KeepItemWindowsAtSessionEnd(signal.name);
            // After the signal's event, not inside it: a window's question runs a loop of its own.
            *pending = true;
            QTimer::singleShot(0, qApp, [pending] {
                ExitProgram();
                *pending = false;
            });
        });
    if (!heard)
        LogLine(QStringLiteral("OutlookHost"),
            u"the end of the session cannot be heard: " + heard.error());
    // A display that goes away takes the windows' questions with it: what the item windows
    // hold is kept (a mail in Drafts, the rest for the next start), as at a second signal.
    platform::forms::AddDisplayLossStep(
        [] { KeepItemWindowsAtForcedEnd(QStringLiteral("the loss of the display")); });
}

struct OutlookHost::Impl {
    DispatchPtr app;
    std::uint32_t running = 0;
    std::vector<LoadedAddIn> addIns;
    bool started = false;
    bool shutDown = false;
};

OutlookHost::OutlookHost(int version)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->app = NewApplication();
    SetApplicationVersion(m_impl->app, version);
    // Weak: the application keeps the maker, and a window holds the application.
    std::weak_ptr<platform::com::Dispatch> app = m_impl->app;
    SetInspectorWindowMaker(m_impl->app, [app](const DispatchPtr& inspector) {
        if (const DispatchPtr shown = app.lock())
            ShowInspectorWindow(shown, inspector);
    });
    // The add-ins and scripts of this process attach to this application.
    if (auto cookie
        = platform::com::RegisterActiveObject(QString::fromLatin1(kApplicationClsid), m_impl->app))
        m_impl->running = *cookie;
}

OutlookHost::~OutlookHost()
{
    Shutdown();
    if (m_impl->running)
        platform::com::RevokeActiveObject(m_impl->running);
}

DispatchPtr OutlookHost::Application() const
{
    return m_impl->app;
}

QMainWindow* OutlookHost::OpenExplorerWindow(const DispatchPtr& folder)
{
    const DispatchPtr explorer = OpenExplorer(m_impl->app, folder);
    if (!explorer)
        return nullptr;
    auto* window = new ExplorerMainWindow(m_impl->app, explorer);
    window->show();
    window->activateWindow();
    window->ActivateExplorer();
    return window;
}

std::expected<void, QString> OutlookHost::Start()
{
    m_impl->started = true;
    for (const QString& progId : OutlookStartUpAddIns()) {
        auto made = platform::com::CreateObject(progId);
        if (!made) {
            LogLine(QStringLiteral("OutlookHost"),
                u"the add-in " + progId + u" cannot be made: 0x"
                    + QString::number(std::uint32_t(made.error().code), 16).toUpper());
            continue;
        }
        LoadedAddIn addIn { progId, *made };
        if (!CallLoadedAddIn(addIn, QStringLiteral("OnConnection"),
                { Variant(m_impl->app), Variant(kOutlookConnectStartup), Variant(),
                    Variant(platform::com::VariantArray {}) }))
            continue;
        m_impl->addIns.push_back(std::move(addIn));
    }
    const auto window = OpenInboxExplorer();
    for (const LoadedAddIn& addIn : m_impl->addIns)
        CallLoadedAddIn(addIn, QStringLiteral("OnStartupComplete"),
            { Variant(platform::com::VariantArray {}) });
    if (!window)
        return std::unexpected(window.error());
    return {};
}

void OutlookHost::Shutdown()
{
    if (m_impl->shutDown)
        return;
    m_impl->shutDown = true;
    for (const LoadedAddIn& addIn : m_impl->addIns)
        CallLoadedAddIn(
            addIn, QStringLiteral("OnBeginShutdown"), { Variant(platform::com::VariantArray {}) });
    for (const LoadedAddIn& addIn : m_impl->addIns)
        CallLoadedAddIn(addIn, QStringLiteral("OnDisconnection"),
            { Variant(kOutlookDisconnectHostShutdown), Variant(platform::com::VariantArray {}) });
    m_impl->addIns.clear();
}

void OutlookHost::BringToFront()
{
    ExplorerMainWindow* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* explorer = dynamic_cast<ExplorerMainWindow*>(window);
        if (explorer && explorer->isVisible()
            && (!shown || explorer == QApplication::activeWindow()))
            shown = explorer;
    }
    if (!shown) {
        if (!m_impl->started)
            (void)Start();
        else
            (void)OpenInboxExplorer();
        return;
    }
    if (shown->isMinimized())
        shown->showNormal();
    shown->raise();
    shown->activateWindow();
}

QStringList OutlookHost::ConnectedAddIns() const
{
    QStringList out;
    for (const LoadedAddIn& addIn : m_impl->addIns)
        out << addIn.progId;
    return out;
}

std::expected<QMainWindow*, QString> OutlookHost::OpenInboxExplorer()
{
    // Each step's own words: a store that another program holds says who holds it.
    std::vector<Variant> none;
    const auto space
        = m_impl->app->InvokeByName(QStringLiteral("Session"), InvokeKind::PropertyGet, none);
    std::vector<Variant> inbox { Variant(std::int32_t(kFolderInbox)) };
    const auto folder = space && space->ToObject()
        ? space->ToObject()->InvokeByName(
            QStringLiteral("GetDefaultFolder"), InvokeKind::Method, inbox)
        : platform::com::InvokeResult(
            std::unexpected(space ? platform::com::ComError { platform::com::kDispEException,
                                QStringLiteral("the mail store has no session") }
                                  : space.error()));
    QMainWindow* window
        = folder && folder->ToObject() ? OpenExplorerWindow(folder->ToObject()) : nullptr;
    if (window)
        return window;
    const QString why = u"The mail program cannot show its Inbox: "
        + (!folder                   ? folder.error().description
                : folder->ToObject() ? QStringLiteral("its explorer cannot be opened")
                                     : QStringLiteral("the store has no Inbox"));
    LogLine(QStringLiteral("OutlookHost"), why);
    return std::unexpected(why);
}

} // namespace outlook
