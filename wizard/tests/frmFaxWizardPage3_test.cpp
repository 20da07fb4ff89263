// Page 3: the recipients typed and listed, and the checks its Next makes for each transport
// before the record takes the list (numbers exactly as typed).
#include "wizard/frmFaxWizardPage3.h"

#include "foundation/CLang.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/tests/BadNumberWindow.h"
#include "wizard/frmFaxWizardRecip.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

namespace forms = platform::forms;

class WizardPage3Test : public qvil::test::WorldRootTest {
    // The test answers the windows its code under test shows, from its own process.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        Lang().InitEx(QStringLiteral("qvilwzrd"));
        mFaxCommon::SetCountryISO3166(QStringLiteral("US"));
        mFaxWizard::State() = FaxWizardState();
    }
    void TearDown() override
    {
        mFaxWizard::ForgetPages();
        WorldRootTest::TearDown();
    }

    frmFaxWizardPage3& Page()
    {
        auto& page = static_cast<frmFaxWizardPage3&>(mFaxWizard::Page(WizardPage::Page3));
        page.Show();
        return page;
    }
    static QString Text(const char* key) { return Lang().Item(QLatin1StringView(key)); }
    // The refusal of a number, naming its recipient and the number.
    static QString Refused(const QString& recipient, const QString& number)
    {
        return Lang().Item(u"LID_RCPNT_FAX_INVALID"_qs, recipient, number);
    }
    static void Type(frmFaxWizardPage3& page, const QString& name, const QString& fax)
    {
        page.Control<QLineEdit>(u"txtName"_qs)->setText(name);
        page.Control<QLineEdit>(u"txtFax"_qs)->setText(fax);
    }
};

