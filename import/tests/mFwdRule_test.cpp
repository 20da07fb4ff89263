/*
 * Tests the rules that forward faxes to mail recipients: comparing numbers, matching senders,
 * storing rules in the registry and putting a rule into words. Matching tests go through the
 * stored set: rules built by Rule and Sender are saved, the switch is turned on, and Emails
 * collects what GetFwdRecips returns. A match also needs a mail store, so tests that expect one
 * call InstallOutlook first, while tests that just save, load or describe rules do without it.
 * Several tests read the error log back as part of the expected result.
 */
#include "import/mFwdRule.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QStringList>
#include <vector>

namespace {

const QString kRules = QStringLiteral("Software\\Korvane\\QvilOffice\\FwdRules");

class mFwdRuleTest : public qvil::test::WorldRootTest {
protected:
    // Writes the registry entry that makes the mail store count as installed. It is called test by
    // test rather than from SetUp, so a test that leaves it out runs with no mail store.
    static void InstallOutlook()
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("Outlook.Application\\CurVer"), true));
        ASSERT_TRUE(reg.SetString(QString(), QStringLiteral("Outlook.Application.12")));
    }
};

// The number is passed on as typed, punctuation included, so the matching code has to reduce it to
// digits itself.
FwdSender Sender(const QString& number)
{
    return { u"S "_qs + number, number, {}, {}, {} };
}

// The flags and the lists are set independently, so a test can build a rule whose parts disagree,
// such as an except list with its flag off, and see which part decides.
FwdRule Rule(const QString& key, bool fromAll, QList<FwdSender> from, bool useExcept,
    QList<FwdSender> except, const QStringList& to, bool enabled = true)
{
    FwdRule rule;
    rule.Key = key;
    rule.Name = u"rule "_qs + key;
    rule.Enabled = enabled;
    rule.FromAll = fromAll;
    rule.From = std::move(from);
    rule.UseExceptFrom = useExcept;
    rule.ExceptFrom = std::move(except);
    for (const QString& email : to)
        rule.To << FwdRecipient { email.section(u'@', 0, 0), email };
    return rule;
}

// Flattens a lookup into one comparable list. The marker is appended when the call returns false,
// so a failed match differs from a match without recipients, and recipients left behind by a
// failed match would show up in front of the marker.
QStringList Emails(const QString& number)
{
    QList<FwdRecipient> recipients;
    const bool matched = mFwdRule::GetFwdRecips(recipients, number);
    QStringList emails;
    for (const FwdRecipient& r : recipients)
        emails << r.Email;
    if (!matched)
        emails << u"(no match)"_qs;
    return emails;
}

// Whatever is not a digit drops out before the comparison, and the remaining digits must agree in
// full: 03012 is not the same as 030125. Two texts without digits compare equal, which is why
// "abc" equals "-", but an empty one does not equal "1".
TEST(mFwdRuleNumberTest, ComparesDigitsOnly)
{
    struct Case {
        QString a;
        QString b;
        bool same;
    };
    const std::vector<Case> cases = {
        { u"+49 (30) 123-456"_qs, u"4930 123 456"_qs, true },
        { u"030 12"_qs, u"0301 2 5"_qs, false },
        { u"5550101"_qs, u"555-0102"_qs, false },
        { u"none"_qs, QString(), true },
        { u"abc"_qs, u"-"_qs, true },
        { u"1"_qs, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.a + u" / " + c.b).toStdString());
        EXPECT_EQ(mFwdRule::IsSameFaxNumber(c.a, c.b), c.same);
        EXPECT_EQ(mFwdRule::IsSameFaxNumber(c.b, c.a), c.same);
    }
}

