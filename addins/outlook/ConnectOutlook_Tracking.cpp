// The add-in's explorer and inspector tracking: a wrapper per explorer whose events meet in the
// connection object and go on to that explorer's fax menu, and the contact inspectors' fax
// buttons.
#include "addins/outlook/ConnectOutlookObj.h"
#include "foundation/mLogger.h"

#include <QTimer>

namespace addins::outlook_addin {

void ExplorersWrapper::Init(const DispatchPtr& explorers)
{
    // A set-up that ends in a full release drops this object from under the loop.
    const auto keep = shared_from_this();
    m_explorers = explorers;
    m_newSink = std::make_unique<OlSink>(
        explorers, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name.compare(QStringLiteral("NewExplorer"), Qt::CaseInsensitive) == 0)
                NewExplorer(args.empty() ? nullptr : args[0].ToObject());
        });
    const int count = OlInt(explorers, QStringLiteral("Count"));
    for (int i = 1; i <= count; ++i) {
        auto wrapper = std::make_unique<ExplorerWrapper>(this);
        wrapper->Init(OlItem(explorers, i));
        if (!m_list)
            return;
        m_list->push_back(std::move(wrapper));
    }
}

void ExplorersWrapper::Done(bool closeEventer)
{
    if (m_list) {
        for (auto& wrapper : *m_list)
            wrapper->Done();
        m_list.reset();
    }
    if (closeEventer) {
        m_newSink.reset();
        m_explorers.reset();
    } else {
        m_list = std::make_unique<std::vector<std::unique_ptr<ExplorerWrapper>>>();
    }
}

void ExplorersWrapper::EventFromExplorer(const QString& name, ExplorerWrapper* wrapper)
{
    if (name.compare(QStringLiteral("Close"), Qt::CaseInsensitive) == 0) {
        RemoveClosedExplorers();
    } else if (name.compare(QStringLiteral("OnExplorer"), Qt::CaseInsensitive) == 0) {
        bool first = true;
        if (m_list) {
            for (const auto& other : *m_list) {
                if (other.get() != wrapper && !other->WaitingActivateEvent())
                    first = false;
            }
        }
        if (wrapper)
            m_listener->OnExplorer(*wrapper, first);
    } else if (name.compare(QStringLiteral("SelectionChange"), Qt::CaseInsensitive) != 0
        && name.compare(QStringLiteral("ViewSwitch"), Qt::CaseInsensitive) != 0
        && name.compare(QStringLiteral("FolderSwitch"), Qt::CaseInsensitive) != 0
        && name.compare(QStringLiteral("BeforeFolderSwitch"), Qt::CaseInsensitive) != 0) {
        mLogger::LogError(0, u"Unsuported event raised - " + name,
            QStringLiteral("CExplorersWrapper::CExplorers::EventFromExplorer"));
    }
    if (!wrapper)
        return;
    if (name.compare(QStringLiteral("SelectionChange"), Qt::CaseInsensitive) == 0)
        m_listener->OnExplorerSelectionChange(*wrapper);
    else if (name.compare(QStringLiteral("ViewSwitch"), Qt::CaseInsensitive) == 0)
        m_listener->OnExplorerViewSwitch(*wrapper);
    else if (name.compare(QStringLiteral("FolderSwitch"), Qt::CaseInsensitive) == 0)
        m_listener->OnExplorerFolderSwitch(*wrapper);
    else if (name.compare(QStringLiteral("BeforeFolderSwitch"), Qt::CaseInsensitive) == 0)
        m_listener->OnExplorerBeforeFolderSwitch(*wrapper);
}

void ExplorersWrapper::NewExplorer(const DispatchPtr& explorer)
{
    if (!explorer || !m_list) {
        mLogger::LogError(0, QStringLiteral("no explorer"),
            QStringLiteral("CExplorersWrapper::m_oExplorers_NewExplorer"));
        return;
    }
    auto wrapper = std::make_unique<ExplorerWrapper>(this);
    wrapper->InitWaitActivate(explorer);
    m_list->push_back(std::move(wrapper));
}

