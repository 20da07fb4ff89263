#include "import/mFwdRule.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "platform/registry/Registry.h"
#include "sending_profiles/mSendingProfile.h"

#include <QStringList>
#include <algorithm>

namespace {

namespace reg = platform::registry;

const QString kRulesKey = QStringLiteral("Software\\Korvane\\QvilOffice\\FwdRules");
const QString kSenderFields[] = { QStringLiteral("Name"), QStringLiteral("FaxNumber"),
    QStringLiteral("CallerID"), QStringLiteral("TSID"), QStringLiteral("RoutingInfo") };

QString Source(const char* member)
{
    return u"mForwardRule::"_qs + QLatin1String(member);
}

QString Indexed(const QString& list, qsizetype i, const QString& field)
{
    return list + u'[' + QString::number(i) + u"]." + field;
}

// A list's count, believed while the key has at least as many values; above that (a count
// no rule saved) it reads as the entries there are, so a damaged count costs no endless read.
std::int32_t EntryCount(const CWinReg& key, const QString& list)
{
    const std::int32_t count = key.GetLong(list + u"Count", 0);
    std::uint32_t values = 0;
    if (count <= 0 || !key.QueryInfo(nullptr, &values) || std::uint32_t(count) <= values)
        return std::max(count, 0);
    const QString prefix = list + u'[';
    std::int32_t present = 0;
    for (std::uint32_t v = 0; v < values; ++v) {
        const QString name = key.Values(int(v));
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int index = name.mid(prefix.size(), name.indexOf(u']') - prefix.size()).toInt(&ok);
        if (ok && index >= 0 && index < count)
            present = std::max(present, index + 1);
    }
    mLogger::LogError(0,
        list + u"Count " + QString::number(count) + u" is above its entries; "
            + QString::number(present) + u" read",
        Source("LoadFwdRules"));
    return present;
}

QList<FwdSender> ReadSenders(const CWinReg& key, const QString& list)
{
    QList<FwdSender> senders;
    const std::int32_t count = EntryCount(key, list);
    for (std::int32_t i = 0; i < count; ++i) {
        FwdSender s;
        QString* fields[] = { &s.Name, &s.FaxNumber, &s.CallerID, &s.TSID, &s.RoutingInfo };
        for (std::size_t f = 0; f < std::size(fields); ++f)
            *fields[f] = key.GetString(Indexed(list, i, kSenderFields[f]), {});
        senders << s;
    }
    return senders;
}

reg::Change Text(const QString& subKey, const QString& name, const QString& text)
{
    return { reg::Change::Kind::SetValue, subKey, name, reg::kRegSz, reg::TextData(text) };
}

reg::Change Dword(const QString& subKey, const QString& name, std::int64_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4]
        = { char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff) };
    return { reg::Change::Kind::SetValue, subKey, name, reg::kRegDword, QByteArray(bytes, 4) };
}

void AddSenders(QList<reg::Change>& changes, const QString& subKey, const QString& list,
    const QList<FwdSender>& senders)
{
    changes << Dword(subKey, list + u"Count", senders.size());
    for (qsizetype i = 0; i < senders.size(); ++i) {
        const FwdSender& s = senders[i];
        const QString* fields[] = { &s.Name, &s.FaxNumber, &s.CallerID, &s.TSID, &s.RoutingInfo };
        for (std::size_t f = 0; f < std::size(fields); ++f)
            changes << Text(subKey, Indexed(list, i, kSenderFields[f]), *fields[f]);
    }
}

// An empty key would write the rule over the switch's own key; a "\" would nest keys that
// loading never finds.
bool AddRule(QList<reg::Change>& changes, const FwdRule& rule, const QString& source)
{
    if (rule.Key.isEmpty() || rule.Key.contains(u'\\')) {
        mLogger::LogError(0, u"not a rule key: \""_qs + rule.Key + u'"', source);
        return false;
    }
    const QString& k = rule.Key;
    changes << Text(k, u"Name"_qs, rule.Name) << Dword(k, u"Enabled"_qs, rule.Enabled)
            << Dword(k, u"FromAll"_qs, rule.FromAll)
            << Dword(k, u"UseExceptFrom"_qs, rule.UseExceptFrom);
    AddSenders(changes, k, u"From"_qs, rule.From);
    AddSenders(changes, k, u"ExceptFrom"_qs, rule.ExceptFrom);
    changes << Dword(k, u"ToCount"_qs, rule.To.size());
    for (qsizetype i = 0; i < rule.To.size(); ++i) {
        changes << Text(k, Indexed(u"To"_qs, i, u"Name"_qs), rule.To[i].Name)
                << Text(k, Indexed(u"To"_qs, i, u"Email"_qs), rule.To[i].Email);
    }
    return true;
}

