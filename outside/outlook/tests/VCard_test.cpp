// The names of a card as the address books need them: the display name as the card gives it,
// and the parts of its structured name kept apart.
#include "outside/outlook/VCard.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The bytes of a file holding one card after the card's full name is changed, as the contact
// window changes it.
std::expected<QByteArray, QString> Renamed(const QByteArray& file, const char* fullName)
{
    const auto cards = outlook::ParseVCards(file);
    if (cards.size() != 1U)
        return std::unexpected(QStringLiteral("%1 cards read, not one").arg(cards.size()));
    const outlook::VCardEdit shown = outlook::EditOf(cards[0]);
    outlook::VCardEdit edited = shown;
    edited.fullName = QString::fromUtf8(fullName);
    return outlook::EditVCard(file, 0, shown, edited);
}

TEST(VCardTest, TheDisplayNameAndTheNamePartsAreKeptApart)
{
    const struct {
        const char* what;
        const char* card; // the lines between BEGIN and END
        const char* fullName;
        const char* givenName;
        const char* surname;
        const char* name; // the one name the mail program shows
    } cases[] = {
        { "both", "FN:Dr. Ann Lee\r\nN:Lee;Ann;;Dr.;\r\n", "Dr. Ann Lee", "Ann", "Lee",
            "Dr. Ann Lee" },
        { "parts only", "N:Doe;Jane\r\n", "", "Jane", "Doe", "Jane Doe" },
        { "a given name alone", "N:;Zoe;;;\r\n", "", "Zoe", "", "Zoe" },
        { "a surname alone", "N:Quinn;;;;\r\n", "", "", "Quinn", "Quinn" },
        { "no name at all", "TEL;TYPE=FAX:1\r\n", "", "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cards = outlook::ParseVCards(
            QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n") + c.card + "END:VCARD\r\n");
        ASSERT_EQ(cards.size(), 1U);
        EXPECT_EQ(cards[0].fullName, QString::fromUtf8(c.fullName));
        EXPECT_EQ(cards[0].givenName, QString::fromUtf8(c.givenName));
        EXPECT_EQ(cards[0].surname, QString::fromUtf8(c.surname));
        EXPECT_EQ(cards[0].name, QString::fromUtf8(c.name));
    }
}

// Cards without a UID are listed like any other, each under a key of its own, also when
// several files hold such cards.
TEST(VCardTest, CardsWithoutAUidAreListedEachUnderItsOwnKey)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    write(u"a.vcf"_qs, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n");
    write(u"b.vcf"_qs,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cid\r\nUID:cid-1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dee\r\nEND:VCARD\r\n");
    const auto cards = outlook::ReadVCardFolder(folder.path());
    QStringList names;
    QSet<QString> uids;
    for (const auto& card : cards) {
        names << card.name;
        EXPECT_FALSE(card.uid.isEmpty()) << card.name.toStdString();
        uids.insert(card.uid);
    }
    EXPECT_EQ(names, (QStringList { u"Ann"_qs, u"Bob"_qs, u"Cid"_qs, u"Dee"_qs }));
    EXPECT_EQ(uids.size(), 4) << "every card has a key of its own";
    EXPECT_TRUE(uids.contains(u"cid-1"_qs));
}

// The contact window's edit of a card changes the lines it was read from and nothing else: the
// other lines and cards stay byte for byte, new lines take the card's line ends, and the card
// reads back as edited.
TEST(VCardTest, AnEditChangesOnlyTheLinesOfTheFieldsEdited)
{
    const struct {
        const char* what;
        QByteArray before;
        int position;
        std::function<void(outlook::VCardEdit&)> edit;
        QByteArray after;
    } rows[] = {
        { "a number keeps its group and types",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann Lee\r\n"
            "item1.TEL;type=FAX;type=WORK:555 0100\r\nNOTE:keep\r\nEND:VCARD\r\n",
            0, [](outlook::VCardEdit& e) { e.businessFax = u"555 0199"_qs; },
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann Lee\r\n"
            "item1.TEL;type=FAX;type=WORK:555 0199\r\nNOTE:keep\r\nEND:VCARD\r\n" },
        { "new numbers go before END with the card's line ends",
            "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nEND:VCARD\n", 0,
            [](outlook::VCardEdit& e) {
                e.homeFax = u"1"_qs;
                e.otherFax = u"2"_qs;
            },
            "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=HOME,FAX:1\nTEL;TYPE=FAX:2\nEND:VCARD\n" },
        { "an emptied field loses its line",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL;TYPE=INTERNET:ann@example.test\r\n"
            "END:VCARD\r\n",
            0, [](outlook::VCardEdit& e) { e.email.clear(); },
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n" },
        { "an encoded 2.1 name is written plainly",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Zo="
            "EB\r\n"
            "TEL;WORK;FAX:1\r\nEND:VCARD\r\n",
            0,
            [](outlook::VCardEdit& e) {
                e.fullName = u"Zo\u00EB Lee"_qs;
                e.email = u"zoe@example.test"_qs;
            },
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8:Zo\xC3\xAB Lee\r\nTEL;WORK;FAX:1\r\n"
            "EMAIL;INTERNET:zoe@example.test\r\nEND:VCARD\r\n" },
        { "the second card of a file, the first left as it was",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nNOTE:a long note\r\n  folded\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEND:VCARD\r\n",
            1, [](outlook::VCardEdit& e) { e.fullName = u"Bob; Jr."_qs; },
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nNOTE:a long note\r\n  folded\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\\; Jr.\r\nEND:VCARD\r\n" },
        { "a 4.0 number keeps its tel: form",
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\n"
            "TEL;VALUE=uri;TYPE=\"fax,work\":tel:+1-555-0100\r\nEND:VCARD\r\n",
            0, [](outlook::VCardEdit& e) { e.businessFax = u"+1-555-0199"_qs; },
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\n"
            "TEL;VALUE=uri;TYPE=\"fax,work\":tel:+1-555-0199\r\nEND:VCARD\r\n" },
        { "a long name is folded", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n", 0,
            [](outlook::VCardEdit& e) { e.fullName = QString(80, u'x'); },
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + QByteArray(72, 'x') + "\r\n " + QByteArray(8, 'x')
                + "\r\nEND:VCARD\r\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto cards = outlook::ParseVCards(row.before);
        ASSERT_GT(int(cards.size()), row.position);
        const outlook::VCardEdit shown = outlook::EditOf(cards[std::size_t(row.position)]);
        outlook::VCardEdit edited = shown;
        row.edit(edited);
        const auto after = outlook::EditVCard(row.before, row.position, shown, edited);
        ASSERT_TRUE(after) << after.error().toStdString();
        EXPECT_EQ(*after, row.after) << after->toStdString();
        const auto read = outlook::ParseVCards(*after);
        ASSERT_EQ(read.size(), cards.size());
        const outlook::VCardEdit back = outlook::EditOf(read[std::size_t(row.position)]);
        EXPECT_EQ(back.fullName, edited.fullName);
        EXPECT_EQ(back.email, edited.email);
        EXPECT_EQ(back.businessFax, edited.businessFax);
        EXPECT_EQ(back.homeFax, edited.homeFax);
        EXPECT_EQ(back.otherFax, edited.otherFax);
    }
}

// A renamed card's structured name takes the new name's words, so a reader that puts a name
// together from its parts says the new one; the prefix and suffix stay where the new name still
// carries them, and a card without a structured name gets none.
TEST(VCardTest, ARenameGivesTheStructuredNameTheNewNamesParts)
{
    const struct {
        const char* what;
        QByteArray before; // the lines between BEGIN and END
        const char* renamed;
        QByteArray after;
        const char* givenName;
        const char* surname;
    } rows[] = {
        { "given and family", "VERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n", "Ann Smith",
            "VERSION:3.0\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n", "Ann", "Smith" },
        { "a middle name, the title and suffix kept",
            "VERSION:3.0\r\nFN:Dr. Ann Lee\\, Jr.\r\nN:Lee;Ann;;Dr.;Jr.\r\n",
            "Dr. Ann Marie Smith, Jr.",
            "VERSION:3.0\r\nFN:Dr. Ann Marie Smith\\, Jr.\r\nN:Smith;Ann;Marie;Dr.;Jr.\r\n", "Ann",
            "Smith" },
        { "family first", "VERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n", "Smith, Ann",
            "VERSION:4.0\r\nFN:Smith\\, Ann\r\nN:Smith;Ann;;;\r\n", "Ann", "Smith" },
        { "one word", "VERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n", "Reception",
            "VERSION:3.0\r\nFN:Reception\r\nN:;Reception;;;\r\n", "Reception", "" },
        { "a name only the parts gave", "VERSION:3.0\r\nN:Lee;Ann;;;\r\n", "Ann Smith",
            "VERSION:3.0\r\nN:Smith;Ann;;;\r\nFN:Ann Smith\r\n", "Ann", "Smith" },
        { "2.1, grouped and encoded",
            "VERSION:2.1\r\nFN:Ann Lee\r\nitem1.N;ENCODING=QUOTED-PRINTABLE:Lee;Ann;;;\r\n",
            "Zo\u00EB Smith",
            "VERSION:2.1\r\nFN;CHARSET=UTF-8:Zo\xC3\xAB Smith\r\n"
            "item1.N;CHARSET=UTF-8:Smith;Zo\xC3\xAB;;;\r\n",
            "Zo\u00EB", "Smith" },
        { "the name emptied", "VERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n", "",
            "VERSION:3.0\r\nN:;;;;\r\n", "", "" },
        { "no structured name", "VERSION:3.0\r\nFN:Ann Lee\r\n", "Ann Smith",
            "VERSION:3.0\r\nFN:Ann Smith\r\n", "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray before = "BEGIN:VCARD\r\n" + row.before + "END:VCARD\r\n";
        const auto after = Renamed(before, row.renamed);
        ASSERT_TRUE(after) << after.error().toStdString();
        EXPECT_EQ(after->toStdString(),
            QByteArray("BEGIN:VCARD\r\n" + row.after + "END:VCARD\r\n").toStdString());
        const auto read = outlook::ParseVCards(*after);
        ASSERT_EQ(read.size(), 1U);
        EXPECT_EQ(read[0].givenName.toStdString(), row.givenName);
        EXPECT_EQ(read[0].surname.toStdString(), row.surname);
        EXPECT_EQ(read[0].name.toStdString(), row.renamed);
    }
}

// A renamed card's structured name knows the common titles before a name and suffixes after
// it, not only those the card had: the given name is the name's first word, not its title.
TEST(VCardTest, ARenameTakesCommonTitlesAndSuffixesApartFromTheName)
{
    const struct {
        const char* renamed;
        const char* n; // the new N value
        const char* givenName;
        const char* surname;
    } rows[] = {
        { "Dr. Ann Marie Lee-Smith", "Lee-Smith;Ann;Marie;Dr.;", "Ann", "Lee-Smith" },
        { "Fay Moss, Ph.D.", "Moss;Fay;;;Ph.D.", "Fay", "Moss" },
        { "mrs ann lee jr", "lee;ann;;mrs;jr", "ann", "lee" },
        { "Prof. Dr. Ann Lee, Jr., MD", "Lee;Ann;;Prof. Dr.;Jr. MD", "Ann", "Lee" },
        { "Ann Lee III", "Lee;Ann;;;III", "Ann", "Lee" },
        { "Lee, Ann, Sr.", "Lee;Ann;;;Sr.", "Ann", "Lee" },
        { "Mr. Moss", "Moss;;;Mr.;", "", "Moss" },
        { "Ann Ma", "Ma;Ann;;;", "Ann", "Ma" },
        { "Dr.", ";Dr.;;;", "Dr.", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.renamed);
        const auto after
            = Renamed("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n",
                row.renamed);
        ASSERT_TRUE(after) << after.error().toStdString();
        const QByteArray n = "\r\nN:" + QByteArray(row.n) + "\r\n";
        EXPECT_TRUE(after->contains(n)) << after->toStdString();
        const auto read = outlook::ParseVCards(*after);
        ASSERT_EQ(read.size(), 1U);
        EXPECT_EQ(read[0].givenName.toStdString(), row.givenName);
        EXPECT_EQ(read[0].surname.toStdString(), row.surname);
        EXPECT_EQ(read[0].name.toStdString(), row.renamed);
    }
}

// Saving re-reads the file: a field another program changed meanwhile keeps its change, and a
// card that is no longer where it was read is not written over.
TEST(VCardTest, ASaveKeepsOtherChangesAndNeverWritesOverAnotherCard)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"ann.vcf"_qs);
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const auto read = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    write(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann\r\nEMAIL:a@example.test\r\nEND:VCARD\r\n");
    const auto cards = outlook::ReadVCardFolder(folder.path());
    ASSERT_EQ(cards.size(), 1U);
    EXPECT_EQ(cards[0].file, path);
    const outlook::VCardEdit shown = outlook::EditOf(cards[0]);
    outlook::VCardEdit edited = shown;
    edited.businessFax = u"5550100"_qs;

    write(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann\r\nEMAIL:b@example.test\r\nEND:VCARD\r\n");
    ASSERT_TRUE(outlook::SaveVCardEdit(cards[0], shown, edited));
    EXPECT_EQ(read(),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann\r\nEMAIL:b@example.test\r\n"
        "TEL;TYPE=WORK,FAX:5550100\r\nEND:VCARD\r\n");

    const QByteArray other = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nFN:Bob\r\nEND:VCARD\r\n";
    write(other);
    const auto refused = outlook::SaveVCardEdit(cards[0], shown, edited);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(u"changed or removed meanwhile"))
        << refused.error().toStdString();
    EXPECT_EQ(read(), other);
}

} // namespace