void ExplorersWrapper::RemoveClosedExplorers()
{
    if (!m_list)
        return;
    for (auto it = m_list->end(); it != m_list->begin();) {
        --it;
        if (!(*it)->GetObject())
            it = m_list->erase(it);
    }
    if (m_list->empty())
        m_listener->OnCloseAllExplorers();
}

void ExplorerWrapper::Init(const DispatchPtr& explorer)
{
    m_explorer = explorer;
    if (!m_sink)
        Attach();
    m_owner->EventFromExplorer(QStringLiteral("OnExplorer"), this);
}

void ExplorerWrapper::Attach()
{
    m_sink = std::make_unique<OlSink>(
        m_explorer, [this](const platform::com::EventInfo& event, std::vector<Variant>&) {
            ExplorersWrapper* owner = m_owner;
            if (event.name == u"Activate") {
                if (m_waiting) {
                    m_waiting = false;
                    Init(m_explorer);
                }
            } else if (event.name == u"Close") {
                // This wrapper goes with the list entry: nothing of it is touched afterwards.
                Done();
                owner->EventFromExplorer(QStringLiteral("Close"), nullptr);
            } else {
                if (event.name == u"FolderSwitch")
                    mLogger::LogInfo(QStringLiteral("->Explorer.FolderSwitch"), QString());
                owner->EventFromExplorer(event.name, this);
            }
        });
}

void ConnectOutlookObj::OnExplorerSelectionChange(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->OnExplorerSelectionChange(wrapper.GetObject());
}

void ConnectOutlookObj::OnExplorerViewSwitch(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->UpdateViewControls(wrapper.GetObject());
}

void ConnectOutlookObj::OnExplorerFolderSwitch(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->OnFolderSwitch(wrapper.GetObject());
}

void ConnectOutlookObj::OnExplorerBeforeFolderSwitch(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->OnBeforeFolderSwitch(wrapper.GetObject());
}

// A new inspector: only the fax mail opened last is watched for its Open.
void ConnectOutlookObj::NewInspector(const DispatchPtr& inspector)
{
    m_mailItemSink.reset();
    m_mailItem.reset();
    const DispatchPtr item = OlObject(inspector, QStringLiteral("CurrentItem"));
    const int itemClass = OlInt(item, QStringLiteral("Class"));
    if (itemClass == 40) {
        auto tracker = std::make_unique<ContactInspector>(this);
        tracker->Create(inspector);
        m_contactInspectors.push_back(std::move(tracker));
        return;
    }
    if (itemClass != 43)
        return;
    QString faxKey;
    const QString subject = OlText(item, QStringLiteral("Subject")).toUpper();
    const int attachments
        = OlInt(OlObject(item, QStringLiteral("Attachments")), QStringLiteral("Count"));
    if (!IsFaxItem(item, faxKey) || subject.contains(QStringLiteral("RE:"))
        || subject.contains(QStringLiteral("FW:")) || attachments < 1)
        return;
    m_mailItem = item;
    m_mailItemSink = std::make_unique<OlSink>(
        item, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name != u"Open" || args.empty())
                return;
            bool cancel = args[0].ToBool().value_or(false);
            MailItemOpen(cancel);
            args[0] = Variant(cancel);
        });
}