TEST_F(WizardPage3Test, NextChecksTheNumbersTheTransportNeeds)
{
    const QString required = Text("LID_INTERNATIONAL_NUMBER_REQUIRED");
    const QString recommended = Text("LID_INTERNATIONAL_NUMBER_RECOMENDED");
    const QString notCovered = u"QvilOffice - \"+33 1 2345 6789\" not supported"_qs;
    const struct {
        const char* what;
        std::int32_t sendBy;
        QStringList numbers;
        QList<int> answers;
        bool moves;
        QStringList shown;
        QStringList windows = {}; // captions of the uncovered-number window
    } cases[] = {
        { "phone: any writing of a number", 4, { u"(555) 0102"_qs, u"555-0102"_qs }, {}, true, {} },
        { "fax service: any writing of a number", 0, { u"555 0102"_qs }, {}, true, {} },
        { "phone: no number", 4, { u"call Bob"_qs }, {}, false,
            { Refused(u"'Name of call Bob' (recipient 1)"_qs, u"call Bob"_qs) } },
        { "e-mail: local numbers, told once", 2, { u"5550102"_qs, u"5550103"_qs }, {}, false,
            { required } },
        { "e-mail: a US number of ten digits converts and is covered", 2, { u"2125550100"_qs }, {},
            true, {} },
        { "e-mail: international and covered", 2, { u"+49 30 1234567"_qs }, {}, true, {} },
        { "e-mail: not covered", 2, { u"+33 1 2345 6789"_qs }, {}, false, {}, { notCovered } },
        { "internet fax: local numbers, Yes takes the list", 3, { u"5550102"_qs, u"5550103"_qs },
            { forms::kIdYes }, true, { recommended } },
        { "internet fax: No stays", 3, { u"5550102"_qs }, { forms::kIdNo }, false,
            { recommended } },
        { "internet fax: international numbers", 3, { u"+44 20 7946 0000"_qs }, {}, true, {} },
        { "no recipient", 4, {}, {}, false, { Text("LID_WZRD_NO_RCPNTS") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mFaxWizard::State() = FaxWizardState();
        mFaxWizard::State().SendBy = c.sendBy;
        QStringList names { QString() };
        QStringList numbers { QString() };
        for (const QString& number : c.numbers) {
            names << u"Name of "_qs + number;
            numbers << number;
        }
        mFaxWizard::State().RecipientNames = names;
        mFaxWizard::State().RecipientNumbers = numbers;
        frmFaxWizardPage3& page = Page();
        page.Unload();
        page.Show();
        // What Next writes must come from the page, not from the record it was loaded from.
        mFaxWizard::State().RecipientNames = { QString() };
        mFaxWizard::State().RecipientNumbers = { QString() };

        forms::ScriptedDialogs dialogs;
        for (int answer : c.answers)
            dialogs.AnswerMessageBox(answer);
        qvil::test::BadNumberWindowCloser window;
        EXPECT_EQ(page.Apply(false, false), c.moves);
        EXPECT_EQ(dialogs.MessagePrompts(), c.shown);
        EXPECT_EQ(window.captions, c.windows);
        EXPECT_EQ(dialogs.Pending(), 0);
        if (c.moves) {
            EXPECT_EQ(mFaxWizard::State().RecipientNames, names);
            EXPECT_EQ(mFaxWizard::State().RecipientNumbers, numbers);
        }
        // Back never asks and always keeps the list.
        forms::ScriptedDialogs quiet;
        EXPECT_TRUE(page.Apply(true, true));
        EXPECT_EQ(quiet.MessagePrompts(), QStringList());
        EXPECT_EQ(mFaxWizard::State().RecipientNumbers, numbers);
        page.Unload();
    }
}

TEST_F(WizardPage3Test, TypedRecipientsJoinTheListTrimmedAndOnce)
{
    mFaxWizard::State().SendBy = 4;
    frmFaxWizardPage3& page = Page();
    auto* list = page.Control<QTreeWidget>(u"lvRecipients"_qs);
    auto* add = page.Control<QPushButton>(u"btnAdd"_qs);
    auto* remove = page.Control<QPushButton>(u"btnRemove"_qs);
    forms::ScriptedDialogs dialogs;

    EXPECT_FALSE(add->isEnabled());
    Type(page, u"  Bob  "_qs, u" 555-0102 "_qs);
    EXPECT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), u"Bob"_qs);
    EXPECT_EQ(list->topLevelItem(0)->text(1), u"555-0102"_qs);
    EXPECT_EQ(page.Control<QLineEdit>(u"txtName"_qs)->text(), QString());
    EXPECT_FALSE(add->isEnabled());

    // The same pair again: the boxes empty, the list stays.
    Type(page, u"Bob"_qs, u"555-0102"_qs);
    add->click();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(page.Control<QLineEdit>(u"txtFax"_qs)->text(), QString());

    // A name without a number is refused and both boxes are kept.
    Type(page, u"Carol"_qs, QString());
    add->click();
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList { Text("LID_WZRD_RCPNT_FAX_EMPTY") });
    EXPECT_EQ(page.Control<QLineEdit>(u"txtName"_qs)->text(), u"Carol"_qs);
    EXPECT_EQ(list->topLevelItemCount(), 1);

    // A number longer than a phone network carries is refused with the boxes kept.
    const QString tooLong = u"+1 617 "_qs + QString(39, u'5');
    Type(page, u"Carol"_qs, tooLong);
    add->click();
    EXPECT_EQ(dialogs.MessagePrompts().last(), Refused(u"'Carol'"_qs, tooLong));
    EXPECT_EQ(dialogs.AllShown().last().style, forms::kMbOk | forms::kMbIconExclamation);
    EXPECT_EQ(page.Control<QLineEdit>(u"txtFax"_qs)->text(), tooLong);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_FALSE(page.Apply(false, false));
    EXPECT_EQ(dialogs.MessagePrompts().last(), Refused(u"'Carol'"_qs, tooLong));

    // Next takes what is still typed in the boxes.
    Type(page, u"Carol"_qs, u"555-0103"_qs);
    EXPECT_TRUE(page.Apply(false, false));
    EXPECT_EQ(
        mFaxWizard::State().RecipientNames, (QStringList { QString(), u"Bob"_qs, u"Carol"_qs }));

    // Remove the last one selected: Edit and Remove go grey with the selection.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    list->setCurrentItem(list->topLevelItem(0));
    remove->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(page.Control<QPushButton>(u"btnEdit"_qs)->isEnabled());
}

