#include "outside/outlook/InspectorWindow.h"

#include "outside/office/CommandBarView.h"
#include "outside/office/CommandBars.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/FolderViews.h"
#include "outside/outlook/HostBars.h"
#include "outside/outlook/KeptItems.h"
#include "outside/outlook/MailCommands.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <expected>

namespace outlook {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

// The built-in commands of an inspector's bars that the window carries out itself.
constexpr std::int32_t kIdSaveItem = 3;
constexpr std::int32_t kIdCloseItem = 106;
constexpr std::int32_t kIdSaveAndClose = 1976;
constexpr std::int32_t kIdReply = 354;
constexpr std::int32_t kIdReplyAll = 355;
constexpr std::int32_t kIdPreviousItem = 1674;
constexpr std::int32_t kIdNextItem = 1675;
// Commands on a mail received or sent. A mail being written has none of them to offer.
constexpr std::int32_t kReadMailIds[]
    = { kIdReply, kIdReplyAll, kIdForward, kIdDelete, kIdPreviousItem, kIdNextItem, kIdPrint };
// Of those, the ones its window carries out. Reply and Reply to All would address nobody: the
// store keeps no sender's address (what it receives are faxes, from a station's name).
constexpr std::int32_t kReadMailCommands[]
    = { kIdForward, kIdDelete, kIdPreviousItem, kIdNextItem, kIdPrint };
constexpr std::int32_t kReadMailIdsNotCarried[] = { kIdReply, kIdReplyAll };
// A contact's commands this window does not carry out: Save and New, Insert File, Print,
// Delete, Previous Item and Next Item. Insert File stays on the bar, hidden: the add-ins place
// their buttons behind it. Every command not carried out is hidden, never removed, so the
// add-ins find the places they look for.
constexpr std::int32_t kContactIdsNotCarried[]
    = { 1975, kIdInsertFile, kIdPrint, kIdDelete, kIdPreviousItem, kIdNextItem };

// A contact's fields: the box, its caption and the item's member it shows.
struct ContactField {
    const char* control;
    const char* caption;
    const char* member;
};
constexpr ContactField kContactFields[] = {
    { "txtFullName", "F&ull Name:", "FullName" },
    { "txtEmail", "&E-mail:", "Email1Address" },
    { "txtBusinessFax", "&Business Fax:", "BusinessFaxNumber" },
    { "txtHomeFax", "&Home Fax:", "HomeFaxNumber" },
    { "txtOtherFax", "&Other Fax:", "OtherFaxNumber" },
};

Variant InspectorGet(const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    if (!object)
        return Variant();
    return object->InvokeByName(name, InvokeKind::PropertyGet, args).value_or(Variant());
}

QString InspectorText(
    const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    return InspectorGet(object, name, std::move(args)).ToText().value_or(QString());
}

Variant InspectorCall(const DispatchPtr& object, const QString& name)
{
    if (!object)
        return Variant();
    std::vector<Variant> none;
    return object->InvokeByName(name, InvokeKind::Method, none).value_or(Variant());
}

// The store's default folder of that kind (kFolderDrafts, kFolderContacts); nullptr when the
// store cannot be opened.
DispatchPtr DefaultFolderOf(const DispatchPtr& application, int kind)
{
    const DispatchPtr session = InspectorGet(application, QStringLiteral("Session")).ToObject();
    std::vector<Variant> which { Variant(std::int32_t(kind)) };
    return session
        ? session->InvokeByName(QStringLiteral("GetDefaultFolder"), InvokeKind::Method, which)
              .value_or(Variant())
              .ToObject()
        : nullptr;
}

// A message of the store's Drafts folder is one still being written.
bool IsDraft(const DispatchPtr& application, const DispatchPtr& item)
{
    const QString draftsId
        = InspectorText(DefaultFolderOf(application, kFolderDrafts), QStringLiteral("EntryID"));
    return !draftsId.isEmpty()
        && InspectorText(
               InspectorGet(item, QStringLiteral("Parent")).ToObject(), QStringLiteral("EntryID"))
        == draftsId;
}

class InspectorMainWindow : public QMainWindow {
public:
    InspectorMainWindow(DispatchPtr application, DispatchPtr inspector)
        : m_app(std::move(application))
        , m_inspector(std::move(inspector))
    {
        setObjectName(QStringLiteral("frmInspector"));
        setAttribute(Qt::WA_DeleteOnClose);
        const DispatchPtr item
            = InspectorGet(m_inspector, QStringLiteral("CurrentItem")).ToObject();
        auto* page = new QWidget;
        auto* fields = new QFormLayout;
        auto* column = new QVBoxLayout(page);
        column->addLayout(fields);
        const bool contact
            = InspectorGet(item, QStringLiteral("Class")).ToInt32().value_or(0) == kClassContact;
        if (contact)
            FillContact(item, fields);
        else if (IsDraft(m_app, item))
            FillMail(item, fields, column, true);
        else {
            FillMail(item, fields, column, false);
            WatchFolder(item);
            OfferSendAgain(column);
        }
        setCentralWidget(page);
        // Sized by the font, so larger fonts keep the bars in one row and the fields whole.
        const QFontMetrics metrics = fontMetrics();
        resize(qMax(600, metrics.averageCharWidth() * 95),
            qMax(contact ? 300 : 460, metrics.height() * (contact ? 16 : 26)));
        if (auto bars = std::dynamic_pointer_cast<office::CommandBars>(
                InspectorGet(m_inspector, QStringLiteral("CommandBars")).ToObject())) {
            TakeCommands(*bars);
            m_barView = new office::CommandBarView(bars, this);
        }
        // Wide enough for the bars with the buttons the add-ins put on them, so none hides in
        // the toolbar's overflow.
        int barsWidth = 0;
        for (const QToolBar* bar : findChildren<QToolBar*>())
            barsWidth += bar->sizeHint().width();
        if (barsWidth + metrics.averageCharWidth() * 2 > width())
            resize(barsWidth + metrics.averageCharWidth() * 2, height());
        if (platform::com::ConnectionPoint* events = m_inspector->Events()) {
            QPointer<InspectorMainWindow> self(this);
            m_cookie = events->Advise(
                [self](const platform::com::EventInfo& event, std::vector<Variant>&) {
                    if (!self)
                        return;
                    if (event.name == u"Close" && !self->m_closing)
                        self->close();
                    // Activated through the object model: the window comes to the front.
                    else if (event.name == u"Activate" && !self->isActiveWindow()) {
                        self->raise();
                        self->activateWindow();
                    }
                });
        }
        platform::forms::HandleOf(this);
    }

