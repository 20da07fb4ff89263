#include "interfax_client/CInterfaxFaxes.h"

#include "interfax_client/mInterfaxUtils.h"
#include "interfax_client/mMain.h"

#include <functional>
#include <limits>
#include <map>

namespace com = platform::com;

QString CInterfaxInboundFax::MessageStatus2Str(QString& comments) const
{
    return mInterfaxUtils::InterfaxStatus2Str(MessageStatus, comments);
}

QString CInterfaxOutboundFax::Status2Str(QString& comments) const
{
    return mInterfaxUtils::InterfaxStatus2Str(Status, comments);
}

namespace mInterfaxUtils {
namespace {

struct ConversionError {
    std::int32_t number;
    QString description;
};

std::int32_t ToLong(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw ConversionError { 13, QStringLiteral("Type mismatch") };
    if (v < std::numeric_limits<std::int32_t>::min()
        || v > std::numeric_limits<std::int32_t>::max())
        throw ConversionError { 6, QStringLiteral("Overflow") };
    return std::int32_t(v);
}

std::int16_t ToInteger(const QString& text)
{
    const std::int32_t v = ToLong(text);
    if (v < std::numeric_limits<std::int16_t>::min()
        || v > std::numeric_limits<std::int16_t>::max())
        throw ConversionError { 6, QStringLiteral("Overflow") };
    return std::int16_t(v);
}

template <typename Record> using Setter = std::function<void(Record&, const QString&)>;

// Walks an item's elements and stores those the table names; false with a log line on a
// conversion failure or an item that is no node list.
template <typename Record>
bool ParseItem(const com::Variant& item, Record& fax,
    const std::map<QString, Setter<Record>>& table, const QString& source)
{
    fax = Record {};
    com::DispatchPtr list = item.ToObject();
    if (!list) {
        mMain::LogError(424, QStringLiteral("Object required"), source);
        return false;
    }
    try {
        std::vector<com::Variant> none;
        auto length
            = list->InvokeByName(QStringLiteral("length"), com::InvokeKind::PropertyGet, none);
        if (!length || !length->ToInt32())
            throw ConversionError { 438,
                QStringLiteral("Object doesn't support this property or method") };
        for (std::int32_t i = 0; i < *length->ToInt32(); ++i) {
            std::vector<com::Variant> index { com::Variant(i) };
            auto node
                = list->InvokeByName(QStringLiteral("Item"), com::InvokeKind::PropertyGet, index);
            com::DispatchPtr element = node ? node->ToObject() : nullptr;
            if (!element)
                throw ConversionError { 424, QStringLiteral("Object required") };
            std::vector<com::Variant> a, b;
            auto name = element->InvokeByName(
                QStringLiteral("baseName"), com::InvokeKind::PropertyGet, a);
            auto text
                = element->InvokeByName(QStringLiteral("Text"), com::InvokeKind::PropertyGet, b);
            const QString n = name ? name->ToText().value_or(QString()) : QString();
            const QString t = text ? text->ToText().value_or(QString()) : QString();
            const auto found = table.find(n);
            if (found == table.end()) {
                mMain::LogWarning(
                    source, QStringLiteral("Unknown prop-'") + n + QLatin1Char('\''), 0);
                continue;
            }
            found->second(fax, t);
        }
    } catch (const ConversionError& e) {
        mMain::LogError(e.number, e.description, source);
        return false;
    }
    return true;
}

#define QVIL_TEXT(Field)                                                                           \
    {                                                                                              \
        QStringLiteral(#Field), [](R& r, const QString& t) { r.Field = t; }                        \
    }
#define QVIL_LONG(Field)                                                                           \
    {                                                                                              \
        QStringLiteral(#Field), [](R& r, const QString& t) { r.Field = ToLong(t); }                \
    }
#define QVIL_INT(Field)                                                                            \
    {                                                                                              \
        QStringLiteral(#Field), [](R& r, const QString& t) { r.Field = ToInteger(t); }             \
    }
#define QVIL_DATE(Field)                                                                           \
    {                                                                                              \
        QStringLiteral(#Field), [](R& r, const QString& t) { r.Field = ParseDate(t); }             \
    }
#define QVIL_NUMBER(Field)                                                                         \
    {                                                                                              \
        QStringLiteral(#Field), [](R& r, const QString& t) { r.Field = ParseNumber(t); }           \
    }

const std::map<QString, Setter<CInterfaxInboundFax>>& InboundTable()
{
    using R = CInterfaxInboundFax;
    static const std::map<QString, Setter<R>> table { QVIL_LONG(MessageID), QVIL_TEXT(PhoneNumber),
        QVIL_TEXT(RemoteCSID), QVIL_LONG(MessageStatus), QVIL_LONG(Pages), QVIL_LONG(MessageSize),
        QVIL_INT(MessageType), QVIL_DATE(ReceiveTime), QVIL_TEXT(CallerID),
        QVIL_LONG(MessageRecordingDuration) };
    return table;
}

const std::map<QString, Setter<CInterfaxOutboundFax>>& OutboundTable()
{
    using R = CInterfaxOutboundFax;
    static const std::map<QString, Setter<R>> table { QVIL_LONG(ParentTransactionID),
        QVIL_LONG(TransactionID), QVIL_DATE(SubmitTime), QVIL_DATE(PostponeTime),
        QVIL_DATE(CompletionTime), QVIL_TEXT(UserID), QVIL_TEXT(Contact), QVIL_TEXT(JobID),
        QVIL_TEXT(DestinationFax), QVIL_TEXT(ReplyEmail), QVIL_TEXT(RemoteCSID),
        QVIL_INT(PagesSent), QVIL_LONG(Status), QVIL_LONG(Duration), QVIL_TEXT(Subject),
        QVIL_INT(PagesSubmitted), QVIL_TEXT(SenderCSID), QVIL_INT(Priority), QVIL_NUMBER(Units),
        QVIL_NUMBER(CostPerUnit), QVIL_TEXT(PageSize), QVIL_TEXT(PageOrientation),
        QVIL_TEXT(PageResolution), QVIL_TEXT(RenderingQuality), QVIL_TEXT(PageHeader),
        QVIL_INT(RetriesToPerform), QVIL_INT(TrialsPerformed) };
    return table;
}

#undef QVIL_TEXT
#undef QVIL_LONG
#undef QVIL_INT
#undef QVIL_DATE
#undef QVIL_NUMBER

} // namespace

bool ParseInterfaxInboundFax(const com::Variant& item, CInterfaxInboundFax& fax)
{
    static const QString kSource = QStringLiteral("mInterfaxUtils.ParseInterfaxInboundFax");
    if (!ParseItem(item, fax, InboundTable(), kSource))
        return false;
    if (fax.MessageID == 0) {
        mMain::LogError(0, QStringLiteral("MessageID=0"), kSource);
        return false;
    }
    return true;
}

bool ParseInterfaxOutboundFax(const com::Variant& item, CInterfaxOutboundFax& fax)
{
    static const QString kSource = QStringLiteral("mInterfaxUtils.ParseInterfaxOutboundFax");
    if (!ParseItem(item, fax, OutboundTable(), kSource))
        return false;
    if (fax.TransactionID == 0) {
        mMain::LogError(0, QStringLiteral("nTransactionID=0"), kSource);
        return false;
    }
    return true;
}

bool ParseInterfaxInboundFaxes(const com::Variant& items, CInterfaxInboundFaxes& faxes)
{
    const auto* array = items.Array();
    if (!array) {
        mMain::LogError(13, QStringLiteral("Type mismatch"),
            QStringLiteral("mInterfaxUtils.ParseInterfaxInboundFaxes"));
        return false;
    }
    for (const com::Variant& item : *array) {
        auto fax = std::make_shared<CInterfaxInboundFax>();
        if (!ParseInterfaxInboundFax(item, *fax))
            continue;
        faxes.Remove(fax->Key());
        faxes.Add(std::move(fax));
    }
    return true;
}

bool ParseInterfaxOutboundFaxes(
    const com::Variant& items, CInterfaxOutboundFaxes& faxes, std::int32_t& minTransactionID)
{
    minTransactionID = 999999999;
    const auto* array = items.Array();
    if (!array) {
        mMain::LogError(13, QStringLiteral("Type mismatch"),
            QStringLiteral("mInterfaxUtils.ParseInterfaxOutboundFaxes"));
        return false;
    }
    for (const com::Variant& item : *array) {
        auto fax = std::make_shared<CInterfaxOutboundFax>();
        if (!ParseInterfaxOutboundFax(item, *fax))
            continue;
        faxes.Remove(fax->Key());
        minTransactionID = std::min(minTransactionID, fax->TransactionID);
        faxes.Add(std::move(fax));
    }
    return true;
}

} // namespace mInterfaxUtils
