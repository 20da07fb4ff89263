// The forwarding rule windows in this process: the wizard's steps driven from one loop, the
// sender and recipient dialogs' checks, and the rules window's description and its store.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "options/frmFwdRules.h"
#include "options/mFwdRule.h"
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "platform/registry/Registry.h"
#include "tests/support/UserHiveLock.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using platform::forms::ReportListView;

// Acts on the windows of this program as they show, in turn: each act waits for a shown
// top-level window of its name, records its title and the event loop depth it runs at, and
// does what a person would there. Acts that open a modal window return when it is gone.
class FwdScript {
public:
    using Act = std::function<void(QWidget& window)>;
    // One act and the objectName of the window it waits for. Steps run strictly in list order, so
    // a step whose window does not come up holds back those after it.
    struct Step {
        QString window;
        Act act;
    };

    // Must be built before the windows are opened. The launching call blocks in its own event
    // loop, and that loop is what fires the timer started here.
    explicit FwdScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        Poll();
    }

    // Tells that the last act was started, not that it has returned: the step index moves on
    // before the act runs.
    bool Done() const { return m_next == m_steps.size(); }
    // Titles and depths run in parallel, with one entry for each step begun, so index i in both
    // lists belongs to step i of the script.
    QStringList Titles() const { return m_titles; }
    QList<int> Depths() const { return m_depths; }

private:
    void Poll()
    {
        // Returning without a new timer ends the polling for good. A script therefore has to end
        // with the act that closes the last window.
        if (Done())
            return;
        QWidget* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A window stays visible behind a modal one, so name and visibility decide here, not
            // which window is active. If two visible windows share the name, the last in the list
            // is taken.
            if (w->isVisible() && w->objectName() == m_steps[m_next].window)
                found = w;
        }
        // Keeps looking while the act runs: an act may open a modal window of its own.
        QTimer::singleShot(found ? 0 : 2, &m_context, [this] { Poll(); });
        if (!found)
            return;
        // The index moves on before the act is called. A modal window opened by the act spins its
        // own loop, and the poll running there must look for the next step instead of starting
        // this one again.
        const Step step = m_steps[m_next++];
        // Title and depth are taken before the act, because the act may close the window or change
        // what it shows.
        m_titles << found->windowTitle();
        m_depths << QThread::currentThread()->loopLevel();
        step.act(*found);
    }

    // Timers still pending when the script goes die with it.
    QObject m_context;
    QList<Step> m_steps;
    qsizetype m_next = 0;
    QStringList m_titles;
    QList<int> m_depths;
};