    ~InspectorMainWindow() override
    {
        if (platform::com::ConnectionPoint* events = m_inspector->Events())
            events->Unadvise(m_cookie);
        StopAnswering(m_commands);
        if (m_folderItems && m_folderItems->Events())
            m_folderItems->Events()->Unadvise(m_folderCookie);
    }

    const DispatchPtr& Inspector() const { return m_inspector; }

    // The session ends: a mail being written goes to Drafts as it stands, if it can, and the
    // words that cannot be kept there, or a contact's changes nobody saved yet, go to the kept
    // items, so the session's end loses nothing even before anyone answered. Said in one line;
    // "" when nothing needed keeping there. forced: the program ends now, without asking.
    QString KeepAtSessionEnd(bool forced)
    {
        QString unkept;
        if (m_draft && !m_sent) {
            auto stored = StoreDraft();
            if (stored) {
                DropKeptItem(m_kept);
                return {};
            }
            unkept = u"the mail \"" + windowTitle() + u"\" could not be kept in Drafts: "
                + stored.error() + u"; its words ";
        } else if (m_contact && m_changed) {
            unkept = u"the changes to \"" + windowTitle() + u"\" were not saved; they ";
        } else {
            return {};
        }
        const auto kept = KeepItem(m_kept = WordsToKeep());
        if (!kept)
            return unkept + u"could not be kept either: " + kept.error();
        return unkept + u"are kept in " + *kept
            + (forced ? QStringLiteral(" and open again at the mail program's next start")
                      : QStringLiteral(" until the window is answered"));
    }

