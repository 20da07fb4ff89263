// The fax view of mail folders: the view "Faxes" with its filter on the fax mark, the switch
// to it and back with the view each folder showed before, and the switch controls' state.
#include "addins/outlook/ConnectOutlookObj.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"

#include <QXmlStreamReader>
#include <optional>

namespace addins::outlook_addin {

namespace {

// The fax mark's name as view filters write a string named property.
const QString kFaxIdDasl = QStringLiteral(
    "http://schemas.microsoft.com/mapi/string/{00020329-0000-0000-C000-000000000046}/FaxID");
const QString kFaxViewName = QStringLiteral("Faxes");
const QString kSwitchedViewsKey = QStringLiteral("Software\\Korvane\\QvilOffice\\SwitchedViews");

// Items whose FaxID is there and not empty.
QString FaxViewFilter()
{
    return u"Not (\"" + kFaxIdDasl + u"\" Is Null) And Not (\"" + kFaxIdDasl + u"\" = '')";
}

// The name of the folder's current view; nothing when it cannot be read.
std::optional<QString> CurrentViewOf(const DispatchPtr& folder)
{
    auto view = OlInvoke(folder, QStringLiteral("CurrentView"), InvokeKind::PropertyGet);
    if (!view || !view->ToObject())
        return std::nullopt;
    auto name = OlInvoke(view->ToObject(), QStringLiteral("Name"), InvokeKind::PropertyGet);
    if (!name || !name->ToText())
        return std::nullopt;
    return *name->ToText();
}

bool IsFaxViewName(const QString& name)
{
    return name.compare(kFaxViewName, Qt::CaseInsensitive) == 0;
}

// A view's XML with its top-level filter set to text (escaped); nothing when the XML does not
// parse. changed tells whether the filter was replaced or added.
std::optional<QString> WithFaxFilter(const QString& xml, bool& changed)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    qsizetype rootEnd = -1, filterStart = -1, filterEnd = -1;
    QString filterText;
    bool selfClosed = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && filterStart < 0 && reader.name() == u"filter") {
                filterStart = qsizetype(reader.characterOffset());
                selfClosed = xml.mid(filterStart - 2, 2) == u"/>";
                filterText = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                filterEnd = selfClosed
                    ? filterStart
                    : xml.lastIndexOf(u"</", qsizetype(reader.characterOffset()) - 1);
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (--depth == 0)
                rootEnd = xml.lastIndexOf(u"</", qsizetype(reader.characterOffset()) - 1);
        }
    }
    if (reader.hasError() || rootEnd < 0)
        return std::nullopt;
    const QString escaped = FaxViewFilter().toHtmlEscaped();
    QString out = xml;
    if (filterStart < 0) {
        out.insert(rootEnd, u"<filter>" + escaped + u"</filter>");
        changed = true;
        return out;
    }
    const qsizetype first = filterText.indexOf(kFaxIdDasl, 0, Qt::CaseInsensitive);
    const bool twice = first >= 0
        && filterText.indexOf(kFaxIdDasl, first + kFaxIdDasl.size(), Qt::CaseInsensitive) >= 0;
    changed = !twice;
    if (!changed)
        return out;
    if (selfClosed)
        out.replace(filterStart - 2, 2, u">" + escaped + u"</filter>");
    else
        out.replace(filterStart, filterEnd - filterStart, escaped);
    return out;
}

} // namespace

void ExplorerMenu::UpdateViewControls(const DispatchPtr& explorer)
{
    if (!m_switchView && !m_switchView3)
        return;
    const DispatchPtr folder = OlObject(explorer, QStringLiteral("CurrentFolder"));
    const DispatchPtr outbox = OlCall(OlObject(m_connect->Outlook(), QStringLiteral("Session")),
        QStringLiteral("GetDefaultFolder"), { Variant(std::int32_t(4)) });
    const QString folderId = OlText(folder, QStringLiteral("EntryID"));
    const bool isOutbox
        = !folderId.isEmpty() && folderId == OlText(outbox, QStringLiteral("EntryID"));
    const auto itemType
        = OlInvoke(folder, QStringLiteral("DefaultItemType"), InvokeKind::PropertyGet);
    const bool isMail = itemType && itemType->ToInt32().value_or(-1) == 0;
    const bool isFaxView = isMail && IsFaxViewName(CurrentViewOf(folder).value_or(QString()));
    const bool show = isMail && !isOutbox;
    if (show)
        AddFolderUserProp(folder);
    if (m_switchView) {
        Put(m_switchView, "Visible", Variant(show));
        if (show)
            Put(m_switchView, "Caption",
                Variant(Text(isFaxView ? "LID_HIDE_VIEW" : "LID_SHOW_VIEW")));
    }
    if (m_switchView3) {
        Put(m_switchView3, "Visible", Variant(show));
        if (show) {
            Put(m_switchView3, "State", Variant(std::int32_t(isFaxView ? -1 : 0)));
            Put(m_switchView3, "Visible", Variant(false));
            Put(m_switchView3, "Visible", Variant(true));
        }
    }
}

void ExplorerMenu::OnBeforeFolderSwitch(const DispatchPtr& explorer)
{
    const auto name = CurrentViewOf(OlObject(explorer, QStringLiteral("CurrentFolder")));
    if (name && IsFaxViewName(*name))
        SwitchViewClick();
}