// Searches the whole tree below the window. A missing child records a failure but does not end the
// test, so null can come back; Click and Type test for it and then skip the action.
template <typename T = QWidget> T* Child(QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(QLatin1StringView(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The act keeps the bare pointer to the name, so pass a string literal or something else that
// outlives the script. Qt ignores click() on a disabled button, so a greyed button shows up as a
// script that gets no further.
FwdScript::Act Click(const char* button)
{
    return [button](QWidget& w) {
        if (auto* b = Child<QAbstractButton>(w, button))
            b->click();
    };
}

// Replaces the box's text and then runs the follow-up act on the same window. Nesting fills a
// whole dialog in one step: Type(name, Type(number, Click(button))) sets both boxes and then
// presses the button.
FwdScript::Act Type(const char* box, const QString& text, FwdScript::Act then = {})
{
    return [box, text, then](QWidget& w) {
        if (auto* edit = Child<QLineEdit>(w, box))
            edit->setText(text);
        if (then)
            then(w);
    };
}

// The dialog steps that add one entry: the list's Add, then the dialog's boxes and its OK.
QList<FwdScript::Step> AddSender(const char* step, const QString& name, const QString& number)
{
    // The list window is a parameter because senders are added from two places: frmFwdRule1 for
    // the senders to follow and frmFwdRule2 for the exemptions. Both the list and the sender
    // dialog call their button btnAdd; the step's window name tells them apart.
    return { { QString::fromLatin1(step), Click("btnAdd") },
        { u"frmFwdSender"_qs,
            Type("txtName", name, Type("txtFaxNumber", number, Click("btnAdd"))) } };
}

QList<FwdScript::Step> AddRecipient(const QString& name, const QString& email)
{
    // The list's Add click returns only when the dialog has gone, so the second step runs inside
    // the first. The recipient dialog confirms with btnOK, unlike the sender dialog.
    return { { u"frmFwdRule3"_qs, Click("btnAdd") },
        { u"frmFwdRecipient"_qs, Type("txtName", name, Type("txtEmail", email, Click("btnOK"))) } };
}

class FwdRuleWindowsTest : public qvil::test::WorldRootTest {
    // The tests answer the windows they open, so they say so as every driver does.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // Expected prompts are looked up through Lang().Item, so the texts have to be loaded
        // before a test starts. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(Lang().InitEx(u"qvilwzrd"_qs));
    }

    // Runs the script while the launcher runs; fails when the script did not end with it.
    template <typename Launch> bool RunScripted(FwdScript& script, Launch launch)
    {
        // Blocks until the launched windows have closed. The script's timers do their work inside
        // this call.
        const bool result = launch();
        EXPECT_TRUE(script.Done()) << "the windows ended before the script";
        return result;
    }

    QString ErrorsLog() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    // Answers message boxes in place of a user. An answer is queued before the action that brings
    // up the box, and the prompts pile up over the whole test, so the tests with several rows
    // compare only those added since a remembered count.
    platform::forms::ScriptedDialogs m_dialogs;
};

TEST_F(FwdRuleWindowsTest, TheWizardGoesThroughItsStepsAsTheRuleAsks)
{
    using S = FwdScript::Step;
    // The number in the title counts the steps the user goes through, not the windows. Without
    // exemptions frmFwdRule2 is left out and frmFwdRule3 is titled Step 2; with them it is Step 3.
    const QString step1 = u"Fax forwarding wizard - Step 1"_qs;
    const QString step2 = u"Fax forwarding wizard - Step 2"_qs;
    const QString step3 = u"Fax forwarding wizard - Step 3"_qs;
    const QString sender = u"Sender"_qs;
    const QString recipient = u"Recipient"_qs;
    // One run of the wizard from opening to closing. The titles hold one entry per step, in order:
    // the first row has four steps and four titles. A title that repeats without a dialog between
    // means that Next was refused and the window stayed.
    struct Row {
        const char* what;
        QList<S> steps;
        bool result;
        QStringList titles;
        QStringList messages;
        std::function<void(const FwdRule&)> check;
    };
    // Flattens the parts into one script, so that single steps and the pairs from AddSender and
    // AddRecipient can be mixed in a row.
    const auto join = [](std::initializer_list<QList<S>> parts) {
        QList<S> all;
        for (const QList<S>& part : parts)
            all += part;
        return all;
    };
    const Row rows[] = {
        { "any sender without exemptions: two steps, the last one numbered 2",
            join({ { S { u"frmFwdRule1"_qs, Type("txtRuleName", u"Boss"_qs, Click("btnNext")) } },
                AddRecipient(u"Boss"_qs, u"boss@example.test"_qs),
                { S { u"frmFwdRule3"_qs, Click("btnNext") } } }),
            true, { step1, step2, recipient, step2 }, {},
            [](const FwdRule& r) {
                // The sender choice was never touched in this row, so FromAll also shows what
                // NewFwdRule starts with.
                EXPECT_EQ(r.Name, u"Boss"_qs);
                EXPECT_TRUE(r.FromAll);
                ASSERT_EQ(r.To.size(), 1);
                EXPECT_EQ(r.To[0].Email, u"boss@example.test"_qs);
            } },
        { "exemptions: three steps; empty lists are told on Next and stored quietly on Back",
            join({ { S { u"frmFwdRule1"_qs,
                         Type("txtRuleName", u"All but Ann"_qs,
                             [](QWidget& w) {
                                 // The tick has to come before Next, since it decides whether
                                 // frmFwdRule2 is the window that follows. There the first Next
                                 // meets an empty list and is refused, which gives the second
                                 // step2 title.
                                 Child<QCheckBox>(w, "chkExceptions")->setChecked(true);
                                 Click("btnNext")(w);
                             }) },
                       S { u"frmFwdRule2"_qs, Click("btnNext") } },
                AddSender("frmFwdRule2", u"Ann"_qs, u"5550101"_qs),
                { S { u"frmFwdRule2"_qs, Click("btnNext") },
                    S { u"frmFwdRule3"_qs, Click("btnBack") },
                    S { u"frmFwdRule2"_qs, Click("btnBack") },
                    S { u"frmFwdRule1"_qs, Click("btnNext") },
                    S { u"frmFwdRule2"_qs, Click("btnNext") },
                    S { u"frmFwdRule3"_qs, Click("btnNext") } },
                AddRecipient(u"Boss"_qs, u"boss@example.test"_qs),
                { S { u"frmFwdRule3"_qs, Click("btnNext") } } }),
            true,
            { step1, step2, step2, sender, step2, step3, step2, step1, step2, step3, step3,
                recipient, step3 },
            { u"LID_ENTER_FWD_EXCEPTIONS"_qs, u"LID_NO_FWD_RECIPIENTS"_qs },
            [](const FwdRule& r) {
                // Ann was added once, before going back to the first step and forward again. A
                // count of one shows that the move neither lost nor doubled her.
                EXPECT_TRUE(r.UseExceptFrom);
                ASSERT_EQ(r.ExceptFrom.size(), 1);
                EXPECT_EQ(r.ExceptFrom[0].FaxNumber, u"5550101"_qs);
                EXPECT_EQ(r.To.size(), 1);
            } },
        { "following senders need one; a greyed tick still asks for exemptions",
            join({ { S { u"frmFwdRule1"_qs,
                       Type("txtRuleName", u"Ann only"_qs,
                           [](QWidget& w) {
                               // The box is ticked while any sender is still chosen. Choosing
                               // optSelected then greys it but leaves it ticked, and the script
                               // goes on to expect frmFwdRule2, so the tick counts even when
                               // greyed.
                               Child<QCheckBox>(w, "chkExceptions")->setChecked(true);
                               Child<QRadioButton>(w, "optSelected")->setChecked(true);
                               EXPECT_FALSE(Child<QCheckBox>(w, "chkExceptions")->isEnabled());
                               Click("btnNext")(w);
                           }) } },
                AddSender("frmFwdRule1", u"Ann"_qs, u"+1 (555) 0101"_qs),
                { S { u"frmFwdRule1"_qs, Click("btnNext") } },
                AddSender("frmFwdRule2", u"Bob"_qs, u"5550102"_qs),
                { S { u"frmFwdRule2"_qs, Click("btnNext") } },
                AddRecipient(u"Boss"_qs, u"boss@example.test"_qs),
                { S { u"frmFwdRule3"_qs, Click("btnNext") } } }),
            true, { step1, step1, sender, step1, step2, sender, step2, step3, recipient, step3 },
            { u"LID_ENTER_FWD_SENDER"_qs },
            [](const FwdRule& r) {
                EXPECT_FALSE(r.FromAll);
                ASSERT_EQ(r.From.size(), 1);
                // The number is kept as typed, with its plus sign, blanks and brackets. TSID stays
                // empty because the script fills in just the name and the number.
                EXPECT_EQ(r.From[0].FaxNumber, u"+1 (555) 0101"_qs);
                EXPECT_TRUE(r.From[0].TSID.isEmpty());
                EXPECT_EQ(r.ExceptFrom.size(), 1);
            } },
        { "an empty name is refused, one of blanks is a name",
            join({ { S { u"frmFwdRule1"_qs, Type("txtRuleName", QString(), Click("btnNext")) },
                       S { u"frmFwdRule1"_qs, Type("txtRuleName", u"  "_qs, Click("btnNext")) } },
                AddRecipient(u"Boss"_qs, u"boss@example.test"_qs),
                { S { u"frmFwdRule3"_qs, Click("btnNext") } } }),
            true, { step1, step1, step2, recipient, step2 }, { u"LID_ENTER_FWD_RULE_NAME"_qs },
            [](const FwdRule& r) { EXPECT_EQ(r.Name, u"  "_qs); } },
        { "cancel on the last step after everything was filled in changes nothing",
            join({ { S { u"frmFwdRule1"_qs, Type("txtRuleName", u"Gone"_qs, Click("btnNext")) } },
                AddRecipient(u"Boss"_qs, u"boss@example.test"_qs),
                { S { u"frmFwdRule3"_qs, Click("btnCancel") } } }),
            false, { step1, step2, recipient, step2 }, {},
            [](const FwdRule& r) {
                // The new name and the recipient were both entered before Cancel. Finding the old
                // name and an empty list shows that the wizard writes to the caller's rule only
                // when it is finished, not step by step.
                EXPECT_EQ(r.Name, u"Old"_qs);
                EXPECT_TRUE(r.To.isEmpty());
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One OK for each message the row expects, queued now because the launch below does not
        // return until the wizard is over.
        for (qsizetype i = 0; i < row.messages.size(); ++i)
            m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
        const qsizetype shownBefore = m_dialogs.MessagePrompts().size();
        FwdRule rule;
        mFwdRule::NewFwdRule(rule);
        // A name that no script types, so that a cancelled run can be told from one that stored
        // something.
        rule.Name = u"Old"_qs;
        const QString key = rule.Key;
        FwdScript script(row.steps);
        EXPECT_EQ(RunScripted(script, [&] { return mFwdRule::EditFwdRule(rule); }), row.result);
        EXPECT_EQ(script.Titles(), row.titles);
        // The rows carry text keys, and the prompts hold the loaded wording, so the keys are
        // translated before comparing. The order counts as well as the number.
        QStringList expected;
        for (const QString& k : row.messages)
            expected << Lang().Item(k);
        EXPECT_EQ(m_dialogs.MessagePrompts().mid(shownBefore), expected);
        // Editing must leave the key alone, since the rules list finds its rows by it.
        EXPECT_EQ(rule.Key, key);
        row.check(rule);
        // Windows may still exist after the wizard returns, but none may be left showing: a
        // leftover one with a matching name would be picked up by the next row's script.
        const QWidgetList windows = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::none_of(
            windows.cbegin(), windows.cend(), [](QWidget* w) { return w->isVisible(); }));
    }
}

TEST_F(FwdRuleWindowsTest, FiveHundredRoundTripsNeverDeepenTheStack)
{
    using S = FwdScript::Step;
    QList<S> steps { { u"frmFwdRule1"_qs, [](QWidget& w) {
                          // With exemptions on, the route takes in all three windows, so each
                          // round trip below crosses every step.
                          Child<QCheckBox>(w, "chkExceptions")->setChecked(true);
                          Type("txtRuleName", u"Round"_qs, Click("btnNext"))(w);
                      } } };
    steps += AddSender("frmFwdRule2", u"Ann"_qs, u"5550101"_qs);
    // A round starts and ends on frmFwdRule2: forward to frmFwdRule3, back twice to frmFwdRule1,
    // forward once. The exemption list already holds Ann and so Next is not refused.
    for (int i = 0; i < 500; ++i) {
        steps << S { u"frmFwdRule2"_qs, Click("btnNext") }
              << S { u"frmFwdRule3"_qs, Click("btnBack") }
              << S { u"frmFwdRule2"_qs, Click("btnBack") }
              << S { u"frmFwdRule1"_qs, Click("btnNext") };
    }
    steps << S { u"frmFwdRule2"_qs, Click("btnNext") };
    steps += AddRecipient(u"Boss"_qs, u"boss@example.test"_qs);
    // One more trip back with the recipient already in the list, to see that it survives as the
    // exemption does.
    steps << S { u"frmFwdRule3"_qs, Click("btnBack") } << S { u"frmFwdRule2"_qs, Click("btnNext") }
          << S { u"frmFwdRule3"_qs, Click("btnNext") };
    FwdRule rule;
    mFwdRule::NewFwdRule(rule);
    FwdScript script(steps);
    ASSERT_TRUE(RunScripted(script, [&] { return mFwdRule::EditFwdRule(rule); }));
    // Every step, the first as the last, runs one event loop deep; the dialogs one more.
    QList<int> stepDepths;
    // Leaves out the sender and recipient dialogs, whose titles begin differently and whose loops
    // run deeper by design.
    for (qsizetype i = 0; i < script.Titles().size(); ++i) {
        if (script.Titles()[i].startsWith(u"Fax forwarding wizard"))
            stepDepths << script.Depths()[i];
    }
    // 1 for the first window, 1 for adding the sender, 500 times 4 for the rounds, 1 for the Next
    // after them, 1 for adding the recipient and 3 to finish make 2007. The check also guarantees
    // a list that is not empty for the min and max below.
    ASSERT_EQ(stepDepths.size(), 2007);
    // Equal extremes mean one depth throughout. If a step opened the next one from inside its own
    // loop, the depth would climb with every move and reach the thousands here.
    EXPECT_EQ(*std::min_element(stepDepths.cbegin(), stepDepths.cend()),
        *std::max_element(stepDepths.cbegin(), stepDepths.cend()));
    ASSERT_EQ(rule.ExceptFrom.size(), 1);
    ASSERT_EQ(rule.To.size(), 1);
    EXPECT_EQ(rule.To[0].Name, u"Boss"_qs);
}

TEST_F(FwdRuleWindowsTest, TheDialogsRefuseWhatTheStoreCannotCarryAndKeepTheRest)
{
    struct Row {
        const char* what;
        QString name;
        QString address;
        const char* message; // nullptr: accepted
    };
    // Each refused row breaks one rule, so its message points at that rule. A recipient name of
    // blanks is refused, although the wizard accepts such a name for the rule itself. Blanks count
    // for nothing in the address check but are kept in an accepted address.
    const Row recipients[] = {
        { "one address", u"Boss"_qs, u"boss@example.test"_qs, nullptr },
        { "blanks around both sides kept", u" Boss "_qs, u" boss @ example.test "_qs, nullptr },
        { "a name of blanks", u"  "_qs, u"boss@example.test"_qs, "LID_ENTER_FWD_RECIPIENT_NAME" },
        { "no address", u"Boss"_qs, u"   "_qs, "LID_ENTER_FWD_RECIPIENT_EMAIL" },
        { "no @", u"Boss"_qs, u"boss"_qs, "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL" },
        { "two @", u"Boss"_qs, u"a@b@c"_qs, "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL" },
        { "blanks before the @", u"Boss"_qs, u" @example.test"_qs,
            "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL" },
        { "a comma would make two recipients", u"Boss"_qs, u"boss@example.test,eve"_qs,
            "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL" },
        { "a semicolon would make two recipients", u"Boss"_qs, u"boss@example.test;eve"_qs,
            "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL" },
        { "a control character", u"Boss"_qs, u"boss@exam\tple.test"_qs,
            "LID_ENTER_FWD_RECIPIENT_VALID_EMAIL" },
    };
    for (const Row& row : recipients) {
        SCOPED_TRACE(row.what);
        if (row.message)
            m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
        const qsizetype shownBefore = m_dialogs.MessagePrompts().size();
        FwdScript::Act ok
            = Type("txtName", row.name, Type("txtEmail", row.address, Click("btnOK")));
        QList<FwdScript::Step> steps { { u"frmFwdRecipient"_qs, ok } };
        // A refused entry leaves the dialog open, so the script needs a Cancel to let the call
        // return. An accepted entry closes it with the first step.
        if (row.message)
            steps << FwdScript::Step { u"frmFwdRecipient"_qs, Click("btnCancel") };
        FwdRecipient recipient { u"Old"_qs, u"old@example.test"_qs };
        FwdScript script(steps);
        const bool result
            = RunScripted(script, [&] { return mFwdRule::EditFwdRecipient(recipient); });
        EXPECT_EQ(result, row.message == nullptr);
        EXPECT_EQ(m_dialogs.MessagePrompts().mid(shownBefore),
            row.message ? QStringList { Lang().Item(QLatin1StringView(row.message)) }
                        : QStringList {});
        // After a refusal and Cancel the caller's recipient must be as it was; after OK it holds
        // exactly the typed text, outer blanks included.
        EXPECT_EQ(recipient.Name, row.message ? u"Old"_qs : row.name);
        EXPECT_EQ(recipient.Email, row.message ? u"old@example.test"_qs : row.address);
    }

    // The sender: the name is asked for first, then a number that every road would dial (the
    // numbers "sendnow" refuses are refused here too); blanks are kept, the hidden fields stay.
    const QStringList refused { u"abc"_qs, u"555-0102J"_qs, u"555-0102\n999"_qs,
        u"\x1b[2J555-0102"_qs, u"555\x01-0102"_qs, u"555\t0102"_qs };
    // Eight answers: one for the missing name, one for the missing number and one for each of the
    // six refused numbers. All of them come from a single dialog that stays open throughout.
    for (int i = 0; i < 2 + refused.size(); ++i)
        m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    const qsizetype shownBefore = m_dialogs.MessagePrompts().size();
    FwdSender sender { u"Old"_qs, u"1"_qs, u"caller"_qs, u"tsid"_qs, u"routing"_qs };
    // Both boxes are blank at first, yet only the name is complained about. The second step types
    // just the name, so the blank number left from the first step causes the next message.
    QList<FwdScript::Step> steps {
        { u"frmFwdSender"_qs,
            Type("txtName", u" "_qs, Type("txtFaxNumber", u" "_qs, Click("btnAdd"))) },
        { u"frmFwdSender"_qs, Type("txtName", u" Ann "_qs, Click("btnAdd")) }
    };
    QStringList expected { Lang().Item(u"LID_ENTER_FWD_SENDER_NAME"_qs),
        Lang().Item(u"LID_ENTER_FWD_SENDER_FAX"_qs) };
    // Only the number is typed again. The name has to stay in its box through all the refusals,
    // and the final check on it relies on that.
    for (const QString& number : refused) {
        steps << FwdScript::Step { u"frmFwdSender"_qs,
            Type("txtFaxNumber", number, Click("btnAdd")) };
        expected << Lang().Item(u"LID_WZRD_RCPNT_FAX_INVALID"_qs);
    }
    steps << FwdScript::Step { u"frmFwdSender"_qs,
        Type("txtFaxNumber", u" 555-0101 "_qs, Click("btnAdd")) };
    FwdScript script(steps);
    ASSERT_TRUE(RunScripted(script, [&] { return mFwdRule::EditFwdSender(sender); }));
    EXPECT_EQ(m_dialogs.MessagePrompts().mid(shownBefore), expected);
    // The blanks at both ends are stored as typed, although a box holding nothing but blanks was
    // refused above.
    EXPECT_EQ(sender.Name, u" Ann "_qs);
    EXPECT_EQ(sender.FaxNumber, u" 555-0101 "_qs);
    // The dialog gets these three fields from the caller and has to hand them back unchanged;
    // building a fresh sender from its two boxes would lose them.
    EXPECT_EQ(sender.CallerID, u"caller"_qs);
    EXPECT_EQ(sender.TSID, u"tsid"_qs);
    EXPECT_EQ(sender.RoutingInfo, u"routing"_qs);
}

TEST_F(FwdRuleWindowsTest, TheSenderComesFromTheAddressBook)
{
    // The registration, the classes and the contact file must all be in place before the dialog
    // opens, since its address book button reads from them.
    ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
    outlook::RegisterOutlookClasses();
    qvil::test::WriteFile(outlook::ContactsFolder() + u"/contacts.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\nEMAIL:ann@example.test\r\n"
        "TEL;TYPE=WORK,FAX:+1 212 555 0101\r\nEND:VCARD\r\n");
    // Starts empty, so the name and number checked at the end can only have come from the address
    // book.
    FwdSender sender;
    FwdScript script({ { u"frmFwdSender"_qs, Click("btnAddressBook") },
        { u"frmAddressBook"_qs,
            [](QWidget& w) {
                auto* entries = Child<QListWidget>(w, "lvEntries");
                // Matches the whole text, so the entry has to read exactly like the card's FN
                // value. The click on btnTo then takes the selected entry and btnOK returns to the
                // sender dialog.
                const auto found = entries->findItems(u"Ann Lee"_qs, Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1);
                found.first()->setSelected(true);
                Click("btnTo")(w);
                Click("btnOK")(w);
            } },
        { u"frmFwdSender"_qs, Click("btnAdd") } });
    ASSERT_TRUE(RunScripted(script, [&] { return mFwdRule::EditFwdSender(sender); }))
        << ErrorsLog().toStdString();
    // FN becomes the sender's name and the TEL line typed as FAX becomes the number, blanks and
    // plus sign kept. The card's mail address is not asked for.
    EXPECT_EQ(sender.Name, u"Ann Lee"_qs);
    EXPECT_EQ(sender.FaxNumber, u"+1 212 555 0101"_qs);
}

// The description's CR LF is one line break in the window: the colours after it fall on the
// replaced words, not one character later.
TEST_F(FwdRuleWindowsTest, TheDescriptionColoursTheReplacedWordsAcrossALineBreak)
{
    // Both sender lists are filled whatever the flags say. A description that ignored a flag would
    // show itself by naming Ann where anyone may send, or Eve where there are no exemptions.
    const auto rule = [](bool fromAll, bool except) {
        FwdRule r;
        mFwdRule::NewFwdRule(r);
        r.Name = u"Rule"_qs;
        r.Enabled = true;
        r.FromAll = fromAll;
        r.UseExceptFrom = except;
        r.From = { FwdSender { u"Ann"_qs, u"5550101"_qs, {}, {}, {} } };
        r.ExceptFrom = { FwdSender { u"Eve"_qs, u"5550199"_qs, {}, {}, {} } };
        r.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs },
            FwdRecipient { u"Deputy"_qs, u"deputy@example.test"_qs } };
        return r;
    };
    struct Row {
        const char* what;
        FwdRule rule;
        QStringList coloured;
    };
    const Row rows[] = {
        { "chosen senders", rule(false, false),
            { u"Ann (5550101)"_qs, u"Boss (boss@example.test), Deputy (deputy@example.test)"_qs } },
        { "anyone but", rule(true, true),
            { u"anyone"_qs, u"Eve (5550199)"_qs,
                u"Boss (boss@example.test), Deputy (deputy@example.test)"_qs } },
        { "no recipients yet",
            [&] {
                // With the list emptied, a placeholder stands where the recipients would be, and
                // it is coloured like the words it replaces.
                FwdRule r = rule(true, false);
                r.To.clear();
                return r;
            }(),
            { u"anyone"_qs, u"<specify recipients>"_qs } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The window reads its rules from the store, so the row's rule has to be saved before
        // Load.
        ASSERT_TRUE(mFwdRule::SaveFwdRules({ row.rule }));
        frmFwdRules window;
        window.Load();
        auto* list = window.Control<ReportListView>(u"lvRules"_qs);
        // Selecting the row is what fills the description; the key identifies the row.
        ASSERT_TRUE(list->SelectRow(row.rule.Key));
        auto* description = window.Control<QTextEdit>(u"rtfRuleDesc"_qs);
        QStringList coloured;
        QString plain;
        // Qt splits a block into fragments wherever the format changes. Neighbouring coloured
        // fragments are joined into one run and a plain fragment ends it, so two recipients with a
        // comma between them come out as one entry.
        for (QTextBlock block = description->document()->begin(); block.isValid();
             block = block.next()) {
            QString run;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                // Underline and pure blue must occur together to count as a coloured word. The
                // check in the other branch catches an underline that has slipped on to plain
                // text.
                const bool link
                    = format.fontUnderline() && format.foreground().color() == QColor(0, 0, 255);
                if (link)
                    run += it.fragment().text();
                else {
                    EXPECT_FALSE(format.fontUnderline()) << it.fragment().text().toStdString();
                    if (!run.isEmpty())
                        coloured << run;
                    run.clear();
                }
            }
            // A coloured run may reach the end of the line with no plain fragment after it to
            // close it.
            if (!run.isEmpty())
                coloured << run;
        }
        EXPECT_EQ(coloured, row.coloured) << description->toPlainText().toStdString();
        // Two blocks mean one break. Were CR and LF counted separately there would be three, and
        // the colour positions after them would be off.
        EXPECT_EQ(description->document()->blockCount(), 2);
        window.Unload();
    }
}

// With the mail program set up but received faxes not filed in it, no rule forwards: the rules
// window and every wizard step say so and where to change it; with filing on they say nothing.
TEST_F(FwdRuleWindowsTest, TheWindowsSayWhenReceivedFaxesAreNotFiled)
{
    CWinReg classes;
    // Written once, as both passes need the mail program to look set up; only the filing switch
    // differs between them.
    ASSERT_TRUE(
        classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, u"Outlook.Application\\CurVer"_qs, true));
    classes.SetString(QString(), u"Outlook.Application.11"_qs);
    classes.CloseKey();
    for (const bool filed : { false, true }) {
        SCOPED_TRACE(filed);
        // Set before any window is made, so that the rules window and the wizard both open with
        // this value.
        ASSERT_TRUE(mConfig::SetImport2OutlookEnabled(filed));
        frmFwdRules window;
        window.Show();
        auto* note = window.Control<QLabel>(u"lblFwdNotFiled"_qs);
        ASSERT_NE(note, nullptr);
        // Qt reports a child as visible only while its window is shown, so this has to come after
        // Show and before Unload.
        EXPECT_EQ(note->isVisible(), !filed);
        EXPECT_TRUE(note->text().contains(u"\"Send/Receive options\""_qs))
            << note->text().toStdString();
        if (!filed) {
            EXPECT_FALSE(note->geometry().intersects(
                window.Control<QWidget>(u"rtfRuleDesc"_qs)->geometry()));
        }
        window.Unload();

        // Shared by the wizard windows and run from inside their acts, while they are on screen.
        // The text is checked in both passes, the position only when the note shows.
        const auto noted = [filed](QWidget& w) {
            auto* label = Child<QLabel>(w, "lblFwdNotFiled");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->isVisible(), !filed) << w.objectName().toStdString();
            EXPECT_TRUE(label->text().contains(u"not filed"_qs));
            // Clear of the buttons, which stay inside the window.
            if (!filed) {
                EXPECT_LE(label->geometry().bottom(), Child<QWidget>(w, "btnNext")->y());
            }
            EXPECT_LE(Child<QWidget>(w, "btnNext")->geometry().bottom(), w.height());
        };
        FwdScript script({ { u"frmFwdRule1"_qs,
                               [&](QWidget& w) {
                                   noted(w);
                                   // The checks come first, because Next replaces this window with
                                   // the following one.
                                   Type("txtRuleName", u"All"_qs, Click("btnNext"))(w);
                               } },
            { u"frmFwdRule3"_qs, [&](QWidget& w) {
                 noted(w);
                 Click("btnCancel")(w);
             } } });
        FwdRule rule;
        mFwdRule::NewFwdRule(rule);
        // The script cancels on the last window, so no recipient is needed and the call reports
        // false.
        EXPECT_FALSE(RunScripted(script, [&] { return mFwdRule::EditFwdRule(rule); }));
    }
}