bool Apply(const QList<reg::Change>& changes, const QString& source)
{
    CWinReg store;
    if (!store.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRulesKey, true)) {
        mLogger::LogError(0, u"cannot open "_qs + kRulesKey, source);
        return false;
    }
    const std::int32_t error = reg::ApplyChanges(store.Key(), changes);
    if (error != 0) {
        mLogger::LogError(error, u"cannot write the forwarding rules"_qs, source);
        return false;
    }
    return true;
}

bool AnySameNumber(const QList<FwdSender>& senders, const QString& number)
{
    for (const FwdSender& s : senders) {
        if (mFwdRule::IsSameFaxNumber(s.FaxNumber, number))
            return true;
    }
    return false;
}

// The stored switch itself, whether or not a mail store could forward.
bool SwitchedOn()
{
    CWinReg store;
    return store.InitForRead(CWinReg::HKEY_CURRENT_USER, kRulesKey)
        && store.GetLong(u"Enabled"_qs, 0) != 0;
}

} // namespace

namespace mFwdRule {

bool GetFwdRecips(QList<FwdRecipient>& recipients, const QString& faxNumber)
{
    recipients.clear();
    if (!GetFwdRulesEnabled())
        return false;
    QList<FwdRule> rules;
    LoadFwdRules(rules);
    bool matched = false;
    for (const FwdRule& rule : rules) {
        if (!rule.Enabled)
            continue;
        const bool matches = rule.FromAll
            ? !(rule.UseExceptFrom && AnySameNumber(rule.ExceptFrom, faxNumber))
            : AnySameNumber(rule.From, faxNumber);
        if (matches) {
            recipients << rule.To;
            matched = true;
        }
    }
    return matched;
}

bool GetFwdRulesEnabled()
{
    return mMailFuncs::IsOutlookInstalled() && SwitchedOn();
}

bool ForwardingLacksMailStore()
{
    return SwitchedOn() && !mMailFuncs::IsOutlookInstalled();
}

bool ForwardsFiledFaxes()
{
    if (!SwitchedOn())
        return false;
    // The forward is made from the fax's mail item: without one the rules cannot apply.
    if (!mMailFuncs::IsOutlookInstalled()) {
        mLogger::LogWarning(Source("ForwardsFiledFaxes"),
            u"forwarding is on, but no mail store is installed; received faxes are not forwarded"_qs);
        return false;
    }
    if (!mConfig::GetImport2OutlookEnabled()) {
        mLogger::LogWarning(Source("ForwardsFiledFaxes"),
            u"forwarding is on, but received faxes are not filed in the mail store; they are not "
            u"forwarded"_qs);
        return false;
    }
    return true;
}

bool ReceivedFaxesNotFiled()
{
    return mMailFuncs::IsOutlookInstalled() && !mConfig::GetImport2OutlookEnabled();
}

void SetFwdRulesEnabled(bool enabled)
{
    CWinReg store;
    if (store.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRulesKey, true))
        store.SetLong(u"Enabled"_qs, enabled ? 1 : 0);
}

bool IsSameFaxNumber(const QString& numberA, const QString& numberB)
{
    const auto digits = [](const QString& text) {
        QString only;
        for (const QChar c : text) {
            if (c >= u'0' && c <= u'9')
                only += c;
        }
        return only;
    };
    return digits(numberA) == digits(numberB);
}

void LoadFwdRules(QList<FwdRule>& rules)
{
    rules.clear();
    CWinReg store;
    if (!store.InitForRead(CWinReg::HKEY_CURRENT_USER, kRulesKey))
        return;
    std::uint32_t count = 0;
    if (!store.QueryInfo(&count, nullptr)) {
        mLogger::LogError(0, u"cannot list the rules"_qs, Source("LoadFwdRules"));
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        FwdRule rule;
        const QString name = store.Keys(static_cast<int>(i));
        if (!name.isEmpty() && LoadFwdRule(rule, name))
            rules << rule;
    }
}

bool LoadFwdRule(FwdRule& rule, const QString& key)
{
    CWinReg k;
    if (!k.InitForRead(CWinReg::HKEY_CURRENT_USER, kRulesKey + u'\\' + key)) {
        mLogger::LogError(0, u"cannot open rule "_qs + key, Source("LoadFwdRules"));
        return false;
    }
    rule = FwdRule();
    rule.Key = key;
    rule.Name = k.GetString(u"Name"_qs, {});
    rule.Enabled = k.GetLong(u"Enabled"_qs, 0) != 0;
    rule.FromAll = k.GetLong(u"FromAll"_qs, 0) != 0;
    rule.UseExceptFrom = k.GetLong(u"UseExceptFrom"_qs, 0) != 0;
    rule.From = ReadSenders(k, u"From"_qs);
    rule.ExceptFrom = ReadSenders(k, u"ExceptFrom"_qs);
    const std::int32_t toCount = EntryCount(k, u"To"_qs);
    for (std::int32_t i = 0; i < toCount; ++i) {
        rule.To << FwdRecipient { k.GetString(Indexed(u"To"_qs, i, u"Name"_qs), {}),
            k.GetString(Indexed(u"To"_qs, i, u"Email"_qs), {}) };
    }
    return true;
}

