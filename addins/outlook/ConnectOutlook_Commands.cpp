// What the explorer's fax controls do when clicked, and how the commands on a selected item
// follow the explorer's selection.
#include "addins/outlook/ConnectOutlookObj.h"
#include "foundation/mLogger.h"
#include "platform/forms/Dialogs.h"
#include "platform/print/Spooler.h"

#include <optional>

namespace addins::outlook_addin {

namespace {

// The first failure of a run of late-bound steps, logged under its source when asked for.
class FirstFailure {
public:
    explicit FirstFailure(QString source)
        : m_source(std::move(source))
    {
    }
    // The step's value; a failed step gives an empty one, and the first failure is kept.
    Variant operator()(const InvokeResult& result)
    {
        // Later failures are mostly consequences. If "Item" fails, the next step runs on an empty
        // object and fails with "no object to call"; only the error of "Item" is worth logging.
        if (!result && !m_error)
            m_error = result.error();
        // The empty value lets a chain run on without checks: it turns into a null object, which
        // OlInvoke answers with an error instead of a crash.
        return result.value_or(Variant());
    }
    // Whether a step failed; the failure is logged the first time this is asked.
    bool Failed()
    {
        // Callers ask after each step, so the flag holds the log to one line. A failure that is
        // never asked about is never logged.
        if (m_error && !m_logged) {
            m_logged = true;
            mLogger::LogError(m_error->code, m_error->description, m_source);
        }
        return m_error.has_value();
    }

private:
    QString m_source;
    // Never cleared once set, so Failed() stays true for the rest of the run.
    std::optional<platform::com::ComError> m_error;
    bool m_logged = false;
};

} // namespace

// Does nothing on success, so callers pass the result of a call straight in. The message shows the
// error's description in place of "%s" in the translated text.
void ExplorerMenu::TellFailure(const InvokeResult& result, const QString& source) const
{
    if (result)
        return;
    mLogger::LogError(result.error().code, result.error().description, source);
    platform::forms::Dialogs().MessageBox(
        { Text("LID_COMMAND_FAILED").replace(QStringLiteral("%s"), result.error().description),
            QString(), platform::forms::kMbOk | platform::forms::kMbIconExclamation, 0 });
}

// Attaches the command to the control's events, whatever their name. The menu must already be held
// by a shared_ptr, since shared_from_this throws otherwise; this cannot be called from the
// constructor.
void ExplorerMenu::OnClick(const DispatchPtr& control, Click what, QString coreMember)
{
    if (!control)
        return;
    // The menu owns the sinks in m_clicks, so a strong pointer in the handler would be a cycle
    // that keeps the menu alive for good.
    std::weak_ptr<ExplorerMenu> weak = shared_from_this();
    m_clicks.push_back(std::make_unique<OlSink>(
        control, [weak, what, coreMember](const platform::com::EventInfo&, std::vector<Variant>&) {
            // The lock also keeps the menu alive until the command has returned, even if its owner
            // lets go of it meanwhile.
            auto self = weak.lock();
            if (!self)
                return;
            ConnectOutlookObj* c = self->m_connect;
            switch (what) {
            case Click::NewFax: {
                // Both lists start with one empty entry, the same leading slot that the contact
                // buttons below put before their values.
                QStringList names { QString() }, numbers { QString() };
                c->FillFaxContact(names, numbers);
                auto list = [](const QStringList& l) {
                    platform::com::VariantArray a;
                    for (const QString& v : l)
                        a.push_back(Variant(v));
                    return Variant(a);
                };
                self->TellFailure(
                    OlInvoke(c->Core(), QStringLiteral("ShowFaxNew"), InvokeKind::Method,
                        { list(names), list(numbers), list({ QString() }) }),
                    QStringLiteral("ConnectOutlook.m_btnFaxNew_Click"));
                break;
            }
            case Click::Fax1:
            case Click::Fax2:
            case Click::Fax3: {
                // The business item stops at its first failure and logs it; the home and other
                // items go on with what they could read and ask for the fax all the same.
                FirstFailure step(QStringLiteral("ConnectOutlook.m_btnFax1_Click"));
                // For the home and other buttons the && stops before Failed() is asked, so their
                // failures are neither logged nor acted on.
                const auto stop = [&] { return what == Click::Fax1 && step.Failed(); };
                const DispatchPtr first
                    = step(OlInvoke(self->Selection(), QStringLiteral("Item"), InvokeKind::Method,
                               { Variant(std::int32_t(1)) }))
                          .ToObject();
                if (stop())
                    break;
                const char* field = what == Click::Fax1 ? "BusinessFaxNumber"
                    : what == Click::Fax2               ? "HomeFaxNumber"
                                                        : "OtherFaxNumber";
                const Variant name
                    = step(OlInvoke(first, QStringLiteral("FullName"), InvokeKind::PropertyGet));
                if (stop())
                    break;
                const Variant number
                    = step(OlInvoke(first, QString::fromLatin1(field), InvokeKind::PropertyGet));
                if (stop())
                    break;
                // The two arrays run in parallel behind an empty first slot: a contact "A" with
                // the number "123" gives { "", "A" } and { "", "123" }. A value that could not be
                // read leaves an empty text in its slot.
                const platform::com::VariantArray names { Variant(QString()),
                    Variant(name.ToText().value_or(QString())) };
                const platform::com::VariantArray numbers { Variant(QString()),
                    Variant(number.ToText().value_or(QString())) };
                self->TellFailure(OlInvoke(c->Core(), QStringLiteral("ShowFaxCover"),
                                      InvokeKind::Method, { Variant(names), Variant(numbers) }),
                    QStringLiteral("ConnectOutlook.m_btnFax%1_Click")
                        .arg(what == Click::Fax1      ? 1
                                : what == Click::Fax2 ? 2
                                                      : 3));
                break;
            }
            case Click::Core:
                // The member's name is both the method called and part of the log source: a member
                // "X" logs as "ConnectOutlook.m_btnX_Click".
                self->TellFailure(OlInvoke(c->Core(), coreMember, InvokeKind::Method),
                    u"ConnectOutlook.m_btn"_qs + coreMember + u"_Click");
                break;
            case Click::SwitchView:
                self->SwitchViewClick();
                break;
            case Click::Print:
            case Click::Subject:
            case Click::Forward: {
                const DispatchPtr selection = self->Selection();
                // Kept as a result and not as a number, because the two cases differ: a count of 0
                // ends the command quietly, while a count that cannot be read disables the item
                // buttons further down.
                const auto count
                    = OlInvoke(selection, QStringLiteral("Count"), InvokeKind::PropertyGet);
                if (count && count->ToInt32().value_or(0) == 0)
                    return;
                if (what == Click::Print) {
                    QString printer;
                    // Printing goes on only with a default printer that is known and is not
                    // "QvilOutlook"; otherwise the user is asked to change it and no file is
                    // touched.
                    const bool known = platform::print::GetDefaultPrinter(&printer) == 0;
                    if (!known
                        || printer.compare(QStringLiteral("QvilOutlook"), Qt::CaseInsensitive)
                            == 0) {
                        platform::forms::Dialogs().MessageBox(
                            { self->Text("LID_CHANGE_DEF_PRINTER"), QString(),
                                platform::forms::kMbOk, 0 });
                        return;
                    }
                    // Clears what earlier commands left behind; copies whose print helper is still
                    // running are spared there.
                    c->DeleteTempFiles();
                }
                if (!count) {
                    self->DisableItemCommands();
                    return;
                }
                const int n = count->ToInt32().value_or(0);
                for (int i = 1; i <= n; ++i) {
                    const DispatchPtr item = OlItem(selection, i);
                    QString key;
                    const DispatchPtr attachments = OlObject(item, QStringLiteral("Attachments"));
                    const int a = OlInt(attachments, QStringLiteral("Count"));
                    // The buttons are enabled as soon as one fax is selected, so the selection may
                    // hold other items too, and each one is tested again here.
                    if (!c->IsFaxItem(item, key) || a < 1)
                        continue;
                    // Positions start at 1, so the count is also the position of the last
                    // attachment, the one that is printed or forwarded.
                    const DispatchPtr last = OlItem(attachments, a);
                    if (what == Click::Print) {
                        c->Jobcatch(last);
                    } else if (what == Click::Subject) {
                        c->ChangeFaxSubject(item);
                    } else {
                        // Forwarding stops at the first fax, while the other two commands go
                        // through all of them. With a plain mail and two faxes selected, Print
                        // handles both faxes and Forward only the first.
                        c->ForwardFax(last);
                        break;
                    }
                }
                break;
            }
            }
        }));
}

// Prefers the explorer that is active now and falls back on the menu's own when there is none. The
// result is null when the selection cannot be read.
DispatchPtr ExplorerMenu::Selection() const
{
    const DispatchPtr active = OlCall(m_connect->Outlook(), QStringLiteral("ActiveExplorer"));
    return OlObject(active ? active : m_explorer, QStringLiteral("Selection"));
}

// Failures are ignored here, also those of controls that were never made.
void ExplorerMenu::DisableItemCommands()
{
    for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax })
        Put(c, "Enabled", Variant(false));
}