// "fwdrules;new" with forwarding switched off: the rule the user makes is meant to work, so the
// window shows the switch on and OK stores it on, with the new rule ticked.
TEST_F(FwdRuleWindowsTest, ARuleMadeThroughNewIsSavedSwitchedOn)
{
    // Switched off in the store first, so that the value 1 read back at the end can only come from
    // this window's OK.
    mFwdRule::SetFwdRulesEnabled(false);
    // The step list takes single steps, so the pair made by AddRecipient is picked apart by index.
    FwdScript script({ { u"frmFwdRule1"_qs, Type("txtRuleName", u"Boss"_qs, Click("btnNext")) },
        AddRecipient(u"Boss"_qs, u"boss@example.test"_qs)[0],
        AddRecipient(u"Boss"_qs, u"boss@example.test"_qs)[1],
        { u"frmFwdRule3"_qs, Click("btnNext") } });
    frmFwdRules window;
    window.Load();
    // Has to be set before Show, because the window's first showing is what starts the wizard.
    window.fp_sCmd = u"New"_qs;
    window.Show();
    auto* list = window.Control<ReportListView>(u"lvRules"_qs);
    // The wizard runs from the window's first showing, in the event loop.
    const QDeadlineTimer bound(30000);
    // Show returns before the wizard has run, so events are pumped here until the new rule appears
    // in the list. The bound of 30 seconds ends the wait if no row turns up.
    while (list->RowCount() == 0 && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(list->RowCount(), 1);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(window.Control<QCheckBox>(u"chkEnabled"_qs)->isChecked());
    window.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_FALSE(window.IsLoaded());
    CWinReg store;
    ASSERT_TRUE(store.InitForRead(
        CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice\\FwdRules"_qs));
    // Reads the value from the registry directly, with 0 as the fallback, so that a value that was
    // never written fails the check.
    EXPECT_EQ(store.GetLong(u"Enabled"_qs, 0), 1);
    QList<FwdRule> stored;
    mFwdRule::LoadFwdRules(stored);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].Enabled);
}

// OK while another program holds the store: the window says so, keeps the user's edits and
// stays; once the store is free OK stores the rules and the switch and closes.
TEST_F(FwdRuleWindowsTest, AStoreThatFailsKeepsTheWindowOpenWithItsEdits)
{
    FwdRule kept;
    mFwdRule::NewFwdRule(kept);
    kept.Name = u"Kept"_qs;
    kept.Enabled = true;
    kept.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    // A copy that differs in key and name. The keys must differ, since the list and the store tell
    // rules apart by them.
    FwdRule gone = kept;
    gone.Key = u"1"_qs;
    gone.Name = u"Gone"_qs;
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ kept, gone }));
    mFwdRule::SetFwdRulesEnabled(false);

    frmFwdRules window;
    window.Show();
    auto* list = window.Control<ReportListView>(u"lvRules"_qs);
    ASSERT_EQ(list->RowCount(), 2);
    // Three kinds of edit are pending when OK is pressed: the switch turned on, one rule deleted
    // and the other unticked. The lock is taken after them, so that only the saving runs into it.
    window.Control<QCheckBox>(u"chkEnabled"_qs)->setChecked(true);
    ASSERT_TRUE(list->SelectRow(u"1"_qs));
    window.Control<QPushButton>(u"btnDeleteRule"_qs)->click();
    list->SetRowChecked(list->FindRow(kept.Key), false);

    qvil::test::UserHiveLock lock;
    ASSERT_TRUE(lock.Held());
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    window.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_TRUE(window.IsVisible());
    // The whole prompt list is compared, so exactly one message is allowed for the failed save,
    // even though both the rules and the switch were to be stored.
    EXPECT_EQ(
        m_dialogs.MessagePrompts(), QStringList { Lang().Item(u"LID_FWD_RULES_NOT_SAVED"_qs) });
    EXPECT_TRUE(ErrorsLog().contains(u"mForwardRule::SaveFwdRules"_qs))
        << ErrorsLog().toStdString();
    QList<FwdRule> stored;
    // Released before reading back, so that the checks below see what the store really holds.
    lock.Release();
    mFwdRule::LoadFwdRules(stored);
    // Both rules are still there: the failed save must not have removed the deleted one or left
    // half a list behind.
    EXPECT_EQ(stored.size(), 2);
    CWinReg store;
    ASSERT_TRUE(store.InitForRead(
        CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice\\FwdRules"_qs));
    // The fallback is 1, the opposite of what is expected, so a missing value cannot pass for a
    // switch that is off.
    EXPECT_EQ(store.GetLong(u"Enabled"_qs, 1), 0);

    // No edit is repeated before this second OK. What it stores comes from the window, which shows
    // that the edits outlived the failure.
    window.Control<QPushButton>(u"btnOK"_qs)->click();
    EXPECT_FALSE(window.IsLoaded());
    // The same list is used again; loading replaces its two earlier entries, or the count of one
    // would not hold.
    mFwdRule::LoadFwdRules(stored);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].Name, u"Kept"_qs);
    EXPECT_FALSE(stored[0].Enabled);
    EXPECT_EQ(store.GetLong(u"Enabled"_qs, 0), 1);
}

} // namespace
