// The texts a user reads for the service's result and status codes: every code of the tables
// has its own text in the shipped English file, and a code without one (unknown, or its text
// missing from the language file) reads as a generic text with the code, never as a key.
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxServiceLib.h"
#include "interfax_client/mInterfaxUtils.h"
#include "interfax_client/mMain.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

namespace {

// The keys of the file's "[Webrelay.texts]" section and their texts.
QHash<QString, QString> WebrelayTexts(const QString& path)
{
    static const QRegularExpression entry(u"^(LID_[A-Za-z0-9_]*)[ \\t]*=[ \\t]*\"(.*)\"$"_qs);
    QHash<QString, QString> texts;
    bool inSection = false;
    for (const QString& line : QString::fromUtf8(qvil::test::ReadFile(path)).split(u"\r\n"_qs)) {
        if (line.startsWith(u'['))
            inSection = line == u"[Webrelay.texts]";
        const QRegularExpressionMatch match = entry.match(line);
        if (inSection && match.hasMatch())
            texts.insert(match.captured(1), match.captured(2));
    }
    return texts;
}

class InterfaxTextsTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousInstall = qgetenv("QVIL_INSTALL_DIR");
        m_english = platform::InstallDir() + u"/English.lng";
        mMain::RenewLang();
    }
    void TearDown() override
    {
        qputenv("QVIL_INSTALL_DIR", m_previousInstall);
        mMain::RenewLang();
        WorldRootTest::TearDown();
    }
    // Loads a copy of the English file without the given entries.
    void UseEnglishWithout(const QStringList& keys)
    {
        const QString install = RootPath(QStringLiteral("install"));
        QDir().mkpath(install);
        QList<QByteArray> kept;
        for (const QByteArray& line : qvil::test::ReadFile(m_english).split('\n')) {
            const QByteArray key = line.left(line.indexOf('=')).trimmed();
            if (!keys.contains(QString::fromLatin1(key)))
                kept << line;
        }
        qvil::test::WriteFile(install + u"/English.lng", kept.join('\n'));
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
        mMain::RenewLang();
    }

    // Every log line written so far, of every log of the root.
    static QString Logs()
    {
        QString all;
        const QDir folder(mLogger::GetLogFolder());
        for (const QString& name : folder.entryList(QDir::Files))
            all += QString::fromUtf8(qvil::test::ReadFile(folder.filePath(name)));
        return all;
    }

    QString m_english;
    QByteArray m_previousInstall;
};

// The keys the code composes from a prefix and a code of its tables, checked against the file
// both ways: a code without its text, and a text of a code that no table has.
TEST_F(InterfaxTextsTest, EveryCodeOfTheTablesHasItsTextAndNoTextLacksItsCode)
{
    const QHash<QString, QString> texts = WebrelayTexts(m_english);
    ASSERT_FALSE(texts.isEmpty()) << m_english.toStdString();
    struct Family {
        QString pattern; // "%1" stands for the code's digits
        std::span<const std::int32_t> codes;
    };
    const auto negated = [](std::span<const std::int32_t> codes) {
        QList<std::int32_t> digits;
        for (std::int32_t code : codes)
            digits << -code;
        return digits;
    };
    const QList<std::int32_t> inbound = negated(CInterfaxInboundLib::OwnTextCodes());
    const QList<std::int32_t> outbound = negated(CInterfaxOutboundLib::OwnTextCodes());
    const QList<std::int32_t> pending = negated(mInterfaxUtils::PendingStatusCodes());
    QList<std::int32_t> ownStatus;
    for (std::int32_t code : mInterfaxUtils::StatusCodesWithOwnDescription())
        ownStatus << code;
    for (std::int32_t code : mInterfaxUtils::StatusCodesWithOwnDescriptionAndComments())
        ownStatus << code;
    const Family families[] = {
        { QString::fromLatin1(CInterfaxInboundLib::kErrKeyPrefix) + u"%1", inbound },
        { QString::fromLatin1(CInterfaxOutboundLib::kErrKeyPrefix) + u"%1", outbound },
        { u"LID_STATUS_PENDING_%1_DESC"_qs, pending },
        { u"LID_STATUS_PENDING_%1_COMMENTS"_qs, pending },
        { u"LID_STATUS_ERROR_%1_DESC"_qs, ownStatus },
        { u"LID_STATUS_ERROR_%1_COMMENTS"_qs,
            mInterfaxUtils::StatusCodesWithOwnDescriptionAndComments() },
    };
    EXPECT_EQ(inbound.size(), 20);
    EXPECT_EQ(outbound.size(), 21);
    EXPECT_EQ(ownStatus.size(), 32);
    for (const Family& family : families) {
        SCOPED_TRACE(family.pattern.toStdString());
        QSet<QString> expected;
        for (std::int32_t code : family.codes) {
            const QString key = family.pattern.arg(code);
            expected.insert(key);
            EXPECT_FALSE(texts.value(key).isEmpty()) << "no text for " << key.toStdString();
        }
        const QRegularExpression composed(u'^'
            + QRegularExpression::escape(family.pattern).replace(u"%1"_qs, u"[0-9]+"_qs) + u'$');
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            if (composed.match(it.key()).hasMatch()) {
                EXPECT_TRUE(expected.contains(it.key()))
                    << "no code for " << it.key().toStdString();
            }
        }
    }
}

