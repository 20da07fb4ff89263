/*
 * Keeps a folder's views and typed fields as text properties of that folder in the mail store, and
 * works out from them which items the folder shows. A view is stored as JSON and handed round as a
 * ViewDef; its XML may carry a filter, which is parsed into a tree of shared, unchanging nodes.
 * ShownItemIds ties these together: it takes the item ids, finds the current view, reads and
 * parses its filter and tests each item through a lookup of its property texts. A view or filter
 * that cannot be read leaves every item showing. OutboxStatus stands apart and words the sending
 * state of one message.
 */
#include "outside/outlook/FolderViews.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <limits>

namespace outlook {

namespace {

// Stored keys are a prefix plus the lower-cased name, so names that differ only in case share one
// entry. The key of the current view does not begin with the view prefix, so reading all views by
// prefix does not pick it up.
const QString kViewPrefix = QStringLiteral("view:");
const QString kFieldPrefix = QStringLiteral("field:");
const QString kCurrentViewKey = QStringLiteral("currentView");

// The order matters: CurrentViewName falls back to the first name, so neither list may be empty.
QStringList StandardViewNames(const FolderInfo& folder)
{
    if (folder.kind == kFolderContacts)
        return { QStringLiteral("Address Cards"), QStringLiteral("Phone List") };
    return { QStringLiteral("Messages"), QStringLiteral("Messages with AutoPreview") };
}

QString ViewKey(const QString& name)
{
    return kViewPrefix + name.toLower();
}

// Text that is not a JSON object parses to an empty object and so gives nullopt for want of a
// name. Other absent entries become 0 or empty text.
std::optional<ViewDef> ViewOfJson(const QString& text)
{
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!o.contains(QStringLiteral("name")))
        return std::nullopt;
    ViewDef v;
    v.name = o.value(QStringLiteral("name")).toString();
    v.type = o.value(QStringLiteral("type")).toInt();
    v.saveOption = o.value(QStringLiteral("save")).toInt();
    v.xml = o.value(QStringLiteral("xml")).toString();
    return v;
}

} // namespace

// The name is escaped because one such as "R&D <new>" would otherwise break the XML. There is no
// filter element, so a new view shows every item.
QString NewViewXml(const QString& name)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<view type=\"table\">\n\t<viewname>")
        + name.toHtmlEscaped()
        + QStringLiteral("</viewname>\n\t<column>\n\t\t<heading>Subject</heading>\n"
                         "\t\t<prop>urn:schemas:httpmail:subject</prop>\n\t</column>\n"
                         "\t<column>\n\t\t<heading>Received</heading>\n"
                         "\t\t<prop>urn:schemas:httpmail:datereceived</prop>\n\t</column>\n"
                         "</view>\n");
}

// The standard views come first and are there even when nothing is stored; a stored entry under
// the same name replaces the built-in definition. The folder's other stored views follow in the
// order the store gives them.
std::vector<ViewDef> FolderViews(const MailStore& store, const FolderInfo& folder)
{
    std::vector<ViewDef> out;
    const auto stored = store.FolderProps(folder.id, kViewPrefix);
    auto storedOf = [&](const QString& name) -> std::optional<ViewDef> {
        for (const auto& [key, value] : stored) {
            if (key == ViewKey(name))
                return ViewOfJson(value);
        }
        return std::nullopt;
    };
    const QStringList standard = StandardViewNames(folder);
    for (const QString& name : standard) {
        ViewDef v = storedOf(name).value_or(ViewDef { name, kViewTable, 0, NewViewXml(name) });
        // The stored spelling may differ in case, so the standard one is put back. The standard
        // flag is not part of the JSON and has to be set on each read.
        v.name = name;
        v.standard = true;
        out.push_back(v);
    }
    for (const auto& [key, value] : stored) {
        auto v = ViewOfJson(value);
        // A stored version of a standard view was already added by the loop above; without this
        // test it would be listed twice.
        if (v && !standard.contains(v->name, Qt::CaseInsensitive))
            out.push_back(*v);
    }
    return out;
}