// Recipients another program handed to the wizard are checked as typed ones: one without a
// number, or with a number no phone network carries, stops Next with a message that names it,
// by its name and place, and is selected; Back keeps them all.
TEST_F(WizardPage3Test, RecipientsGivenByAnotherProgramAreCheckedAsTypedOnes)
{
    const struct {
        const char* what;
        QStringList names;
        QStringList numbers;
        QString shown; // "" when Next moves on
        int selected = -1;
    } cases[] = {
        { "a name without a number", { u"Bob"_qs, u"Carol"_qs }, { u"5550102"_qs, u"  "_qs },
            u"There is no fax number for 'Carol' (recipient 2). Please enter the fax number of "
            u"every recipient."_qs,
            1 },
        { "a number of forty-one digits", { u"Bob"_qs }, { QString(41, u'5') },
            u"The fax number of 'Bob' (recipient 1) cannot be dialled:\r\n"_qs + QString(41, u'5')
                + u"\r\n\r\nA fax number may hold only digits, a leading +, blanks, brackets, "
                  u"hyphens, slashes and dial characters (p, w, d, comma), and at most 40 digits "
                  u"and dial characters."_qs,
            0 },
        { "the second of two, a plus after a pause", { u"Bob"_qs, u"Carol"_qs },
            { u"5550102"_qs, u"P+15550102"_qs },
            Refused(u"'Carol' (recipient 2)"_qs, u"P+15550102"_qs), 1 },
        { "a number without a name", { QString(), QString() },
            { u"5550102"_qs, u"555\x1b[2J0102"_qs },
            Refused(u"recipient 2"_qs, u"555\\x1b[2J0102"_qs), 1 },
        { "forty digits with separators", { u"Bob"_qs },
            { u"+1 (617) "_qs + QString(33, u'5') + u"-12"_qs }, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mFaxWizard::State() = FaxWizardState();
        mFaxWizard::State().SendBy = 4;
        mFaxWizard::State().RecipientNames = QStringList { QString() } + c.names;
        mFaxWizard::State().RecipientNumbers = QStringList { QString() } + c.numbers;
        frmFaxWizardPage3& page = Page();
        page.Unload();
        page.Show();
        forms::ScriptedDialogs dialogs;
        EXPECT_EQ(page.Apply(false, false), c.shown.isEmpty());
        EXPECT_EQ(
            dialogs.MessagePrompts(), c.shown.isEmpty() ? QStringList() : QStringList { c.shown });
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(dialogs.AllShown().value(0).style, forms::kMbOk | forms::kMbIconExclamation)
                << "the icon of a refused document";
        }
        auto* list = page.Control<QTreeWidget>(u"lvRecipients"_qs);
        if (c.selected >= 0) {
            EXPECT_EQ(list->currentItem(), list->topLevelItem(c.selected));
        }
        EXPECT_TRUE(page.Apply(true, true)) << "Back";
        EXPECT_EQ(mFaxWizard::State().RecipientNumbers, QStringList { QString() } + c.numbers);
        page.Unload();
    }
}

TEST_F(WizardPage3Test, TheRecipientDialogChecksAndCancelKeepsTheRecipient)
{
    forms::ScriptedDialogs dialogs;
    const struct {
        const char* what;
        QString name;
        QString number;
        QString message; // "" when OK takes it
    } cases[] = {
        { "brackets, blanks, hyphens and slashes", u"Ann"_qs, u"+49 (30) 123-456/7"_qs, {} },
        { "a pause letter", u"Ann"_qs, u"030 123456 p12"_qs, {} },
        { "a name of blanks", u"   "_qs, u"5550102"_qs, {} },
        { "a decimal point", u"Ann"_qs, u"123.456"_qs, Refused(u"'Ann'"_qs, u"123.456"_qs) },
        { "letters", u"Ann"_qs, u"ABC"_qs, Refused(u"'Ann'"_qs, u"ABC"_qs) },
        { "no name", QString(), u"5550102"_qs, Text("LID_WZRD_RCPNT_NAME_EMPTY") },
        { "no number", u"Ann"_qs, QString(), Text("LID_WZRD_RCPNT_FAX_EMPTY") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = dialogs.MessagePrompts().size();
        QString name = u"old name"_qs;
        QString number = u"old number"_qs;
        // Typed into the dialog, OK, then (when OK refused) Cancel.
        QTimer::singleShot(0, [&c] {
            for (forms::Form* form : forms::Form::LoadedForms()) {
                if (form->Name() != u"frmFaxWizardRecip"_qs)
                    continue;
                form->Control<QLineEdit>(u"txtName"_qs)->setText(c.name);
                form->Control<QLineEdit>(u"txtNumber"_qs)->setText(c.number);
                form->Control<QPushButton>(u"btnOK"_qs)->click();
                if (form->IsVisible())
                    form->Control<QPushButton>(u"btnCancel"_qs)->click();
            }
        });
        const bool taken = mFaxWizard::EditRecipient(0, name, number);
        EXPECT_EQ(taken, c.message.isEmpty());
        const QStringList shown = dialogs.MessagePrompts().mid(before);
        if (c.message.isEmpty()) {
            EXPECT_EQ(shown, QStringList());
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(number, c.number);
        } else {
            EXPECT_EQ(shown, QStringList { c.message });
            EXPECT_EQ(name, u"old name"_qs);
            EXPECT_EQ(number, u"old number"_qs);
        }
    }
}

} // namespace