// A missing key, a saved set without a switch and a switch turned off all give no match, so
// forwarding is off until SetFwdRulesEnabled(true) is called. Saving rules does not turn it on.
TEST_F(mFwdRuleTest, TheSwitchGuardsMatching)
{
    const QList<FwdRule> rules = { Rule(u"1"_qs, true, {}, false, {}, { u"a@x.test"_qs }) };
    // The mail store's presence is read once per process and root.
    InstallOutlook();
    EXPECT_EQ(Emails(u"5550101"_qs), QStringList { u"(no match)"_qs }) << "no key";
    ASSERT_TRUE(mFwdRule::SaveFwdRules(rules));
    EXPECT_EQ(Emails(u"5550101"_qs), QStringList { u"(no match)"_qs }) << "no switch";
    mFwdRule::SetFwdRulesEnabled(true);
    EXPECT_TRUE(mFwdRule::GetFwdRulesEnabled());
    EXPECT_EQ(Emails(u"5550101"_qs), QStringList { u"a@x.test"_qs });
    mFwdRule::SetFwdRulesEnabled(false);
    EXPECT_EQ(Emails(u"5550101"_qs), QStringList { u"(no match)"_qs });
}

TEST_F(mFwdRuleTest, NothingIsForwardedWithoutTheMailStore)
{
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ Rule(u"1"_qs, true, {}, false, {}, { u"a@x.test"_qs }) }));
    mFwdRule::SetFwdRulesEnabled(true);
    // The getter tells whether forwarding can take effect, not just what was stored: the switch
    // was set on one line earlier and still reads as off.
    EXPECT_FALSE(mFwdRule::GetFwdRulesEnabled());
    EXPECT_EQ(Emails(u"5550101"_qs), QStringList { u"(no match)"_qs });
    // A fax filed now is not forwarded, and the log says why.
    EXPECT_FALSE(mFwdRule::ForwardsFiledFaxes());
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    // The count covers the whole test, so exactly one line may come from all the calls above
    // together.
    EXPECT_EQ(errors.count("no mail store is installed"), 1) << errors.toStdString();
}

// Whether a fax filed now is forwarded: only with the switch on and the fax filed in the mail
// store; a switch that is on but cannot take effect says so once a call.
TEST_F(mFwdRuleTest, AFiledFaxIsForwardedOnlyWhenItsMailItemIsMade)
{
    InstallOutlook();
    const struct {
        const char* name;
        bool switchOn;
        bool filed;
        bool forwards;
        int warnings;
    } rows[] = {
        { "switch off", false, true, false, 0 },
        { "switch on, filed", true, true, true, 0 },
        { "switch on, filing switched off", true, false, false, 1 },
        { "switch off, filing switched off", false, false, false, 0 },
    };
    const QString log = mLogger::GetLogFolder() + u"/Errors.log";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mFwdRule::SetFwdRulesEnabled(row.switchOn);
        mConfig::SetImport2OutlookEnabled(row.filed);
        // The log keeps growing from row to row, so its size is noted before the call and just the
        // text added after that point is counted.
        const qsizetype before = qvil::test::ReadFile(log).size();
        EXPECT_EQ(mFwdRule::ForwardsFiledFaxes(), row.forwards);
        const QByteArray lines = qvil::test::ReadFile(log).mid(before);
        EXPECT_EQ(lines.count("not filed in the mail store"), row.warnings) << lines.toStdString();
    }
}