    // Words kept when a mail program ended before they were answered, in their window again: a
    // contact's stay marked as changed, and the window holds them until they are answered.
    void TakeKept(const KeptItem& kept)
    {
        m_kept = kept;
        const auto set = [this](const char* control, const QString& text) {
            if (auto* box = findChild<QLineEdit*>(QLatin1StringView(control)))
                box->setText(text);
            else if (auto* body = findChild<QPlainTextEdit*>(QLatin1StringView(control)))
                body->setPlainText(text);
        };
        if (m_contact) {
            for (const ContactField& field : kContactFields)
                set(field.control, kept.fields.value(QString::fromLatin1(field.member)));
            m_changed = true;
        } else if (m_draft) {
            const QString subject = kept.fields.value(QStringLiteral("Subject"));
            set("txtTo", kept.fields.value(QStringLiteral("To")));
            set("txtSubject", subject);
            set("txtBody", kept.fields.value(QStringLiteral("Body")));
            // A new mail made for the words is known by their subject, as the mail was.
            setWindowTitle((subject.isEmpty() ? QStringLiteral("Untitled") : subject)
                + QStringLiteral(" - Message"));
        }
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!MayClose()) {
            event->ignore();
            return;
        }
        m_closing = true;
        // The user saw the window go: kept in Drafts, saved, sent or let go.
        DropKeptItem(m_kept);
        InspectorCall(m_inspector, QStringLiteral("Close"));
        event->accept();
    }

    void changeEvent(QEvent* event) override
    {
        // Once per change: the window system may report one activation twice.
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_closing
            && InspectorCall(m_app, QStringLiteral("ActiveInspector")).ToObject() != m_inspector)
            InspectorCall(m_inspector, QStringLiteral("Activate"));
        // The folder's view may have changed meanwhile, and with it what lies either side.
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_closing)
            UpdateSteps();
        QMainWindow::changeEvent(event);
    }

