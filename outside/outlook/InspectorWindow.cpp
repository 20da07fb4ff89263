#include "outside/outlook/InspectorWindow.h"

#include "outside/office/CommandBarView.h"
#include "outside/office/CommandBars.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/HostBars.h"
#include "outside/outlook/MailStore.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace outlook {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

// The sender as mail stores keep it: the sender's name, else whom the message was sent for.
constexpr std::int32_t kTagSenderName = 0x0C1A001E;
constexpr std::int32_t kTagSentRepresentingName = 0x0042001E;

// The built-in commands of an inspector's bars that the window carries out itself.
constexpr std::int32_t kIdSaveItem = 3;
constexpr std::int32_t kIdCloseItem = 106;
// Commands on a mail received or sent: Reply, Reply to All, Forward, Delete, Previous Item,
// Next Item and Print. A mail being written has none of them to offer.
constexpr std::int32_t kReadMailIds[] = { 354, 355, 356, 478, 1674, 1675, kIdPrint };

// Every control of that id on the bar and in its popups.
void ControlsWithId(const office::CommandBar& bar, std::int32_t id,
    std::vector<office::CommandBarControlPtr>& found)
{
    for (const office::CommandBarControlPtr& control : bar.Controls()) {
        if (control->Id() == id)
            found.push_back(control);
        if (control->PopupBar())
            ControlsWithId(*control->PopupBar(), id, found);
    }
}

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

