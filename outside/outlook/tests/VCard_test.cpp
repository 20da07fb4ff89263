// The names of a card as the address books need them: the display name as the card gives it,
// and the parts of its structured name kept apart.
#include "outside/outlook/VCard.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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

} // namespace