TEST_F(mFwdRuleTest, MatchesSendersByRule)
{
    InstallOutlook();
    mFwdRule::SetFwdRulesEnabled(true);
    // The store lists rules by key name, so the keys give the order.
    ASSERT_TRUE(mFwdRule::SaveFwdRules({
        Rule(u"1"_qs, true, {}, true, { Sender(u"555-0199"_qs), Sender(u"no number"_qs) },
            { u"all@x.test"_qs }),
        Rule(u"2"_qs, false, { Sender(u"555 0101"_qs), Sender(u"555 0102"_qs) }, true,
            { Sender(u"5550101"_qs) }, { u"listed@x.test"_qs, u"all@x.test"_qs }),
        Rule(u"3"_qs, true, {}, false, { Sender(u"5550101"_qs) }, { u"noexcept@x.test"_qs }),
        Rule(u"4"_qs, false, {}, false, {}, { u"nobody@x.test"_qs }),
        Rule(u"5"_qs, true, {}, false, {}, { u"disabled@x.test"_qs }, false),
    }));
    struct Case {
        QString number;
        QStringList emails;
    };
    // "+1 555 0199" has the digits 15550199, so the exception 5550199 in rule 1 does not apply;
    // "(555) 01-99" has exactly those digits and is excepted. The empty number is excepted too,
    // since "no number" also has no digits.
    const std::vector<Case> cases = {
        { u"5550101"_qs,
            { u"all@x.test"_qs, u"listed@x.test"_qs, u"all@x.test"_qs, u"noexcept@x.test"_qs } },
        { u"+1 555 0199"_qs, { u"all@x.test"_qs, u"noexcept@x.test"_qs } },
        { u"(555) 01-99"_qs, { u"noexcept@x.test"_qs } },
        { u"5550199"_qs, { u"noexcept@x.test"_qs } },
        { QString(), { u"noexcept@x.test"_qs } },
        { u"5550150"_qs, { u"all@x.test"_qs, u"noexcept@x.test"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        EXPECT_EQ(Emails(c.number), c.emails);
    }
}

TEST_F(mFwdRuleTest, SavingReplacesTheWholeSetOrNothing)
{
    mFwdRule::SetFwdRulesEnabled(true);
    const FwdRule first = Rule(u"11111111-20260101120000"_qs, false,
        { Sender(u"1"_qs), FwdSender { u"n"_qs, u"2"_qs, u"cid"_qs, u"tsid"_qs, u"route"_qs } },
        true, { Sender(u"3"_qs) }, { u"a@x.test"_qs, u"b@x.test"_qs });
    const FwdRule second = Rule(u"22222222-20260101120000"_qs, true, {}, false, {}, {});
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ first, second }));
    QList<FwdRule> loaded;
    mFwdRule::LoadFwdRules(loaded);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].Name, first.Name);
    EXPECT_FALSE(loaded[0].FromAll);
    EXPECT_TRUE(loaded[0].UseExceptFrom);
    ASSERT_EQ(loaded[0].From.size(), 2);
    EXPECT_EQ(loaded[0].From[1].RoutingInfo, u"route"_qs);
    EXPECT_EQ(loaded[0].ExceptFrom[0].FaxNumber, u"3"_qs);
    ASSERT_EQ(loaded[0].To.size(), 2);
    EXPECT_EQ(loaded[0].To[1].Email, u"b@x.test"_qs);
    EXPECT_TRUE(loaded[1].FromAll);

    struct Case {
        const char* name;
        QList<FwdRule> rules;
    };
    // The first set puts a valid rule ahead of the bad one, so a save that wrote rules before
    // checking them all would disturb the stored set.
    const std::vector<Case> refused = {
        { "an empty key", { second, Rule(QString(), true, {}, false, {}, { u"c@x.test"_qs }) } },
        { "a nested key", { Rule(u"a\\b"_qs, true, {}, false, {}, { u"c@x.test"_qs }) } },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(mFwdRule::SaveFwdRules(c.rules));
        mFwdRule::LoadFwdRules(loaded);
        // The stored set still has its two rules after the refusal. The same list is passed in
        // each time, so this also shows that loading replaces its contents instead of appending.
        EXPECT_EQ(loaded.size(), 2);
    }

    ASSERT_TRUE(mFwdRule::SaveFwdRules({}));
    mFwdRule::LoadFwdRules(loaded);
    EXPECT_TRUE(loaded.isEmpty());
    CWinReg store;
    ASSERT_TRUE(store.InitForRead(CWinReg::HKEY_CURRENT_USER, kRules));
    // The switch lives in the same key as the rules, and saving an empty set must leave it alone.
    EXPECT_EQ(store.GetLong(u"Enabled"_qs, 0), 1);
}

// A count of 2 with just entry 0 present is kept, so entry 1 loads as an empty sender. A negative
// count reads as none, and a rule without a stored Enabled value loads as disabled.
TEST_F(mFwdRuleTest, MissingEntriesBelowTheCountReadEmpty)
{
    CWinReg rule;
    ASSERT_TRUE(rule.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRules + u"\\k", true));
    ASSERT_TRUE(rule.SetLong(u"FromCount"_qs, 2));
    ASSERT_TRUE(rule.SetString(u"From[0].FaxNumber"_qs, u"5550101"_qs));
    ASSERT_TRUE(rule.SetLong(u"ToCount"_qs, -3));
    FwdRule loaded;
    ASSERT_TRUE(mFwdRule::LoadFwdRule(loaded, u"k"_qs));
    ASSERT_EQ(loaded.From.size(), 2);
    EXPECT_EQ(loaded.From[0].FaxNumber, u"5550101"_qs);
    EXPECT_TRUE(loaded.From[1].FaxNumber.isEmpty());
    EXPECT_TRUE(loaded.To.isEmpty());
    EXPECT_FALSE(loaded.Enabled);
    EXPECT_FALSE(mFwdRule::LoadFwdRule(loaded, u"absent"_qs));
}

