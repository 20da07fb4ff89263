// What the explorer's fax controls do when clicked, and how the commands on a selected item
// follow the explorer's selection.
#include "addins/outlook/ConnectOutlookObj.h"
#include "platform/forms/Dialogs.h"
#include "platform/print/Spooler.h"

namespace addins::outlook_addin {

void ExplorerMenu::OnClick(const DispatchPtr& control, Click what, QString coreMember)
{
    if (!control)
        return;
    std::weak_ptr<ExplorerMenu> weak = shared_from_this();
    m_clicks.push_back(std::make_unique<OlSink>(
        control, [weak, what, coreMember](const platform::com::EventInfo&, std::vector<Variant>&) {
            auto self = weak.lock();
            if (!self)
                return;
            ConnectOutlookObj* c = self->m_connect;
            switch (what) {
            case Click::NewFax: {
                QStringList names { QString() }, numbers { QString() };
                c->FillFaxContact(names, numbers);
                auto list = [](const QStringList& l) {
                    platform::com::VariantArray a;
                    for (const QString& v : l)
                        a.push_back(Variant(v));
                    return Variant(a);
                };
                OlInvoke(c->Core(), QStringLiteral("ShowFaxNew"), InvokeKind::Method,
                    { list(names), list(numbers), list({ QString() }) });
                break;
            }
            case Click::Fax1:
            case Click::Fax2:
            case Click::Fax3: {
                const DispatchPtr first = OlItem(self->Selection(), 1);
                const char* field = what == Click::Fax1 ? "BusinessFaxNumber"
                    : what == Click::Fax2               ? "HomeFaxNumber"
                                                        : "OtherFaxNumber";
                auto read
                    = [&](const char* name) { return OlText(first, QString::fromLatin1(name)); };
                const platform::com::VariantArray names { Variant(QString()),
                    Variant(read("FullName")) };
                const platform::com::VariantArray numbers { Variant(QString()),
                    Variant(read(field)) };
                OlInvoke(c->Core(), QStringLiteral("ShowFaxCover"), InvokeKind::Method,
                    { Variant(names), Variant(numbers) });
                break;
            }
            case Click::Core:
                OlInvoke(c->Core(), coreMember, InvokeKind::Method);
                break;
            case Click::SwitchView:
                self->SwitchViewClick();
                break;
            case Click::Print:
            case Click::Subject:
            case Click::Forward: {
                const DispatchPtr selection = self->Selection();
                const auto count
                    = OlInvoke(selection, QStringLiteral("Count"), InvokeKind::PropertyGet);
                if (count && count->ToInt32().value_or(0) == 0)
                    return;
                if (what == Click::Print) {
                    QString printer;
                    const bool known = platform::print::GetDefaultPrinter(&printer) == 0;
                    if (!known
                        || printer.compare(QStringLiteral("QvilOutlook"), Qt::CaseInsensitive)
                            == 0) {
                        platform::forms::Dialogs().MessageBox(
                            { self->Text("LID_CHANGE_DEF_PRINTER"), QString(),
                                platform::forms::kMbOk, 0 });
                        return;
                    }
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
                    if (!c->IsFaxItem(item, key) || a < 1)
                        continue;
                    const DispatchPtr last = OlItem(attachments, a);
                    if (what == Click::Print) {
                        c->Jobcatch(last);
                    } else if (what == Click::Subject) {
                        c->ChangeFaxSubject(item);
                    } else {
                        c->ForwardFax(last);
                        break;
                    }
                }
                break;
            }
            }
        }));
}

DispatchPtr ExplorerMenu::Selection() const
{
    const DispatchPtr active = OlCall(m_connect->Outlook(), QStringLiteral("ActiveExplorer"));
    return OlObject(active ? active : m_explorer, QStringLiteral("Selection"));
}

void ExplorerMenu::DisableItemCommands()
{
    for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax })
        Put(c, "Enabled", Variant(false));
}

void ExplorerMenu::OnExplorerSelectionChange(DispatchPtr explorer)
{
    for (const DispatchPtr& c : { m_fax1, m_fax2, m_fax3 })
        Put(c, "Visible", Variant(false));
    if (!explorer)
        explorer = OlCall(m_connect->Outlook(), QStringLiteral("ActiveExplorer"));
    const DispatchPtr selection = OlObject(explorer, QStringLiteral("Selection"));
    const int count = OlInt(selection, QStringLiteral("Count"));
    if (count < 1)
        return;
    DisableItemCommands();
    const DispatchPtr first = OlItem(selection, 1);
    const int itemClass = OlInt(first, QStringLiteral("Class"));
    auto read = [](const DispatchPtr& o, const char* name) {
        return OlText(o, QString::fromLatin1(name));
    };
    if (itemClass == 43) {
        const DispatchPtr outbox = OlCall(OlObject(m_connect->Outlook(), QStringLiteral("Session")),
            QStringLiteral("GetDefaultFolder"), { Variant(std::int32_t(4)) });
        const QString here = read(OlObject(explorer, QStringLiteral("CurrentFolder")), "EntryID");
        QString key;
        const int attachments
            = OlInt(OlObject(first, QStringLiteral("Attachments")), QStringLiteral("Count"));
        if (here != read(outbox, "EntryID") && m_connect->IsFaxItem(first, key) && attachments > 0)
            for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax })
                Put(c, "Enabled", Variant(true));
    } else if (itemClass == 40) {
        const std::pair<const char*, std::pair<const char*, DispatchPtr>> numbers[] = {
            { "BusinessFaxNumber", { "LID_FAX1", m_fax1 } },
            { "HomeFaxNumber", { "LID_FAX2", m_fax2 } },
            { "OtherFaxNumber", { "LID_FAX3", m_fax3 } },
        };
        for (const auto& [field, target] : numbers) {
            const QString number = read(first, field);
            if (number.isEmpty())
                continue;
            Put(target.second, "Caption",
                Variant(Text(target.first).replace(QStringLiteral("%s"), number)));
            Put(target.second, "Visible", Variant(true));
        }
    }
}

} // namespace addins::outlook_addin
