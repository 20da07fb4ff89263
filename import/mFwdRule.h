#pragma once

#include <QList>
#include <QString>
#include <cstdint>

/// One sender of a rule; only FaxNumber takes part in matching.
struct FwdSender {
    QString Name;
    QString FaxNumber;
    QString CallerID;
    QString TSID;
    QString RoutingInfo;
};

/// One recipient a matching fax is forwarded to.
struct FwdRecipient {
    QString Name;
    QString Email;
};

/// One forwarding rule: the senders it applies to and whom it forwards to.
struct FwdRule {
    QString Key;
    QString Name;
    bool Enabled = false;
    bool FromAll = false;
    QList<FwdSender> From;
    bool UseExceptFrom = false;
    QList<FwdSender> ExceptFrom;
    QList<FwdRecipient> To;
};

/// One marked range of a rule's description: from the 1-based position Start to just before
/// End, of the kind "from", "to", "except" or "" (a placeholder that was not understood).
struct RuleDescLink {
    std::int32_t Start = 0;
    std::int32_t End = 0;
    QString Kind;
};

/// The forwarding rules of the user's registry, the global switch and the matching of a
/// received fax's sender.
namespace mFwdRule {

/// The recipients of every enabled rule that matches the number, in rule order (repeats kept);
/// true when a rule matched. False and none while forwarding is off.
bool GetFwdRecips(QList<FwdRecipient>& recipients, const QString& faxNumber);
/// The global switch: false without the mail store, or when the switch is missing or 0.
bool GetFwdRulesEnabled();
/// Whether a received fax filed now is to be forwarded: the switch as GetFwdRulesEnabled reads
/// it, and received faxes filed in the mail store. With the switch on and no mail store, or
/// filing in it switched off, false and one warning that says so.
bool ForwardsFiledFaxes();
/// True where forwarding is switched on but no mail store is set up: no received fax can be
/// forwarded. Logs nothing; the tray tells the user at each fax received.
bool ForwardingLacksMailStore();
/// True where the mail store is set up but received faxes are not filed in it: no rule can
/// forward then, whatever the switch says. Logs nothing; the windows show it.
bool ReceivedFaxesNotFiled();
void SetFwdRulesEnabled(bool enabled);
/// True when both texts hold the same digits in the same order; everything else is ignored.
bool IsSameFaxNumber(const QString& numberA, const QString& numberB);

/// Every stored rule in the store's order; a rule that cannot be read is left out.
void LoadFwdRules(QList<FwdRule>& rules);
/// One rule by its subkey name; false when it cannot be read.
bool LoadFwdRule(FwdRule& rule, const QString& key);
/// Replaces the stored rules by these in one registry transaction: readers in any process
/// see the old set or the new one, never an empty or half-written store. False, logged and
/// nothing changed, when it cannot be written or a rule's key is not a plain key name.
bool SaveFwdRules(const QList<FwdRule>& rules);
/// Writes one rule into its subkey in one transaction; false as SaveFwdRules.
bool SaveFwdRule(const FwdRule& rule);

/// A fresh rule for any sender, with a new key, disabled, with no senders or recipients.
void NewFwdRule(FwdRule& rule);
/// Eight digits 0 to 8, "-", the local date and time as yyyyMMddhhmmss.
QString NewFwdRuleKey();
void AddFwdRule(QList<FwdRule>& rules, const FwdRule& rule);
/// False (error 13 set as the thread's last error, list unchanged) for an index outside it.
[[nodiscard]] bool RemoveFwdRule(QList<FwdRule>& rules, qsizetype index);
/// The first index whose Key equals key exactly; -1 when none.
qsizetype FindFwdRule(const QList<FwdRule>& rules, const QString& key);

/// The rule in words, from the language file's template for its kind, with its senders,
/// exceptions and recipients in place of the template's "%name%" placeholders, and the ranges
/// they took. "" (logged) when a "%" has no partner.
QString GetRuleDescription(const FwdRule& rule, QList<RuleDescLink>& links);

/// Hands the rules to the mail store's fax items, which forward what they match.
void InstallForwarding();

} // namespace mFwdRule