private:
    static QLineEdit* AddField(
        QFormLayout* fields, const QString& name, const QString& caption, const QString& value)
    {
        auto* box = new QLineEdit(value);
        box->setObjectName(name);
        box->setReadOnly(true);
        box->setCursorPosition(0);
        auto* label = new QLabel(caption);
        label->setObjectName(QStringLiteral("lbl") + name.mid(3));
        label->setBuddy(box);
        fields->addRow(label, box);
        return box;
    }

    // Why a mail is still in the Outbox, whole: the server's words are often longer than a
    // line, and a box would cut them.
    static void AddStatus(QFormLayout* fields, const MailHeadField& field)
    {
        auto* status = new QLabel(field.value);
        status->setObjectName(field.control);
        status->setWordWrap(true);
        status->setTextFormat(Qt::PlainText);
        status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto* label = new QLabel(field.caption);
        label->setObjectName(QStringLiteral("lbl") + field.control.mid(3));
        label->setBuddy(status);
        fields->addRow(label, status);
    }

    // A contact's fields take the user's words; Save writes them into the contact.
    void FillContact(const DispatchPtr& item, QFormLayout* fields)
    {
        m_contact = item;
        SetContactTitle(InspectorText(item, QStringLiteral("FullName")));
        for (const ContactField& field : kContactFields) {
            QLineEdit* box = AddField(fields, QString::fromLatin1(field.control),
                QString::fromLatin1(field.caption),
                InspectorText(item, QString::fromLatin1(field.member)));
            box->setReadOnly(false);
            connect(box, &QLineEdit::textEdited, this, [this] { m_changed = true; });
        }
    }

    void SetContactTitle(const QString& fullName)
    {
        m_contactName = fullName.isEmpty() ? QStringLiteral("Untitled") : fullName;
        setWindowTitle(m_contactName + QStringLiteral(" - Contact"));
    }

    void FillMail(const DispatchPtr& item, QFormLayout* fields, QVBoxLayout* column, bool draft)
    {
        const QString subject = InspectorText(item, QStringLiteral("Subject"));
        setWindowTitle((subject.isEmpty() ? QStringLiteral("Untitled") : subject)
            + QStringLiteral(" - Message"));
        // A mail being written takes its recipient, subject and text, and is sent from here.
        if (draft) {
            m_draft = item;
            connect(AddButton(column, QStringLiteral("&Send"), QStringLiteral("cmdSend")),
                &QPushButton::clicked, this, [this] { Send(); });
        }
        for (const MailHeadField& field : MailHead(item)) {
            // A mail being written is from the store's own account and not yet received: it
            // has no sender or time to show.
            const bool written = field.control == u"txtTo" || field.control == u"txtSubject";
            if (draft && !written)
                continue;
            if (field.control == u"txtStatus") {
                AddStatus(fields, field);
                continue;
            }
            QLineEdit* box = AddField(fields, field.control, field.caption, field.value);
            box->setReadOnly(!draft);
            if (draft && field.control == u"txtTo")
                box->setFocus();
        }

        auto* text = new QPlainTextEdit(MailText(item));
        text->setObjectName(QStringLiteral("txtBody"));
        text->setReadOnly(!draft);
        column->addWidget(text, 1);

        auto* attachments = new QListWidget;
        attachments->setObjectName(QStringLiteral("lstAttachments"));
        const DispatchPtr list = InspectorGet(item, QStringLiteral("Attachments")).ToObject();
        const int count = InspectorGet(list, QStringLiteral("Count")).ToInt32().value_or(0);
        for (int i = 1; i <= count; ++i) {
            std::vector<Variant> at { Variant(std::int32_t(i)) };
            const DispatchPtr a = list->InvokeByName(QStringLiteral("Item"), InvokeKind::Method, at)
                                      .value_or(Variant())
                                      .ToObject();
            QString name = InspectorText(a, QStringLiteral("FileName"));
            if (name.isEmpty())
                name = InspectorText(a, QStringLiteral("DisplayName"));
            attachments->addItem(name);
        }
        // Without attachments the list would only take room from the text.
        if (count > 0) {
            attachments->setMaximumHeight(
                fontMetrics().height() * qMin(count + 1, 4) + 2 * attachments->frameWidth());
            auto* caption = new QLabel(QStringLiteral("Attachments:"));
            caption->setObjectName(QStringLiteral("lblAttachments"));
            column->addWidget(caption);
            column->addWidget(attachments);
        } else {
            attachments->hide();
            column->addWidget(attachments);
        }
    }

    // A button of the window's own above its fields.
    static QPushButton* AddButton(QVBoxLayout* column, const QString& text, const QString& name)
    {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        auto* bar = new QHBoxLayout;
        bar->addWidget(button);
        bar->addStretch(1);
        column->insertLayout(0, bar);
        return button;
    }

    // A mail that waits in the Outbox after a try that did not go is sent again from its window
    // when the user asks: the only way for one the server refused for good, and a way not to
    // wait for the next try of one it turned away for now.
    void OfferSendAgain(QVBoxLayout* column)
    {
        if (!m_store)
            return;
        const auto outbox = m_store->DefaultFolder(kFolderOutbox);
        if (!outbox || outbox->id != m_folderId
            || !m_store->ItemText(m_mailId, kSendErrorKey).has_value())
            return;
        connect(AddButton(column, QStringLiteral("Send &Again"), QStringLiteral("cmdSendAgain")),
            &QPushButton::clicked, this, [this] { SendAgain(); });
    }

    void SendAgain()
    {
        if (!SendQueuedMail(*m_store, { m_mailId })) {
            Tell(QStringLiteral("The mail cannot be sent again: the mail store's sender cannot be "
                                "started"));
            return;
        }
        close();
    }

    // File > Save and File > Close are carried out here, a contact's Save and Close, and a mail
    // received or sent's Forward, Delete, Previous Item, Next Item and Print. A mail being
    // written offers none of the commands on a mail received or sent, a contact none of those
    // it cannot carry out, and an item only read has nothing to save.
    void TakeCommands(const office::CommandBars& bars)
    {
        const bool draft = m_draft != nullptr;
        const bool contact = m_contact != nullptr;
        std::vector<office::CommandBarControlPtr> hidden;
        std::vector<office::CommandBarControlPtr> commands;
        for (const office::CommandBarPtr& bar : bars.Bars()) {
            ControlsWithId(*bar, kIdCloseItem, commands);
            ControlsWithId(*bar, kIdSaveItem, draft || contact ? commands : hidden);
            if (draft) {
                for (const std::int32_t id : kReadMailIds)
                    ControlsWithId(*bar, id, hidden);
            } else if (!contact) {
                for (const std::int32_t id : kReadMailIdsNotCarried)
                    ControlsWithId(*bar, id, hidden);
                for (const std::int32_t id : kReadMailCommands)
                    ControlsWithId(*bar, id, commands);
                ControlsWithId(*bar, kIdPreviousItem, m_previous);
                ControlsWithId(*bar, kIdNextItem, m_next);
            }
            if (contact) {
                ControlsWithId(*bar, kIdSaveAndClose, commands);
                for (const std::int32_t id : kContactIdsNotCarried)
                    ControlsWithId(*bar, id, hidden);
            }
        }
        HideControls(hidden);
        // A toolbar left with nothing to show would be an empty strip.
        for (const office::CommandBarPtr& bar : bars.Bars()) {
            const auto& controls = bar->Controls();
            if (!draft || bar->BarType() == office::kMsoBarTypeMenuBar || controls.empty()
                || std::any_of(controls.cbegin(), controls.cend(),
                    [](const office::CommandBarControlPtr& c) { return c->Visible(); }))
                continue;
            std::vector<Variant> off { Variant(false) };
            (void)bar->InvokeByName(QStringLiteral("Visible"), InvokeKind::PropertyPut, off);
        }
        AnswerClicks(
            commands, this, [this](std::int32_t id) { RunCommand(id); }, m_commands);
        UpdateSteps();
    }

    void RunCommand(std::int32_t id)
    {
        if (id == kIdCloseItem)
            close();
        else if (m_contact && (id == kIdSaveItem || id == kIdSaveAndClose)) {
            if (SaveContact() && id == kIdSaveAndClose)
                close();
        } else if (m_draft) {
            if (auto kept = StoreDraft(); !kept)
                Tell(QStringLiteral("The mail cannot be kept in Drafts: ") + kept.error());
            else
                DropKeptItem(m_kept);
        } else if (m_mail) {
            if (id == kIdForward)
                Forward();
            else if (id == kIdDelete)
                Delete();
            else if (id == kIdPreviousItem || id == kIdNextItem)
                Step(id == kIdNextItem ? 1 : -1);
            else if (id == kIdPrint)
                Print();
        }
    }

    // A mail received or sent: its place in its folder's list, which Previous Item and Next
    // Item follow as any process changes the folder.
    void WatchFolder(const DispatchPtr& item)
    {
        m_mail = item;
        m_mailId = InspectorText(item, QStringLiteral("EntryID"));
        const DispatchPtr folder = InspectorGet(item, QStringLiteral("Parent")).ToObject();
        m_folderId = InspectorText(folder, QStringLiteral("EntryID")).toLongLong();
        if (auto store = MailStore::OpenShared())
            m_store = *store;
        else
            LogLine(QStringLiteral("OutlookHost"),
                u"cannot open the mail store: " + store.error().text);
        m_folderItems = InspectorGet(folder, QStringLiteral("Items")).ToObject();
        if (m_folderItems && m_folderItems->Events()) {
            QPointer<InspectorMainWindow> self(this);
            m_folderCookie = m_folderItems->Events()->Advise(
                [self](const platform::com::EventInfo&, std::vector<Variant>&) {
                    if (self)
                        self->UpdateSteps();
                });
        }
    }

    // The entry id of the mail by (-1 above, 1 below) in the folder's list as its view shows
    // it; nothing at either end, or when the mail is no longer in the folder.
    std::optional<QString> Neighbour(int by) const
    {
        const auto folder
            = m_store ? m_store->Folder(m_folderId) : std::unexpected(StoreError { QString() });
        if (!folder)
            return std::nullopt;
        const std::vector<QString> ids = ShownItemIds(*m_store, *folder);
        const auto at = std::find(ids.cbegin(), ids.cend(), m_mailId);
        if (at == ids.cend())
            return std::nullopt;
        const auto index = (at - ids.cbegin()) + by;
        if (index < 0 || index >= std::ssize(ids))
            return std::nullopt;
        return ids[std::size_t(index)];
    }

    // Previous Item and Next Item are on only where they lead to a mail.
    void UpdateSteps()
    {
        for (const auto& [controls, by] :
            { std::pair { &m_previous, -1 }, std::pair { &m_next, 1 } }) {
            if (controls->empty())
                continue;
            const bool on = Neighbour(by).has_value();
            for (const office::CommandBarControlPtr& control : *controls) {
                if (control->Enabled() == on)
                    continue;
                std::vector<Variant> value { Variant(on) };
                (void)control->InvokeByName(
                    QStringLiteral("Enabled"), InvokeKind::PropertyPut, value);
            }
        }
    }

    // Opens the mail above or below in place of this one, as the mail program opens an item
    // (an add-in may show it its own way).
    void Step(int by)
    {
        const std::optional<QString> id = Neighbour(by);
        if (!id) {
            // The folder changed since the command was last put right.
            UpdateSteps();
            return;
        }
        std::vector<Variant> which { Variant(*id) };
        const DispatchPtr space = InspectorGet(m_app, QStringLiteral("Session")).ToObject();
        if (!space) {
            Tell(QStringLiteral("The mail cannot be opened: the mail store cannot be opened"));
            return;
        }
        auto item = space->InvokeByName(QStringLiteral("GetItemFromID"), InvokeKind::Method, which);
        if (!item || !item->ToObject()) {
            Tell(u"The mail cannot be opened: "
                + (item ? QStringLiteral("it is gone") : item.error().description));
            return;
        }
        // The next window first: closing the last one first would end the program.
        DisplayItem(m_app, item->ToObject());
        close();
    }

    // Moves the mail to Deleted Items and closes its window; a mail there is deleted for good,
    // once the user says so.
    void Delete()
    {
        const QString what = QStringLiteral("The mail cannot be deleted: ");
        if (!m_store) {
            Tell(what + QStringLiteral("the mail store cannot be opened"));
            return;
        }
        const auto done = DeleteMails(*m_store, { m_mailId }, [this](const QString& question) {
            return Ask(question, platform::forms::kMbYesNo | platform::forms::kMbDefButton2)
                == platform::forms::kIdYes;
        });
        if (!done)
            Tell(what + done.error());
        else if (*done)
            close();
    }

    // The forward, a new mail in Drafts, in a window of its own.
    void Forward()
    {
        const auto forward = ForwardMail(m_mail);
        if (!forward) {
            Tell(QStringLiteral("The mail cannot be forwarded: ") + forward.error());
            return;
        }
        DisplayItem(m_app, *forward);
    }

    void Print()
    {
        if (auto printed = PrintMailItem(m_mail); !printed)
            Tell(QStringLiteral("The mail cannot be printed: ") + printed.error());
    }

    // Whether the window may go: a mail being written that was not sent stays in Drafts as the
    // user left it, and one that cannot be kept there goes only when the user lets it go; a
    // changed contact is saved or let go as the user answers.
    bool MayClose()
    {
        if (m_draft && !m_sent) {
            auto kept = StoreDraft();
            if (kept)
                return true;
            const QString why
                = QStringLiteral("The mail cannot be kept in Drafts: ") + kept.error();
            LogLine(QStringLiteral("OutlookHost"), why);
            if (Ask(why + QStringLiteral("\n\nClose it without keeping it?"),
                    platform::forms::kMbYesNo | platform::forms::kMbDefButton2)
                != platform::forms::kIdYes)
                return false;
            LogLine(QStringLiteral("OutlookHost"),
                u"the mail \"" + windowTitle() + u"\" was closed without being kept");
            return true;
        }
        if (m_contact && m_changed) {
            // Named as the user left it: a renamed contact is saved under its new name.
            const QString name = Field(QStringLiteral("txtFullName")).trimmed();
            const int answer = Ask(
                u"Save changes to " + (name.isEmpty() ? QStringLiteral("Untitled") : name) + u"?",
                platform::forms::kMbYesNoCancel);
            if (answer == platform::forms::kIdCancel)
                return false;
            if (answer == platform::forms::kIdYes)
                return SaveContact();
        }
        return true;
    }

    // Writes the contact's fields into it; false (told) when it cannot be saved.
    bool SaveContact()
    {
        const QString what = QStringLiteral("The contact cannot be saved: ");
        for (const ContactField& field : kContactFields) {
            std::vector<Variant> args { Variant(Field(QString::fromLatin1(field.control))) };
            if (auto put = m_contact->InvokeByName(
                    QString::fromLatin1(field.member), InvokeKind::PropertyPut, args);
                !put) {
                Tell(what + put.error().description);
                return false;
            }
        }
        std::vector<Variant> none;
        if (auto saved = m_contact->InvokeByName(QStringLiteral("Save"), InvokeKind::Method, none);
            !saved) {
            Tell(what + saved.error().description);
            return false;
        }
        m_changed = false;
        DropKeptItem(m_kept);
        SetContactTitle(Field(QStringLiteral("txtFullName")));
        return true;
    }

    // The words of the window as they stand, to be kept.
    KeptItem WordsToKeep() const
    {
        KeptItem item = m_kept;
        const DispatchPtr shown = m_contact ? m_contact : m_draft;
        item.kind = m_contact ? QStringLiteral("contact") : QStringLiteral("mail");
        item.entryId = InspectorText(shown, QStringLiteral("EntryID"));
        item.title = windowTitle();
        item.fields.clear();
        if (m_contact) {
            for (const ContactField& field : kContactFields)
                item.fields.insert(
                    QString::fromLatin1(field.member), Field(QString::fromLatin1(field.control)));
        } else {
            item.fields.insert(QStringLiteral("To"), Field(QStringLiteral("txtTo")));
            item.fields.insert(QStringLiteral("Subject"), Field(QStringLiteral("txtSubject")));
            item.fields.insert(QStringLiteral("Body"),
                findChild<QPlainTextEdit*>(QStringLiteral("txtBody"))->toPlainText());
        }
        return item;
    }

    // Keeps the mail being written in Drafts as it stands; the reason when it cannot be.
    std::expected<void, QString> StoreDraft()
    {
        if (auto taken = TakeFields(); !taken)
            return taken;
        std::vector<Variant> none;
        if (auto saved = m_draft->InvokeByName(QStringLiteral("Save"), InvokeKind::Method, none);
            !saved)
            return std::unexpected(saved.error().description);
        return {};
    }

    // The fields of a mail being written into its item; the reason when one is refused.
    std::expected<void, QString> TakeFields()
    {
        const std::pair<const char*, QString> values[] = {
            { "To", Field(QStringLiteral("txtTo")) },
            { "Subject", Field(QStringLiteral("txtSubject")) },
            { "Body", findChild<QPlainTextEdit*>(QStringLiteral("txtBody"))->toPlainText() },
        };
        for (const auto& [member, value] : values) {
            std::vector<Variant> args { Variant(value) };
            if (auto put
                = m_draft->InvokeByName(QLatin1StringView(member), InvokeKind::PropertyPut, args);
                !put)
                return std::unexpected(put.error().description);
        }
        return {};
    }

    QString Field(const QString& name) const
    {
        const auto* box = findChild<QLineEdit*>(name);
        return box ? box->text() : QString();
    }

    void Send()
    {
        std::vector<Variant> none;
        auto taken = TakeFields();
        if (taken) {
            if (auto sent = m_draft->InvokeByName(QStringLiteral("Send"), InvokeKind::Method, none);
                !sent)
                taken = std::unexpected(sent.error().description);
        }
        if (!taken) {
            Tell(QStringLiteral("The mail cannot be sent: ") + taken.error());
            return;
        }
        m_sent = true;
        close();
    }

    void Tell(const QString& text) { (void)Ask(text, platform::forms::kMbOk); }

    int Ask(const QString& text, std::uint32_t buttons) { return AskOver(this, text, buttons); }

    DispatchPtr m_app;
    DispatchPtr m_inspector;
    DispatchPtr m_draft; // the mail being written; nullptr for an item only read
    DispatchPtr m_contact; // the contact shown; nullptr for a mail
    DispatchPtr m_mail; // a mail received or sent; nullptr for one being written or a contact
    QString m_mailId;
    std::int64_t m_folderId = 0; // the mail's folder when it was opened
    std::shared_ptr<MailStore> m_store;
    DispatchPtr m_folderItems; // the folder's items, whose changes move what lies either side
    std::uint32_t m_folderCookie = 0;
    std::vector<office::CommandBarControlPtr> m_previous; // Previous Item's controls
    std::vector<office::CommandBarControlPtr> m_next;
    KeptItem m_kept; // where the window's words are kept, while they are
    QString m_contactName; // as the contact was read or last saved
    bool m_changed = false; // the contact's fields were edited since it was read or saved
    bool m_sent = false;
    // The bars' commands this window carries out, with the cookies of its sinks.
    CommandSinks m_commands;
    office::CommandBarView* m_barView = nullptr;
    std::uint32_t m_cookie = 0;
    bool m_closing = false;
};

} // namespace