// A count no save wrote (beyond every value the key holds) would have the load read for ever:
// it reads as the entries there are, up to the last one present, and is logged.
TEST_F(mFwdRuleTest, CountsAboveTheirEntriesReadAsTheEntriesThereAre)
{
    CWinReg rule;
    ASSERT_TRUE(rule.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRules + u"\\k"_qs, true));
    ASSERT_TRUE(rule.SetLong(u"FromCount"_qs, 0x7fffffff));
    ASSERT_TRUE(rule.SetString(u"From[0].FaxNumber"_qs, u"5550101"_qs));
    ASSERT_TRUE(rule.SetString(u"From[2].Name"_qs, u"Carol"_qs));
    ASSERT_TRUE(rule.SetLong(u"ToCount"_qs, 1000000));
    ASSERT_TRUE(rule.SetString(u"To[0].Email"_qs, u"boss@example.test"_qs));
    FwdRule loaded;
    ASSERT_TRUE(mFwdRule::LoadFwdRule(loaded, u"k"_qs));
    // The last sender entry present has index 2, so three are read, and the gap at index 1 becomes
    // an empty sender.
    ASSERT_EQ(loaded.From.size(), 3);
    EXPECT_EQ(loaded.From[0].FaxNumber, u"5550101"_qs);
    EXPECT_TRUE(loaded.From[1].Name.isEmpty());
    EXPECT_EQ(loaded.From[2].Name, u"Carol"_qs);
    ASSERT_EQ(loaded.To.size(), 1);
    EXPECT_EQ(loaded.To[0].Email, u"boss@example.test"_qs);
    const QString log
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    EXPECT_TRUE(log.contains(u"FromCount 2147483647 is above its entries; 3 read"_qs))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"ToCount 1000000 is above its entries; 1 read"_qs));
}

TEST(mFwdRuleListTest, RemovesOnlyValidIndexes)
{
    QList<FwdRule> rules;
    FwdRule rule;
    mFwdRule::NewFwdRule(rule);
    EXPECT_TRUE(rule.FromAll);
    // The sample keys in the saving test have this length as well: 8 characters, a dash and 14
    // digits.
    EXPECT_EQ(rule.Key.size(), 23);
    mFwdRule::AddFwdRule(rules, rule);
    EXPECT_EQ(mFwdRule::FindFwdRule(rules, rule.Key), 0);
    EXPECT_EQ(mFwdRule::FindFwdRule(rules, rule.Key.toLower() + u'x'), -1);
    // With one rule in the list, index 1 is the first one past the end.
    EXPECT_FALSE(mFwdRule::RemoveFwdRule(rules, 1));
    EXPECT_EQ(mLogger::LastError().number, 13);
    EXPECT_FALSE(mFwdRule::RemoveFwdRule(rules, -1));
    EXPECT_TRUE(mFwdRule::RemoveFwdRule(rules, 0));
    EXPECT_TRUE(rules.isEmpty());
}

} // namespace