// Switches the active explorer's folder to the fax view or back to the view it showed before.
void ExplorerMenu::SwitchViewClick()
{
    const QString source = QStringLiteral("CExplorerMenu::m_btnSwitchView_Click");
    auto fail = [&](const QString& what) { mLogger::LogError(0, what, source); };
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kSwitchedViewsKey, true))
        return fail(u"cannot open " + kSwitchedViewsKey);
    const auto explorer
        = OlInvoke(m_connect->Outlook(), QStringLiteral("ActiveExplorer"), InvokeKind::PropertyGet);
    const DispatchPtr folder = explorer
        ? OlObject(explorer->ToObject(), QStringLiteral("CurrentFolder"))
        : DispatchPtr();
    if (!folder)
        return fail(QStringLiteral("no active explorer with a folder"));
    const auto entryId = OlInvoke(folder, QStringLiteral("EntryID"), InvokeKind::PropertyGet);
    const auto current = CurrentViewOf(folder);
    const DispatchPtr views = OlObject(folder, QStringLiteral("Views"));
    if (!entryId || !current || !views)
        return fail(QStringLiteral("the folder's views cannot be read"));
    const QString id = entryId->ToText().value_or(QString());
    auto viewNamed = [&](const QString& name) {
        return OlCall(views, QStringLiteral("Item"), { Variant(name) });
    };
    auto apply = [&](const DispatchPtr& view) {
        if (auto r = OlInvoke(view, QStringLiteral("Apply"), InvokeKind::Method); !r)
            fail(r.error().description);
    };
    if (!IsFaxViewName(*current)) {
        if (!key.SetString(id, *current))
            return fail(u"cannot record the view of the folder " + id);
        const DispatchPtr faxes = viewNamed(kFaxViewName);
        AddFolderUserProp(folder);
        if (!faxes) {
            AddFaxView(folder, true);
        } else {
            UpdateFaxView(faxes, true);
            apply(faxes);
        }
        return;
    }
    const QString previous = key.GetString(id, QString());
    if (const DispatchPtr view = previous.isEmpty() ? DispatchPtr() : viewNamed(previous)) {
        apply(view);
        return;
    }
    const int count = OlInt(views, QStringLiteral("Count"));
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr view = OlItem(views, i);
        if (view && !IsFaxViewName(OlText(view, QStringLiteral("Name")))) {
            apply(view);
            return;
        }
    }
    fail(QStringLiteral("the folder has no view to go back to"));
}

void ExplorerMenu::AddFaxView(const DispatchPtr& folder, bool applyNow)
{
    const auto view = OlInvoke(OlObject(folder, QStringLiteral("Views")), QStringLiteral("Add"),
        InvokeKind::Method,
        { Variant(kFaxViewName), Variant(std::int32_t(0)), Variant(std::int32_t(0)) });
    if (!view || !view->ToObject()) {
        mLogger::LogError(0, view ? QStringLiteral("no view") : view.error().description,
            QStringLiteral("CExplorerMenu::AddFaxView"));
        return;
    }
    UpdateFaxView(view->ToObject(), false);
    if (!applyNow)
        return;
    if (auto r = OlInvoke(view->ToObject(), QStringLiteral("Apply"), InvokeKind::Method); !r)
        mLogger::LogError(0, r.error().description, QStringLiteral("CExplorerMenu::AddFaxView"));
}

// XML that does not parse is left as it is, without a word.
void ExplorerMenu::UpdateFaxView(const DispatchPtr& view, bool force)
{
    const QString source = QStringLiteral("CExplorerMenu::UpdateFaxView");
    const auto xml = OlInvoke(view, QStringLiteral("XML"), InvokeKind::PropertyGet);
    if (!xml) {
        mLogger::LogError(0, xml.error().description, source);
        return;
    }
    bool changed = false;
    const auto updated = WithFaxFilter(xml->ToText().value_or(QString()), changed);
    if (!updated || !(changed || force))
        return;
    if (auto r
        = OlInvoke(view, QStringLiteral("XML"), InvokeKind::PropertyPut, { Variant(*updated) });
        !r) {
        mLogger::LogError(0, r.error().description, source);
        return;
    }
    if (auto r = OlInvoke(view, QStringLiteral("Save"), InvokeKind::Method); !r)
        mLogger::LogError(0, r.error().description, source);
}

// The folder learns the field FaxID through the first mail item it holds.
void ExplorerMenu::AddFolderUserProp(const DispatchPtr& folder)
{
    const QString source = QStringLiteral("CExplorerMenu.AddFolderUserProp");
    QString restriction = QStringLiteral(
        "[MessageClass] = '%s' Or ([MessageClass] >= '%s.' And [MessageClass] < '%s/')");
    restriction.replace(QStringLiteral("%s"), QStringLiteral("IPM.Note"));
    const auto found = OlInvoke(OlObject(folder, QStringLiteral("Items")), QStringLiteral("Find"),
        InvokeKind::Method, { Variant(restriction) });
    if (!found) {
        mLogger::LogError(0, found.error().description, source);
        return;
    }
    const DispatchPtr item = found->ToObject();
    if (!item)
        return;
    if (OlInvoke(item, QStringLiteral("Class"), InvokeKind::PropertyGet)
            .value_or(Variant())
            .ToInt32()
            .value_or(-1)
        != 43) {
        mLogger::LogError(0, QStringLiteral("the item found is not a mail item"), source);
        return;
    }
    const auto added = OlInvoke(OlObject(item, QStringLiteral("UserProperties")),
        QStringLiteral("Add"), InvokeKind::Method,
        { Variant(QStringLiteral("FaxID")), Variant(std::int32_t(1)), Variant(true) });
    if (!added)
        mLogger::LogError(0, added.error().description, source);
}

} // namespace addins::outlook_addin