// A message of the store's Drafts folder is one still being written.
bool IsDraft(const DispatchPtr& application, const DispatchPtr& item)
{
    const DispatchPtr session = InspectorGet(application, QStringLiteral("Session")).ToObject();
    std::vector<Variant> drafts { Variant(std::int32_t(kFolderDrafts)) };
    const DispatchPtr folder = session
        ? session->InvokeByName(QStringLiteral("GetDefaultFolder"), InvokeKind::Method, drafts)
              .value_or(Variant())
              .ToObject()
        : nullptr;
    const QString draftsId = InspectorText(folder, QStringLiteral("EntryID"));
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
        else
            FillMail(item, fields, column, IsDraft(m_app, item));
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
        for (const auto& [control, cookie] : m_commands) {
            if (platform::com::ConnectionPoint* events = control->Events())
                events->Unadvise(cookie);
        }
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // A mail being written that was not sent stays in Drafts as the user left it; one that
        // cannot be kept there stays open, so its words are not lost.
        if (m_draft && !m_sent && !SaveDraft()) {
            event->ignore();
            return;
        }
        m_closing = true;
        InspectorCall(m_inspector, QStringLiteral("Close"));
        event->accept();
    }

    void changeEvent(QEvent* event) override
    {
        // Once per change: the window system may report one activation twice.
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_closing
            && InspectorCall(m_app, QStringLiteral("ActiveInspector")).ToObject() != m_inspector)
            InspectorCall(m_inspector, QStringLiteral("Activate"));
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

    void FillContact(const DispatchPtr& item, QFormLayout* fields)
    {
        const QString fullName = InspectorText(item, QStringLiteral("FullName"));
        setWindowTitle((fullName.isEmpty() ? QStringLiteral("Untitled") : fullName)
            + QStringLiteral(" - Contact"));
        AddField(fields, QStringLiteral("txtFullName"), QStringLiteral("F&ull Name:"), fullName);
        AddField(fields, QStringLiteral("txtEmail"), QStringLiteral("&E-mail:"),
            InspectorText(item, QStringLiteral("Email1Address")));
        AddField(fields, QStringLiteral("txtBusinessFax"), QStringLiteral("&Business Fax:"),
            InspectorText(item, QStringLiteral("BusinessFaxNumber")));
        AddField(fields, QStringLiteral("txtHomeFax"), QStringLiteral("&Home Fax:"),
            InspectorText(item, QStringLiteral("HomeFaxNumber")));
        AddField(fields, QStringLiteral("txtOtherFax"), QStringLiteral("&Other Fax:"),
            InspectorText(item, QStringLiteral("OtherFaxNumber")));
    }

    void FillMail(const DispatchPtr& item, QFormLayout* fields, QVBoxLayout* column, bool draft)
    {
        const QString subject = InspectorText(item, QStringLiteral("Subject"));
        setWindowTitle((subject.isEmpty() ? QStringLiteral("Untitled") : subject)
            + QStringLiteral(" - Message"));
        // A mail being written takes its recipient, subject and text, and is sent from here.
        if (draft) {
            m_draft = item;
            auto* send = new QPushButton(QStringLiteral("&Send"));
            send->setObjectName(QStringLiteral("cmdSend"));
            auto* bar = new QHBoxLayout;
            bar->addWidget(send);
            bar->addStretch(1);
            column->insertLayout(0, bar);
            connect(send, &QPushButton::clicked, this, [this] { Send(); });
        }
        QString from;
        for (const std::int32_t tag : { kTagSenderName, kTagSentRepresentingName }) {
            if (from.isEmpty())
                from = InspectorText(item, QStringLiteral("Fields"), { Variant(tag) });
        }
        // A mail being written is from the store's own account: it has no sender to show.
        if (!draft)
            AddField(fields, QStringLiteral("txtFrom"), QStringLiteral("From:"), from);
        QLineEdit* to = AddField(fields, QStringLiteral("txtTo"), QStringLiteral("To:"),
            InspectorText(item, QStringLiteral("To")));
        to->setReadOnly(!draft);
        if (draft)
            to->setFocus();
        AddField(fields, QStringLiteral("txtSubject"), QStringLiteral("Subject:"), subject)
            ->setReadOnly(!draft);
        if (!draft) {
            const Variant received = InspectorGet(item, QStringLiteral("ReceivedTime"));
            const auto* time = std::get_if<QDateTime>(&received.Raw());
            AddField(fields, QStringLiteral("txtReceived"), QStringLiteral("Received:"),
                time && time->isValid() ? QLocale().toString(*time, QLocale::ShortFormat)
                                        : QString());
        }

        // A message that carries only its HTML part is shown as that part's text.
        QString body = InspectorText(item, QStringLiteral("Body"));
        if (body.trimmed().isEmpty())
            body = QTextDocumentFragment::fromHtml(InspectorText(item, QStringLiteral("HTMLBody")))
                       .toPlainText();
        auto* text = new QPlainTextEdit(body);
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

    // File > Save and File > Close are carried out here. A mail being written offers none of
    // the commands on a mail received or sent, and an item only read has nothing to save.
    void TakeCommands(const office::CommandBars& bars)
    {
        const bool draft = m_draft != nullptr;
        std::vector<office::CommandBarControlPtr> hidden;
        std::vector<office::CommandBarControlPtr> commands;
        for (const office::CommandBarPtr& bar : bars.Bars()) {
            ControlsWithId(*bar, kIdCloseItem, commands);
            ControlsWithId(*bar, kIdSaveItem, draft ? commands : hidden);
            if (draft) {
                for (const std::int32_t id : kReadMailIds)
                    ControlsWithId(*bar, id, hidden);
            }
        }
        for (const office::CommandBarControlPtr& control : hidden) {
            std::vector<Variant> off { Variant(false) };
            (void)control->InvokeByName(QStringLiteral("Visible"), InvokeKind::PropertyPut, off);
        }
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
        for (const office::CommandBarControlPtr& control : commands) {
            if (!control->Events())
                continue;
            QPointer<InspectorMainWindow> self(this);
            const std::int32_t id = control->Id();
            const std::uint32_t cookie = control->Events()->Advise(
                [self, id](const platform::com::EventInfo&, std::vector<Variant>& args) {
                    // An add-in may have cancelled the command before us.
                    if (!self || (args.size() > 1 && args[1].ToBool().value_or(false)))
                        return;
                    // After the click, not inside it: the bars may be rebuilt meanwhile.
                    QTimer::singleShot(0, self.data(), [self, id] {
                        if (id == kIdCloseItem)
                            self->close();
                        else
                            (void)self->SaveDraft();
                    });
                });
            m_commands.emplace_back(control, cookie);
        }
    }

    // Keeps the mail being written in Drafts as it stands; false (told) when it cannot be.
    bool SaveDraft()
    {
        if (!TakeFields(QStringLiteral("The mail cannot be kept in Drafts: ")))
            return false;
        std::vector<Variant> none;
        if (auto saved = m_draft->InvokeByName(QStringLiteral("Save"), InvokeKind::Method, none);
            !saved) {
            Tell(QStringLiteral("The mail cannot be kept in Drafts: "), saved.error().description);
            return false;
        }
        return true;
    }

    // The fields of a mail being written into its item; false (told) when one is refused.
    bool TakeFields(const QString& what = QStringLiteral("The mail cannot be sent: "))
    {
        const std::pair<const char*, QString> values[] = {
            { "To", findChild<QLineEdit*>(QStringLiteral("txtTo"))->text() },
            { "Subject", findChild<QLineEdit*>(QStringLiteral("txtSubject"))->text() },
            { "Body", findChild<QPlainTextEdit*>(QStringLiteral("txtBody"))->toPlainText() },
        };
        for (const auto& [member, value] : values) {
            std::vector<Variant> args { Variant(value) };
            if (auto put
                = m_draft->InvokeByName(QLatin1StringView(member), InvokeKind::PropertyPut, args);
                !put) {
                Tell(what, put.error().description);
                return false;
            }
        }
        return true;
    }

    void Send()
    {
        if (!TakeFields())
            return;
        std::vector<Variant> none;
        if (auto sent = m_draft->InvokeByName(QStringLiteral("Send"), InvokeKind::Method, none);
            !sent) {
            Tell(QStringLiteral("The mail cannot be sent: "), sent.error().description);
            return;
        }
        m_sent = true;
        close();
    }

    void Tell(const QString& what, const QString& why)
    {
        LogLine(QStringLiteral("OutlookHost"), what + why);
        platform::forms::MessageBoxRequest request;
        request.prompt = what + why;
        request.title = windowTitle();
        request.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
        request.owner = platform::forms::HandleOf(this);
        platform::forms::Dialogs().MessageBox(request);
    }

    DispatchPtr m_app;
    DispatchPtr m_inspector;
    DispatchPtr m_draft; // the mail being written; nullptr for an item only read
    bool m_sent = false;
    // The bars' commands this window carries out, with the cookies of its sinks.
    std::vector<std::pair<office::CommandBarControlPtr, std::uint32_t>> m_commands;
    office::CommandBarView* m_barView = nullptr;
    std::uint32_t m_cookie = 0;
    bool m_closing = false;
};

} // namespace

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