namespace {

// Loads a small language file with known texts, so the expected descriptions and offsets do not
// depend on the shipped wording. The templates mix upper and lower case in placeholder names, and
// include an unknown name and a lone percent sign.
class RuleDescriptionTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        const QString path = RootPath(u"Test.lng"_qs);
        qvil::test::WriteFile(path,
            "[version]\r\nsignature = \"Korvane.LangLngFile\"\r\nlang = \"Test\"\r\nlangid = "
            "\"TS\"\r\n\r\n"
            "[qvilwzrd]\r\nglobals = \"texts\"\r\n\r\n[qvilwzrd.texts]\r\n"
            "LID_RULEDESC_FWD = \"From %FROM%\\nto %to%.\"\r\n"
            "LID_RULEDESC_FWD_ALL = \"From %all% to %To%%odd%.\"\r\n"
            "LID_RULEDESC_FWD_ALL_EXCEPT = \"From %all% but %except% to %to% 100%\"\r\n"
            "LID_RULEDESC_ALL = \"anyone\"\r\n"
            "LID_RULEDESC_EMPTY_FROM = \"<senders>\"\r\n"
            "LID_RULEDESC_EMPTY_TO = \"<recipients>\"\r\n"
            "LID_RULEDESC_EMPTY_EXCEPT = \"<exceptions>\"\r\n");
        ASSERT_TRUE(Lang().Init(path, u"qvilwzrd"_qs));
    }
    void TearDown() override
    {
        // The language table is shared beyond this fixture, so the English texts are loaded again
        // for whatever runs next.
        Lang().Init(platform::InstallDir() + u"/English.lng", u"qvilwzrd"_qs);
        WorldRootTest::TearDown();
    }
};

// Offsets count from 1 and End is one past the last character: "anyone" after "From " spans 6 to
// 12. The line break counts as two characters, so the recipients on the second line start at 30.
// An unknown name is replaced by nothing but still yields a link, empty in range and kind, while
// an unpaired percent sign voids the whole text and its links.
TEST_F(RuleDescriptionTest, PlaceholdersBecomeTheRulesListsWithTheirRanges)
{
    struct Link {
        int start;
        int end;
        const char* kind;
    };
    struct Case {
        const char* what;
        FwdRule rule;
        QString text;
        std::vector<Link> links;
        bool parseError;
    };
    FwdRule senders = Rule(u"1"_qs, false,
        { { u"Ann"_qs, u"555"_qs, {}, {}, {} }, { u"Bo"_qs, u"7"_qs, {}, {}, {} } }, false, {},
        { u"x@y"_qs });
    // Rule would take the names from the addresses, so the recipients are set directly to get
    // names that differ from them.
    senders.To = { { u"Boss"_qs, u"b@c"_qs }, { u"Di"_qs, u"d@e"_qs } };
    FwdRule all = Rule(u"2"_qs, true, {}, false, { { u"Ex"_qs, u"9"_qs, {}, {}, {} } }, {});
    all.To.clear();
    FwdRule except = Rule(u"3"_qs, true, {}, true, {}, {});
    except.To = { { u"Boss"_qs, u"b@c"_qs } };
    const Case cases[] = {
        { "senders, over two lines", senders,
            u"From Ann (555) or Bo (7)\r\nto Boss (b@c), Di (d@e)."_qs,
            { { 6, 25, "from" }, { 30, 50, "to" } }, false },
        { "anyone, no recipients, an unknown name", all, u"From anyone to <recipients>."_qs,
            { { 6, 12, "from" }, { 16, 28, "to" }, { 28, 28, "" } }, true },
        { "a % without its partner", except, QString(), {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString logPath = mLogger::GetLogFolder() + u"/Errors.log";
        // Starting each case without a log ties an error found below to this case.
        QFile::remove(logPath);
        // The list starts with a leftover link, which the call has to discard even when it fails.
        QList<RuleDescLink> links { { 1, 2, u"stale"_qs } };
        EXPECT_EQ(mFwdRule::GetRuleDescription(c.rule, links), c.text);
        ASSERT_EQ(links.size(), qsizetype(c.links.size()));
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(links[qsizetype(i)].Start, c.links[i].start);
            EXPECT_EQ(links[qsizetype(i)].End, c.links[i].end);
            EXPECT_EQ(links[qsizetype(i)].Kind, QLatin1String(c.links[i].kind));
        }
        const QString log = QString::fromUtf8(qvil::test::ReadFile(logPath));
        // The search depends on the method name as the log spells it, which differs from the class
        // name used in the call.
        EXPECT_EQ(log.contains(u"mForwardRule::GetRuleDescription"_qs), c.parseError)
            << log.toStdString();
    }
}

} // namespace