bool SaveFwdRules(const QList<FwdRule>& rules)
{
    const QString source = Source("SaveFwdRules");
    QList<reg::Change> changes { { reg::Change::Kind::DeleteSubKeys, {}, {}, reg::kRegNone, {} } };
    for (const FwdRule& rule : rules) {
        if (!AddRule(changes, rule, source))
            return false;
    }
    return Apply(changes, source);
}

bool SaveFwdRule(const FwdRule& rule)
{
    const QString source = Source("SaveFwdRule");
    QList<reg::Change> changes;
    return AddRule(changes, rule, source) && Apply(changes, source);
}

void NewFwdRule(FwdRule& rule)
{
    rule = FwdRule();
    rule.Key = NewFwdRuleKey();
    rule.FromAll = true;
}

// The settings store's one key scheme.
QString NewFwdRuleKey()
{
    return mSendingProfile::NewProfileKey();
}

void AddFwdRule(QList<FwdRule>& rules, const FwdRule& rule)
{
    rules << rule;
}

bool RemoveFwdRule(QList<FwdRule>& rules, qsizetype index)
{
    if (index < 0 || index >= rules.size()) {
        mLogger::SetLastError(13, u"Type mismatch"_qs);
        return false;
    }
    rules.removeAt(index);
    return true;
}

qsizetype FindFwdRule(const QList<FwdRule>& rules, const QString& key)
{
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (rules[i].Key == key)
            return i;
    }
    return -1;
}

void InstallForwarding()
{
    mMailFuncs::SetForwardRecipients(
        [](const QString& senderNumber, const QString&, QStringList* emails) {
            QList<FwdRecipient> recipients;
            const bool matched = GetFwdRecips(recipients, senderNumber);
            for (const FwdRecipient& r : recipients)
                *emails << r.Email;
            return matched;
        });
}

QString GetRuleDescription(const FwdRule& rule, QList<RuleDescLink>& links)
{
    const QString source = Source("GetRuleDescription");
    links.clear();
    const auto senders = [](const QList<FwdSender>& list) {
        QStringList parts;
        for (const FwdSender& s : list)
            parts << s.Name + u" (" + s.FaxNumber + u')';
        return parts.join(u" or "_qs);
    };
    QStringList recipients;
    for (const FwdRecipient& r : rule.To)
        recipients << r.Name + u" (" + r.Email + u')';
    const QString to = recipients.join(u", "_qs);
    const QString from = rule.FromAll ? QString() : senders(rule.From);
    const QString except
        = rule.FromAll && rule.UseExceptFrom ? senders(rule.ExceptFrom) : QString();
    const QString key = !rule.FromAll ? u"LID_RULEDESC_FWD"_qs
        : rule.UseExceptFrom          ? u"LID_RULEDESC_FWD_ALL_EXCEPT"_qs
                                      : u"LID_RULEDESC_FWD_ALL"_qs;
    QString text = Lang().Item(key).replace(u"\\n"_qs, u"\r\n"_qs);
    const auto orEmpty = [](const QString& list, const char* emptyKey) {
        return list.isEmpty() ? Lang().Item(QLatin1String(emptyKey)) : list;
    };
    qsizetype at = 0;
    while (true) {
        const qsizetype p = text.indexOf(u'%', at);
        if (p < 0)
            break;
        const qsizetype q = text.indexOf(u'%', p + 1);
        if (q < 0) {
            mLogger::LogError(0, u"parse error in "_qs + text, source);
            links.clear();
            return {};
        }
        const QString name = text.mid(p + 1, q - p - 1).toLower();
        QString replacement;
        QString kind;
        if (name == u"all") {
            replacement = Lang().Item(u"LID_RULEDESC_ALL"_qs);
            kind = u"from"_qs;
        } else if (name == u"from") {
            replacement = orEmpty(from, "LID_RULEDESC_EMPTY_FROM");
            kind = u"from"_qs;
        } else if (name == u"to") {
            replacement = orEmpty(to, "LID_RULEDESC_EMPTY_TO");
            kind = u"to"_qs;
        } else if (name == u"except") {
            replacement = orEmpty(except, "LID_RULEDESC_EMPTY_EXCEPT");
            kind = u"except"_qs;
        } else {
            mLogger::LogError(0, u"parse error in "_qs + text, source);
        }
        links.append({ std::int32_t(p + 1), std::int32_t(p + 1 + replacement.size()), kind });
        text.replace(p, q - p + 1, replacement);
        // Replacements are never scanned again.
        at = p + replacement.size();
    }
    return text;
}

} // namespace mFwdRule