bool ItemWindowAsks()
{
    return MailWindowAsks();
}

namespace {

void KeepItemWindows(const QString& said, bool forced)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* item = dynamic_cast<InspectorMainWindow*>(window);
        if (!item)
            continue;
        if (const QString kept = item->KeepAtSessionEnd(forced); !kept.isEmpty())
            LogLine(QStringLiteral("OutlookHost"), said + kept);
    }
}

// The contact of the Contacts folder with the entry id; nullptr when it is gone.
DispatchPtr ContactById(const DispatchPtr& application, const QString& entryId)
{
    const DispatchPtr items
        = InspectorGet(DefaultFolderOf(application, kFolderContacts), QStringLiteral("Items"))
              .ToObject();
    const int count = InspectorGet(items, QStringLiteral("Count")).ToInt32().value_or(0);
    for (int i = 1; i <= count; ++i) {
        std::vector<Variant> at { Variant(std::int32_t(i)) };
        const DispatchPtr contact
            = items->InvokeByName(QStringLiteral("Item"), InvokeKind::Method, at)
                  .value_or(Variant())
                  .ToObject();
        if (InspectorText(contact, QStringLiteral("EntryID")) == entryId)
            return contact;
    }
    return nullptr;
}

// The item the words were kept for: the contact, or the mail of Drafts, else a new mail.
std::expected<DispatchPtr, QString> ItemOfKept(const DispatchPtr& application, const KeptItem& kept)
{
    if (kept.kind == u"contact") {
        if (DispatchPtr contact = ContactById(application, kept.entryId))
            return contact;
        return std::unexpected(QStringLiteral("the contact is gone"));
    }
    const DispatchPtr session = InspectorGet(application, QStringLiteral("Session")).ToObject();
    std::vector<Variant> id { Variant(kept.entryId) };
    const DispatchPtr mail = session && !kept.entryId.isEmpty()
        ? session->InvokeByName(QStringLiteral("GetItemFromID"), InvokeKind::Method, id)
              .value_or(Variant())
              .ToObject()
        : nullptr;
    if (mail && IsDraft(application, mail))
        return mail;
    return NewMail(application);
}

} // namespace

