#pragma once

#include "platform/com/Com.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

/// A received fax as the inbound service lists it.
struct CInterfaxInboundFax {
    std::int32_t MessageID = 0;
    QString PhoneNumber;
    QString RemoteCSID;
    std::int32_t MessageStatus = 0;
    std::int32_t Pages = 0;
    std::int32_t MessageSize = 0;
    std::int16_t MessageType = 0;
    QDateTime ReceiveTime;
    QString CallerID;
    std::int32_t MessageRecordingDuration = 0;

    QString Key() const { return QString::number(MessageID); }
    QString MessageStatus2Str(QString& comments) const;
};

/// A sent fax as the outbound service lists it.
struct CInterfaxOutboundFax {
    std::int32_t ParentTransactionID = 0;
    std::int32_t TransactionID = 0;
    QDateTime SubmitTime;
    QDateTime PostponeTime;
    QDateTime CompletionTime;
    QString UserID;
    QString Contact;
    QString JobID;
    QString DestinationFax;
    QString ReplyEmail;
    QString RemoteCSID;
    std::int16_t PagesSent = 0;
    std::int32_t Status = 0;
    std::int32_t Duration = 0;
    QString Subject;
    std::int16_t PagesSubmitted = 0;
    QString SenderCSID;
    std::int16_t Priority = 0;
    double Units = 0;
    double CostPerUnit = 0;
    QString PageSize;
    QString PageOrientation;
    QString PageResolution;
    QString RenderingQuality;
    QString PageHeader;
    std::int16_t RetriesToPerform = 0;
    std::int16_t TrialsPerformed = 0;

    QString Key() const { return QString::number(TransactionID); }
    bool IsSent() const { return Status == 0; }
    QString Status2Str(QString& comments) const;
};

/// An ordered collection keyed by the records' Key; Add places a record at the end.
template <typename Record> class CInterfaxFaxList {
public:
    using Ptr = std::shared_ptr<const Record>;
    std::int32_t Count() const { return std::int32_t(m_items.size()); }
    /// By position from 1; nullptr outside 1..Count.
    Ptr Item(std::int32_t position) const
    {
        return position >= 1 && position <= Count() ? m_items[std::size_t(position - 1)] : nullptr;
    }
    /// By key; nullptr when no record has it.
    Ptr Item(const QString& key) const
    {
        for (const Ptr& p : m_items) {
            if (p->Key() == key)
                return p;
        }
        return nullptr;
    }
    void Add(Ptr record) { m_items.push_back(std::move(record)); }
    bool Remove(const QString& key)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if ((*it)->Key() == key) {
                m_items.erase(it);
                return true;
            }
        }
        return false;
    }
    void Clear() { m_items.clear(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<Ptr> m_items;
};

using CInterfaxInboundFaxes = CInterfaxFaxList<CInterfaxInboundFax>;
using CInterfaxOutboundFaxes = CInterfaxFaxList<CInterfaxOutboundFax>;

namespace mInterfaxUtils {

/// Fills a record from one item (a node list); false, with a log line, for an item without a
/// usable id or with a value that does not convert.
bool ParseInterfaxInboundFax(const platform::com::Variant& item, CInterfaxInboundFax& fax);
bool ParseInterfaxOutboundFax(const platform::com::Variant& item, CInterfaxOutboundFax& fax);

/// Upserts every good item of a list answer into the collection (an updated record moves to
/// the end). False, with a log line, when the answer is no array; what was added stays.
bool ParseInterfaxInboundFaxes(const platform::com::Variant& items, CInterfaxInboundFaxes& faxes);
/// The same for sent faxes; minTransactionID receives the smallest id accepted (999999999 when
/// none was).
bool ParseInterfaxOutboundFaxes(const platform::com::Variant& items, CInterfaxOutboundFaxes& faxes,
    std::int32_t& minTransactionID);

} // namespace mInterfaxUtils
