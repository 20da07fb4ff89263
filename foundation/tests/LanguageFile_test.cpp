// The shipped English language file: it loads for every program, and it holds every text key
// that the code asks for.
#include "foundation/CLang.h"
#include "foundation/tests/LangTest.h"
#include "tests/support/SourceScan.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

using LangTest = qvil::test::LangTest;

const QString kSourceDir = QStringLiteral(QVIL_SOURCE_DIR);
const QString kEnglish = kSourceDir + QStringLiteral("/data/English.lng");

// The text keys of the file: names of entries beginning with LID_.
QSet<QString> KeysOfFile(const QString& path)
{
    static const QRegularExpression entry(u"^[ \\t]*(LID_[A-Za-z0-9_]*)[ \\t]*="_qs);
    QSet<QString> keys;
    const QString text = QString::fromUtf8(qvil::test::ReadFile(path));
    for (const QString& line : text.split(u"\r\n"_qs)) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            keys.insert(match.captured(1).toLower());
    }
    return keys;
}

TEST_F(LangTest, EveryTextKeyUsedInCodeIsInTheEnglishFile)
{
    const QSet<QString> known = KeysOfFile(kEnglish);
    ASSERT_FALSE(known.isEmpty()) << kEnglish.toStdString();
    QHash<QString, QString> used;
    const QHash<QString, QString> found = qvil::test::FindInProgramSources(
        kSourceDir, QRegularExpression(u"\\bLID_[A-Za-z0-9_]*"_qs));
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        used.insert(it.key().toLower(), it.value());
    QStringList missing;
    // A key ending in "_" is the front of keys the code completes at run time with a code of
    // its tables; each front is checked against its tables by the test named here.
    const QHash<QString, QString> composed {
        { u"lid_inbound_err_"_qs, u"interfax_client/tests/InterfaxTexts_test.cpp"_qs },
        { u"lid_outbound_err_"_qs, u"interfax_client/tests/InterfaxTexts_test.cpp"_qs },
        { u"lid_status_error_"_qs, u"interfax_client/tests/InterfaxTexts_test.cpp"_qs },
        { u"lid_status_pending_"_qs, u"interfax_client/tests/InterfaxTexts_test.cpp"_qs },
        { u"lid_msfaxxp_outbox_status_"_qs, u"console/tests/ConsoleLists_test.cpp"_qs },
        { u"lid_msfaxxp_outbox_statusex_"_qs, u"console/tests/ConsoleLists_test.cpp"_qs },
        { u"lid_plain_"_qs, u"tests/e2e/QvilDesktop_test.cpp"_qs },
        { u"lid_tt_"_qs, u"tests/e2e/QvilDesktop_test.cpp"_qs },
    };
    QStringList unchecked;
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        if (it.key().endsWith(u'_')) {
            const QString test = composed.value(it.key());
            if (test.isEmpty() || !QFileInfo::exists(kSourceDir + u'/' + test))
                unchecked.append(it.key().toUpper() + u" (" + it.value() + u')');
            continue;
        }
        if (!known.contains(it.key()))
            missing.append(it.key().toUpper() + u" (" + it.value() + u')');
    }
    unchecked.sort();
    EXPECT_TRUE(unchecked.isEmpty())
        << "keys composed at run time whose codes no test checks against the file:\n"
        << unchecked.join(u'\n').toStdString();
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "keys missing from data/English.lng:\n"
                                   << missing.join(u'\n').toStdString();
}

TEST_F(LangTest, EnglishFileLoadsCleanlyForEveryProgram)
{
    for (const char* section :
        { "qvilwzrd", "QvilWzrd", "Watchpost", "QvilOfficeAddin", "Webrelay" }) {
        SCOPED_TRACE(section);
        CLang lang;
        NewErrors();
        ASSERT_TRUE(lang.Init(kEnglish, QString::fromLatin1(section)));
        EXPECT_EQ(lang.LangID(), u"EN");
        EXPECT_TRUE(NewErrors().isEmpty());
        EXPECT_EQ(lang.Item(u"LID_LBL_PLEASE_WAIT"_qs), u"Please wait...");
    }
}

TEST_F(LangTest, ProgramFindsTheEnglishFileOfItsInstallFolder)
{
    QFile::copy(kEnglish, Install() + u"/English.lng");
    CLang lang;
    ASSERT_TRUE(lang.InitEx(u"qvilwzrd"_qs));
    EXPECT_EQ(lang.LangName(), u"English");
    EXPECT_EQ(lang.RegLangFile(), u"English.lng");
}

} // namespace