void KeepItemWindowsAtSessionEnd(const QString& why)
{
    KeepItemWindows(u"asked to end by " + why + u": ", false);
}

void KeepItemWindowsAtForcedEnd(const QString& why)
{
    KeepItemWindows(u"ended by " + why + u": ", true);
}

void OfferKeptItems(const DispatchPtr& application)
{
    for (KeptItem& kept : TakeKeptItems()) {
        const auto item = ItemOfKept(application, kept);
        InspectorMainWindow* shown = nullptr;
        if (item) {
            const DispatchPtr inspector = DisplayItem(application, *item);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* candidate = dynamic_cast<InspectorMainWindow*>(window);
                if (candidate && inspector && candidate->Inspector() == inspector)
                    shown = candidate;
            }
        }
        if (shown) {
            shown->TakeKept(kept);
            LogLine(QStringLiteral("OutlookHost"),
                u"\"" + kept.title + u"\", kept in " + kept.folder
                    + u" when the mail program ended, is open again");
            continue;
        }
        // Nowhere to show them: the words are told, so the user can take them over.
        QStringList words;
        for (auto field = kept.fields.cbegin(); field != kept.fields.cend(); ++field) {
            if (!field.value().isEmpty())
                words << field.key() + u": " + field.value();
        }
        const QString why = item ? QStringLiteral("its window cannot be opened") : item.error();
        // The message is a line of the log as well, words and all.
        (void)AskOver(nullptr,
            u"\"" + kept.title + u"\" was kept when the mail program ended, but cannot be opened "
                + u"again: " + why + u".\n\n" + words.join(u'\n'),
            platform::forms::kMbOk);
        DropKeptItem(kept);
    }
}

QMainWindow* ShowInspectorWindow(const DispatchPtr& application, const DispatchPtr& inspector)
{
    if (!inspector
        || InspectorGet(inspector, QStringLiteral("Class")).ToInt32().value_or(-1)
            != kClassInspector)
        return nullptr;
    auto* window = new InspectorMainWindow(application, inspector);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace outlook