std::optional<ViewDef> FindFolderView(
    const MailStore& store, const FolderInfo& folder, const QString& name)
{
    for (const ViewDef& v : FolderViews(store, folder)) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

// A remembered name whose view no longer exists falls back to the first standard view. When the
// view is found, its own spelling is returned, not the remembered one.
QString CurrentViewName(const MailStore& store, const FolderInfo& folder)
{
    const QString name = store.FolderProp(folder.id, kCurrentViewKey).value_or(QString());
    if (!name.isEmpty()) {
        if (auto v = FindFolderView(store, folder, name))
            return v->name;
    }
    return StandardViewNames(folder).front();
}

// The key comes from the view's name, so saving under a changed name adds a second entry and
// leaves the old one in place. Saving under a standard name overrides that standard view for this
// folder.
std::expected<void, StoreError> SaveFolderView(
    MailStore& store, const FolderInfo& folder, const ViewDef& view)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), view.name);
    o.insert(QStringLiteral("type"), view.type);
    o.insert(QStringLiteral("save"), view.saveOption);
    o.insert(QStringLiteral("xml"), view.xml);
    return store.SetFolderProp(folder.id, ViewKey(view.name),
        QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

std::expected<void, StoreError> DeleteFolderView(
    MailStore& store, const FolderInfo& folder, const QString& name)
{
    // This test comes first because a standard view may have a stored override, which the
    // existence test below would accept.
    if (StandardViewNames(folder).contains(name, Qt::CaseInsensitive))
        return std::unexpected(StoreError { u"the standard view " + name + u" cannot be deleted" });
    if (!store.FolderProp(folder.id, ViewKey(name)))
        return std::unexpected(StoreError { u"no view " + name });
    return store.SetFolderProp(folder.id, ViewKey(name), std::nullopt);
}

// The name is stored as given, without a check that such a view exists; CurrentViewName resolves
// it on reading.
std::expected<void, StoreError> SetCurrentView(
    MailStore& store, const FolderInfo& folder, const QString& name)
{
    return store.SetFolderProp(folder.id, kCurrentViewKey, name);
}

std::expected<void, StoreError> AddFolderField(
    MailStore& store, const FolderInfo& folder, const QString& name, std::int32_t type)
{
    // The add-in asks at every folder switch: a field already there is not written again.
    const QString key = kFieldPrefix + name.toLower();
    // The type goes first so that the first colon ends it whatever the name holds: type 1 and name
    // "A:B" give "1:A:B". The name is kept here because the key has lost its upper case.
    const QString value = QString::number(type) + u':' + name;
    if (store.FolderProp(folder.id, key) == value)
        return {};
    return store.SetFolderProp(folder.id, key, value);
}

std::optional<std::int32_t> FolderFieldType(
    const MailStore& store, const FolderInfo& folder, const QString& name)
{
    const auto value = store.FolderProp(folder.id, kFieldPrefix + name.toLower());
    if (!value)
        return std::nullopt;
    // Only the part before the first colon is read, so "1:A:B" gives 1. A part that is not a
    // number gives 0.
    return std::int32_t(value->section(u':', 0, 0).toInt());
}

// ---- filters -----------------------------------------------------------------------------

struct ViewFilter::Node {
    enum class Kind { Not, And, Or, IsNull, Equals };
    Kind kind = Kind::IsNull;
    // And and Or use both children, Not only the left one; the two conditions use neither and rely
    // on name, text and negate.
    std::shared_ptr<const Node> left, right;
    QString name, text;
    bool negate = false;

    // And and Or stop as soon as the left side decides, so the lookup may not be called for names
    // on the right.
    bool Eval(const Lookup& lookup) const
    {
        switch (kind) {
        case Kind::Not:
            return !left->Eval(lookup);
        case Kind::And:
            return left->Eval(lookup) && right->Eval(lookup);
        case Kind::Or:
            return left->Eval(lookup) || right->Eval(lookup);
        case Kind::IsNull:
            // Without negate this is true when there is no value (false != true); with negate it
            // is true when there is one (true != false).
            return lookup(name).has_value() != !negate;
        case Kind::Equals: {
            const auto v = lookup(name);
            // A missing value equals no text, not even an empty one, so a "<>" condition holds for
            // an item without the property.
            const bool equal = v && v->compare(text, Qt::CaseInsensitive) == 0;
            return equal != negate;
        }
        }
        return false;
    }
};

namespace {

// A recursive-descent reader of filter text.
class FilterReader {
public:
    using NodePtr = std::shared_ptr<const ViewFilter::Node>;
    using Node = ViewFilter::Node;

    explicit FilterReader(const QString& text)
        : m_t(text)
    {
    }

    // Precedence follows the call chain Or, And, Factor, Condition, loosest first. Empty text is
    // an error, as a condition needs a name, so callers handle an empty filter before parsing.
    std::expected<NodePtr, QString> Read()
    {
        auto root = Or();
        if (!root)
            return root;
        // Text left over after a complete expression is an error; otherwise a mistyped operator
        // would silently cut the filter short.
        SkipSpace();
        if (m_at < m_t.size())
            return Fail(QStringLiteral("unexpected text"));
        return root;
    }

private:
    std::unexpected<QString> Fail(const QString& what) const
    {
        // Positions are reported from 1: empty text fails with "a quoted property name is missing
        // at 1".
        return std::unexpected(QString(what + QStringLiteral(" at %1").arg(m_at + 1)));
    }

    void SkipSpace()
    {
        while (m_at < m_t.size() && m_t[m_at].isSpace())
            ++m_at;
    }

    // A keyword as a whole word.
    bool Keyword(const char* word)
    {
        SkipSpace();
        const QString w = QString::fromLatin1(word);
        if (m_t.mid(m_at, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        // The character after the word must not continue it, so "nothing" is not read as "not". On
        // a mismatch only leading spaces have been consumed, and the caller can try something
        // else.
        const qsizetype end = m_at + w.size();
        if (end < m_t.size() && (m_t[end].isLetterOrNumber() || m_t[end] == u'_'))
            return false;
        m_at = end;
        return true;
    }

    bool Symbol(QStringView s)
    {
        SkipSpace();
        if (!QStringView(m_t).mid(m_at).startsWith(s))
            return false;
        m_at += s.size();
        return true;
    }

    static NodePtr Join(Node::Kind kind, NodePtr left, NodePtr right)
    {
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->left = std::move(left);
        n->right = std::move(right);
        return n;
    }

    // Builds to the left: a or b or c becomes Or(Or(a, b), c). As each operand is read by And, a
    // or b and c becomes Or(a, And(b, c)). An error in an operand ends the loop and is passed up.
    std::expected<NodePtr, QString> Or()
    {
        auto left = And();
        while (left && Keyword("or")) {
            auto right = And();
            if (!right)
                return right;
            left = Join(Node::Kind::Or, *left, *right);
        }
        return left;
    }

    std::expected<NodePtr, QString> And()
    {
        auto left = Factor();
        while (left && Keyword("and")) {
            auto right = Factor();
            if (!right)
                return right;
            left = Join(Node::Kind::And, *left, *right);
        }
        return left;
    }

    // "not" takes only the next factor, so not a and b means And(Not(a), b). A bracket starts
    // again at Or, which lets it override the precedence.
    std::expected<NodePtr, QString> Factor()
    {
        if (Keyword("not")) {
            auto inner = Factor();
            if (!inner)
                return inner;
            return Join(Node::Kind::Not, *inner, nullptr);
        }
        if (Symbol(u"(")) {
            auto inner = Or();
            if (!inner)
                return inner;
            if (!Symbol(u")"))
                return Fail(QStringLiteral("a bracket is not closed"));
            return inner;
        }
        return Condition();
    }

    // A quoted text; a doubled quote stands for one.
    std::optional<QString> Quoted(QChar quote)
    {
        SkipSpace();
        if (m_at >= m_t.size() || m_t[m_at] != quote)
            return std::nullopt;
        QString out;
        // A doubled quote adds one quote and skips its second half, so 'it''s' reads as it's. The
        // position moves only once the closing quote is found, so the error for an unclosed text
        // points at its opening quote.
        for (qsizetype i = m_at + 1; i < m_t.size(); ++i) {
            if (m_t[i] != quote) {
                out += m_t[i];
            } else if (i + 1 < m_t.size() && m_t[i + 1] == quote) {
                out += quote;
                ++i;
            } else {
                m_at = i + 1;
                return out;
            }
        }
        return std::nullopt;
    }

    // Accepts "name" is null, "name" is not null, "name" = 'text' and "name" <> 'text': double
    // quotes for names, single quotes for texts.
    std::expected<NodePtr, QString> Condition()
    {
        const auto name = Quoted(u'"');
        if (!name)
            return Fail(QStringLiteral("a quoted property name is missing"));
        auto n = std::make_shared<Node>();
        n->name = *name;
        if (Keyword("is")) {
            n->kind = Node::Kind::IsNull;
            n->negate = Keyword("not");
            if (!Keyword("null"))
                return Fail(QStringLiteral("Null is missing"));
            return n;
        }
        n->kind = Node::Kind::Equals;
        if (Symbol(u"<>"))
            n->negate = true;
        else if (!Symbol(u"="))
            return Fail(QStringLiteral("a comparison is missing"));
        const auto text = Quoted(u'\'');
        if (!text)
            return Fail(QStringLiteral("a quoted text is missing"));
        n->text = *text;
        return n;
    }

    QString m_t;
    qsizetype m_at = 0;
};

} // namespace

std::expected<ViewFilter, QString> ViewFilter::Parse(const QString& text)
{
    auto root = FilterReader(text).Read();
    if (!root)
        return std::unexpected(root.error());
    ViewFilter f;
    f.m_root = *root;
    return f;
}

// A filter without a tree, such as a default-made one, matches every item.
bool ViewFilter::Matches(const Lookup& lookup) const
{
    return !m_root || m_root->Eval(lookup);
}

// Empty text means the view has no filter, while an error means the XML itself is malformed.
// Reading goes on to the end after the filter is found, so a fault further down is still reported.
std::expected<QString, QString> ViewXmlFilter(const QString& xml)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    std::optional<QString> filter;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // The root element is at depth 1, so only its direct children count, and the first
            // filter among them wins.
            if (depth == 2 && !filter && reader.name() == u"filter") {
                filter = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has already consumed the end tag, so the branch below will not
                // see it and the depth is lowered here.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (reader.hasError())
        return std::unexpected(reader.errorString());
    return filter.value_or(QString());
}

// Turns a property name used in a filter into the store's key. A name in the string namespace
// gives the rest as it stands; a proptag name is read as a hexadecimal number. Anything else gives
// empty text, which ShownItemIds treats as a property without a value.
QString StoreKeyOfFilterName(const QString& name)
{
    static const QString kString = QStringLiteral("http://schemas.microsoft.com/mapi/string/");
    static const QString kTag = QStringLiteral("http://schemas.microsoft.com/mapi/proptag/");
    if (name.startsWith(kString, Qt::CaseInsensitive))
        return name.mid(kString.size());
    if (name.startsWith(kTag, Qt::CaseInsensitive)) {
        bool ok = false;
        const std::uint32_t tag = name.mid(kTag.size()).toUInt(&ok, 16);
        return ok ? PropertyKey(tag) : QString();
    }
    return QString();
}

std::vector<QString> ShownItemIds(const MailStore& store, const FolderInfo& folder)
{
    std::vector<QString> ids = store.ItemIds(folder.id);
    // A mail keeps its place in the store from its first save, in the Outbox: one that waited
    // for a later try would be listed among those sent before it.
    if (folder.kind == kFolderSentItems) {
        QHash<QString, qint64> when;
        const QHash<QString, QString> sent
            = store.FolderItemTexts(folder.id, PropertyKey(tags::kClientSubmitTime));
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            const QDateTime at = QDateTime::fromString(it.value(), Qt::ISODateWithMs);
            if (at.isValid())
                when.insert(it.key(), at.toMSecsSinceEpoch());
        }
        // Items without a readable time get the lowest value and come first. The stable sort keeps
        // the store's order among them and among equal times.
        std::stable_sort(ids.begin(), ids.end(), [&when](const QString& a, const QString& b) {
            return when.value(a, std::numeric_limits<qint64>::min())
                < when.value(b, std::numeric_limits<qint64>::min());
        });
    }
    const auto view = FindFolderView(store, folder, CurrentViewName(store, folder));
    if (!view)
        return ids;
    const auto text = ViewXmlFilter(view->xml);
    if (!text || text->trimmed().isEmpty()) {
        if (!text)
            LogLine(QStringLiteral("FolderViews"),
                u"the view " + view->name + u" does not parse, so every item shows: "
                    + text.error());
        return ids;
    }
    const auto filter = ViewFilter::Parse(*text);
    if (!filter) {
        LogLine(QStringLiteral("FolderViews"),
            u"the filter of the view " + view->name + u" does not parse, so every item shows: "
                + filter.error());
        return ids;
    }
    // One query per property the filter names, not one per item and property.
    QHash<QString, QHash<QString, QString>> texts;
    std::vector<QString> shown;
    for (const QString& id : ids) {
        const bool pass = filter->Matches([&](const QString& name) -> std::optional<QString> {
            const QString key = StoreKeyOfFilterName(name);
            if (key.isEmpty())
                return std::nullopt;
            // Columns are fetched when an item first needs them and kept by key for the rest of
            // the loop, including names that lead to the same key.
            auto column = texts.find(key);
            if (column == texts.end())
                column = texts.insert(key, store.FolderItemTexts(folder.id, key));
            const auto text = column->constFind(id);
            return text == column->constEnd() ? std::nullopt : std::optional(*text);
        });
        if (pass)
            shown.push_back(id);
    }
    return shown;
}

namespace {

// The user's short time format without seconds: a retry is planned to the minute.
QString ShortTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Drops the seconds with the separator before them: "HH:mm:ss" becomes "HH:mm".
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return format;
}

} // namespace

// Joins what happens next with the stored error words, for instance "refused: choose Send Again
// (mailbox full)". With only one of the two, that one stands alone; with neither, the result is
// empty. The calendar day of now is compared with a local one, so now must be in local time.
QString OutboxStatus(const MessageData& message, const QDateTime& now, StatusShownIn where)
{
    const auto text = [&message](const QString& key) {
        const auto it = message.props.find(key);
        return it == message.props.end() ? QString() : it->second.ToText().value_or(QString());
    };
    const QString words = text(kSendErrorKey);
    const auto refused = message.props.find(kSendRefusedKey);
    const auto retry = message.props.find(kSendRetryKey);
    // Points into the message's own property and is null when the retry entry is absent or holds
    // no date.
    const auto* at
        = retry == message.props.end() ? nullptr : std::get_if<QDateTime>(&retry->second.Raw());
    QString next;
    // A refusal is tested first, so a retry time still on the message is not shown.
    if (refused != message.props.end() && refused->second.ToBool().value_or(false)) {
        next = where == StatusShownIn::MailWindow
            ? QStringLiteral("refused: choose Send Again")
            : QStringLiteral("refused: open it and choose Send Again");
    } else if (at && at->isValid()) {
        // A mail the server has not answered yet waits for its first try, not a new one.
        const QString again = words.isEmpty() ? QString() : QStringLiteral(" again");
        const QDateTime local = at->toLocalTime();
        // A time equal to now already counts as due. Later today shows only the time; another day
        // shows the date as well.
        if (local <= now)
            next = u"due to be sent" + again;
        else if (local.date() == now.date())
            next = u"will be sent" + again + u" at " + local.time().toString(ShortTimeFormat());
        else
            next = u"will be sent" + again + u" on "
                + local.toString(
                    QLocale().dateFormat(QLocale::ShortFormat) + u' ' + ShortTimeFormat());
    }
    if (next.isEmpty())
        return words;
    return words.isEmpty() ? next : next + u" (" + words + u')';
}

} // namespace outlook