TEST_F(InterfaxTextsTest, ResultCodesReadAsTheCodeAndItsTextOrTheCodeAlone)
{
    CInterfaxInboundLib inbound;
    CInterfaxOutboundLib outbound;
    const struct {
        const char* what;
        const CInterfaxServiceLib& lib;
        std::int32_t code;
        QStringList missing; // entries taken out of the language file
        const char* text;
    } cases[] = {
        { "an inbound code", inbound, -1002, {},
            "Error -1002: A value of the request is not valid" },
        { "an outbound code", outbound, -1063, {}, "Error -1063: The upload is too large" },
        { "an outbound code the inbound table lacks", inbound, -1063, {}, "Error -1063" },
        { "a code of no table", outbound, -4242, {}, "Error -4242" },
        { "success", outbound, 0, {}, "Error 0" },
        { "a code whose text is missing", outbound, -3005, { u"LID_OUTBOUND_ERR_3005"_qs },
            "Error -3005" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.missing.isEmpty())
            UseEnglishWithout(c.missing);
        EXPECT_EQ(c.lib.GetErrDesc(c.code), QString::fromUtf8(c.text));
    }
    // The code fills its slot as a number: no text-for-number warning.
    EXPECT_FALSE(Logs().contains(u"vbString"_qs)) << Logs().toStdString();
}

TEST_F(InterfaxTextsTest, StatusCodesReadAsTheirOwnTextsOrTheGenericOne)
{
    const struct {
        const char* what;
        std::int32_t status;
        QStringList missing; // entries taken out of the language file
        const char* description;
        const char* comments;
    } cases[] = {
        { "own description and comments", 8021, {}, "Insufficient credit",
            "The account has no credit left for this fax. Please top up the account." },
        { "own description only", 6029, {}, "Too many pages", "" },
        { "a code of no table", 3073, {}, "Failed (3073)", "" },
        { "a pending code", -22, {}, "Scheduled", "The fax will be sent at the scheduled time." },
        { "an unknown pending code", -5, {}, "In progress (-5)", "" },
        { "own description missing", 6029, { u"LID_STATUS_ERROR_6029_DESC"_qs }, "Failed (6029)",
            "" },
        { "own comments missing", 8021, { u"LID_STATUS_ERROR_8021_COMMENTS"_qs },
            "Insufficient credit", "" },
        { "pending description missing", -2, { u"LID_STATUS_PENDING_2_DESC"_qs },
            "In progress (-2)", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.missing.isEmpty())
            UseEnglishWithout(c.missing);
        QString comments = u"stale"_qs;
        EXPECT_EQ(mInterfaxUtils::InterfaxStatus2Str(c.status, comments),
            QString::fromUtf8(c.description));
        EXPECT_EQ(comments, QString::fromUtf8(c.comments));
    }
    EXPECT_FALSE(Logs().contains(u"vbString"_qs)) << Logs().toStdString();
}

} // namespace