// The first failure of the contact items, of the explorer or of the selected item ends the
// update with one error line; a selection that cannot be read counts as empty. Print Fax,
// Change Subject and Forward as Fax act on the faxes among the selected mails, so they are on
// exactly while there is one: with nothing selected they would do nothing and say nothing.
void ExplorerMenu::OnExplorerSelectionChange(DispatchPtr explorer)
{
    FirstFailure step(QStringLiteral("CExplorerMenu.OnExplorerSelectionChange"));
    // A control that could not be made stays empty and is passed over.
    const auto put = [&](const DispatchPtr& control, const char* name, Variant value) {
        if (control)
            step(OlInvoke(
                control, QString::fromLatin1(name), InvokeKind::PropertyPut, { std::move(value) }));
        // Reports on the whole run so far, not just on this control: once any step has failed,
        // every later put returns false and the caller ends the update.
        return !step.Failed();
    };
    // Hidden before anything is read, so an early return cannot leave the numbers of the previous
    // contact on show.
    for (const DispatchPtr& c : { m_fax1, m_fax2, m_fax3 }) {
        if (!put(c, "Visible", Variant(false)))
            return;
    }
    if (!explorer) {
        explorer = step(
            OlInvoke(m_connect->Outlook(), QStringLiteral("ActiveExplorer"), InvokeKind::Method))
                       .ToObject();
        if (step.Failed())
            return;
    }
    const DispatchPtr selection = OlObject(explorer, QStringLiteral("Selection"));
    // Switched off first for the same reason: only the fax search below turns them on again, and
    // every exit before it leaves them off.
    for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax }) {
        if (!put(c, "Enabled", Variant(false)))
            return;
    }
    const int count = OlInt(selection, QStringLiteral("Count"));
    if (count < 1)
        return;
    const auto get = [&](const DispatchPtr& object, const QString& name) {
        return step(OlInvoke(object, name, InvokeKind::PropertyGet));
    };
    const DispatchPtr first = step(OlInvoke(selection, QStringLiteral("Item"), InvokeKind::Method,
                                       { Variant(std::int32_t(1)) }))
                                  .ToObject();
    // The class of the first item alone picks the branch: 40 leads to the fax numbers of that
    // contact, anything else to the search for faxes.
    const int itemClass = get(first, QStringLiteral("Class")).ToInt32().value_or(0);
    if (step.Failed())
        return;
    if (itemClass != 40) {
        const DispatchPtr outbox
            = step(OlInvoke(get(m_connect->Outlook(), QStringLiteral("Session")).ToObject(),
                       QStringLiteral("GetDefaultFolder"), InvokeKind::Method,
                       { Variant(std::int32_t(4)) }))
                  .ToObject();
        const Variant here = get(
            get(explorer, QStringLiteral("CurrentFolder")).ToObject(), QStringLiteral("EntryID"));
        const Variant outboxId = get(outbox, QStringLiteral("EntryID"));
        // Checked once for all the reads above. Without it, two failed reads would give two empty
        // texts, which compare as the same folder.
        if (step.Failed())
            return;
        // A fax waiting in the Outbox is not received yet: nothing there to print or forward.
        if (here.ToText().value_or(QString()) == outboxId.ToText().value_or(QString()))
            return;
        // The first fax found is enough: the commands look for the faxes again when clicked.
        bool fax = false;
        // These reads bypass step on purpose of the loop: an item that cannot be read counts as no
        // fax, and the search goes on to the next one without a log line.
        for (int i = 1; i <= count && !fax; ++i) {
            const DispatchPtr item = i == 1 ? first : OlItem(selection, i);
            QString key;
            // The class is tested first, so IsFaxItem runs only for items of class 43. An
            // attachment is required because the click handler passes over items without one.
            fax = OlInt(item, QStringLiteral("Class")) == 43 && m_connect->IsFaxItem(item, key)
                && OlInt(OlObject(item, QStringLiteral("Attachments")), QStringLiteral("Count"))
                    > 0;
        }
        if (fax) {
            for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax }) {
                if (!put(c, "Enabled", Variant(true)))
                    return;
            }
        }
    } else {
        // Ties each number's property to its caption text and its button, so the loop treats the
        // three alike.
        const std::pair<const char*, std::pair<const char*, DispatchPtr>> numbers[] = {
            { "BusinessFaxNumber", { "LID_FAX1", m_fax1 } },
            { "HomeFaxNumber", { "LID_FAX2", m_fax2 } },
            { "OtherFaxNumber", { "LID_FAX3", m_fax3 } },
        };
        for (const auto& [field, target] : numbers) {
            const QString number
                = get(first, QString::fromLatin1(field)).ToText().value_or(QString());
            if (step.Failed())
                return;
            // The button was hidden at the start and simply stays so.
            if (number.isEmpty())
                continue;
            // The caption is set before the button appears, so it never shows an old number. With
            // a text "Fax %s" and the number "123" it reads "Fax 123"; if setting it fails, the ||
            // returns before the button is shown.
            if (!put(target.second, "Caption",
                    Variant(Text(target.first).replace(QStringLiteral("%s"), number)))
                || !put(target.second, "Visible", Variant(true)))
                return;
        }
    }
}

} // namespace addins::outlook_addin