void ContactInspector::Create(const DispatchPtr& inspector)
{
    const DispatchPtr item = OlObject(inspector, QStringLiteral("CurrentItem"));
    if (OlInt(item, QStringLiteral("Class")) != 40)
        return;
    const DispatchPtr bar = OlObject(OlObject(inspector, QStringLiteral("CommandBars")),
        QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) });
    OlInvoke(bar, QStringLiteral("Visible"), InvokeKind::PropertyPut, { Variant(true) });
    const DispatchPtr controls = OlObject(bar, QStringLiteral("Controls"));
    const int count = OlInt(controls, QStringLiteral("Count"));
    int position = count;
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr c = OlItem(controls, i);
        if (OlInt(c, QStringLiteral("Id")) == 568) {
            position = i + 1;
            break;
        }
    }
    const QString tip = m_connect->Lang() ? m_connect->Lang()->Item(QStringLiteral("LID_FAX_TO_TT"))
                                          : QStringLiteral("LID_FAX_TO_TT");
    for (const char* field : { "BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber" }) {
        const QString number = OlText(item, QString::fromLatin1(field));
        const DispatchPtr button = OlCall(controls, QStringLiteral("Add"),
            { Variant(kTypeButton), Variant(std::int32_t(1)), Variant(),
                Variant(std::int32_t(position)), Variant(true) });
        if (!button)
            continue;
        ++position;
        OlInvoke(button, QStringLiteral("TooltipText"), InvokeKind::PropertyPut,
            { Variant(QString(tip).replace(QStringLiteral("%s"), number)) });
        OlInvoke(
            button, QStringLiteral("Style"), InvokeKind::PropertyPut, { Variant(std::int32_t(3)) });
        OlInvoke(
            button, QStringLiteral("FaceId"), InvokeKind::PropertyPut, { Variant(kFaceNewFax) });
        OlInvoke(button, QStringLiteral("Visible"), InvokeKind::PropertyPut,
            { Variant(!number.trimmed().isEmpty()) });
        const QString name = QString::fromLatin1(field).chopped(QStringLiteral("Number").size());
        ConnectOutlookObj* connect = m_connect;
        m_clicks.push_back(std::make_unique<OlSink>(
            button, [connect, name](const platform::com::EventInfo&, std::vector<Variant>&) {
                connect->OnInspectorButton(name);
            }));
        m_buttons.push_back(button);
    }
    m_inspector = inspector;
    ContactInspector* self = this;
    m_closeSink = std::make_unique<OlSink>(
        inspector, [self](const platform::com::EventInfo& event, std::vector<Variant>&) {
            if (event.name == u"Close")
                self->Done();
        });
}

void ContactInspector::Done()
{
    m_clicks.clear();
    m_buttons.clear();
    m_inspector.reset();
    m_connect->OnCloseInspector();
}

void ContactInspector::Release()
{
    m_clicks.clear();
    m_buttons.clear();
    m_closeSink.reset();
    m_inspector.reset();
}

void ConnectOutlookObj::OnInspectorButton(const QString& name)
{
    const DispatchPtr contact = OlObject(
        OlCall(m_outlook, QStringLiteral("ActiveInspector")), QStringLiteral("CurrentItem"));
    QString number;
    if (name == u"BusinessFax" || name == u"HomeFax" || name == u"OtherFax")
        number = OlText(contact, name + QStringLiteral("Number"));
    else
        mLogger::LogError(0, u"Invalid inspector button name - " + name,
            QStringLiteral("ConnectOutlook.OnInspectorButton"));
    const platform::com::VariantArray names { Variant(QString()),
        OlInvoke(contact, QStringLiteral("ConversationTopic"), InvokeKind::PropertyGet)
            .value_or(Variant(QString())) };
    const platform::com::VariantArray numbers { Variant(QString()), Variant(number) };
    if (auto r = OlInvoke(m_core, QStringLiteral("ShowFaxCover"), InvokeKind::Method,
            { Variant(names), Variant(numbers) });
        !r)
        mLogger::LogError(r.error().code, r.error().description,
            QStringLiteral("ConnectOutlook.OnInspectorButton"));
}

// A closing tracker calls back from inside its own event: the list is pruned afterwards.
void ConnectOutlookObj::OnCloseInspector()
{
    QTimer::singleShot(0, [] {
        if (!g_connectOutlook)
            return;
        auto& list = g_connectOutlook->m_contactInspectors;
        std::erase_if(list, [](const auto& t) { return t->IsNull(); });
    });
}

} // namespace addins::outlook_addin
