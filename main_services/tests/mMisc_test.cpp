#include "main_services/mMisc.h"

#include "platform/log/Log.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using mMiscTest = qvil::test::WorldRootTest;

TEST(mMiscKeyTest, UniqueKeyHasItsForm)
{
    const QRegularExpression form(QStringLiteral("^[0-8]{8}-\\d{14}$"));
    QSet<QString> keys;
    for (int i = 0; i < 200; ++i) {
        const QString key = mMisc::NewUniqueKey();
        ASSERT_EQ(key.size(), 23);
        EXPECT_TRUE(form.match(key).hasMatch()) << key.toStdString();
        keys.insert(key.left(8));
    }
    // 200 draws from 9^8 values: a repeat means the digits are not random.
    EXPECT_EQ(keys.size(), 200);
}

TEST(mMiscTrimTest, TrimsOnlyTheGivenCharactersAtTheEnds)
{
    const QString blanks = QStringLiteral(" \t\r\n");
    EXPECT_EQ(mMisc::TrimEx(QStringLiteral(" \r\n \t "), blanks), QString());
    EXPECT_EQ(mMisc::TrimEx(QStringLiteral("\r\n a  b \n"), blanks), u"a  b");
    EXPECT_EQ(mMisc::TrimEx(QStringLiteral("xxaxx"), QStringLiteral("x")), u"a");
    EXPECT_EQ(mMisc::TrimEx(QString(), blanks), QString());
}

TEST(mMiscListTest, ItemsAreDecodedInOnePass)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "plain", "plain" },
        { "a&ampb", "a&b" },
        { "Fax &slash1", "Fax #1" },
        { "x&semiy", "x;y" },
        { "&ampslash", "&slash" }, // one pass: the produced text is not decoded again
        { "&amp&amp", "&&" },
        { "trailing &", "trailing &" },
        { "&other", "&other" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mMisc::DecodeListItem(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    EXPECT_EQ(mMisc::ParseListArg(QStringLiteral("Smith&semi John#Doe#rest")),
        (QStringList { QString(), "Smith; John", "Doe" }));
    EXPECT_EQ(mMisc::ParseListArg(QStringLiteral("no closing")), QStringList { QString() });
}

TEST_F(mMiscTest, FilesFieldWithListFiles)
{
    const QString keep = RootPath(QStringLiteral("keep.lst"));
    const QString once = RootPath(QStringLiteral("once.lst"));
    qvil::test::WriteFile(keep, "  a.doc \r\n\r\n\"b c.pdf\"\r\n");
    qvil::test::WriteFile(once, "x.txt\r\ny.txt\r\n");

    EXPECT_EQ(
        mMisc::NormalizeArgList(mMisc::ParseFilesArg(u"  \"/d/r&slash1.doc\" #@" + keep + u"#")),
        (QStringList { QString(), "/d/r#1.doc", "a.doc", "", "b c.pdf" }));
    EXPECT_TRUE(QFile::exists(keep));

    // "@@" deletes the list file; without a closing "#" its last line is lost.
    EXPECT_EQ(mMisc::NormalizeArgList(mMisc::ParseFilesArg(u"@@" + once)),
        (QStringList { QString(), "x.txt" }));
    EXPECT_FALSE(QFile::exists(once));

    // A file whose name holds a double quote keeps it, given bare or quoted, inline or in a
    // list file; quotes around or inside a path that names no such file are dropped.
    const QString quoted = RootPath(QStringLiteral("say \"hi\".txt"));
    qvil::test::WriteFile(quoted, "hi");
    const QString plain = RootPath(QStringLiteral("plain.txt"));
    qvil::test::WriteFile(plain, "plain");
    const QString inPlain = RootPath(QStringLiteral("\"plain\".txt"));
    qvil::test::WriteFile(keep, (u'"' + quoted + u"\"\r\n" + inPlain + u"\r\n").toUtf8());
    EXPECT_EQ(mMisc::NormalizeArgList(mMisc::ParseFilesArg(
                  quoted + u"#\"" + quoted + u"\"#@" + keep + u"#" + inPlain + u"#")),
        (QStringList { QString(), quoted, quoted, quoted, plain, plain }));

    // A missing list file empties the whole list, items before it included.
    EXPECT_TRUE(
        mMisc::ParseFilesArg(u"a.doc#@" + RootPath(QStringLiteral("none.lst")) + u"#").isEmpty());
}

// A list that cannot be read is named with what is wrong with it, in the message's reason and in
// the log line, whose number is the system's code for that cause, not one for another.
TEST_F(mMiscTest, AnUnreadableListFileSaysWhy)
{
    const QString folder = RootPath(QStringLiteral("letters"));
    QDir().mkpath(folder);
    struct Case {
        const char* what;
        QString path;
        QString reason;
        QByteArray logged; ///< the log line from its number on
    };
    const QString missing = RootPath(QStringLiteral("none.lst"));
    const Case cases[] = {
        { "a list that is not there", missing, u"No such file or directory"_qs, "Err[2] in (" },
        { "a folder", folder, u"it is a folder, not a list of documents"_qs, "Err[0] in (" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString errors = platform::log::LogFolder() + u"/Errors.log";
        QFile::remove(errors);
        QString unreadable;
        QString reason;
        EXPECT_TRUE(
            mMisc::ParseFilesArg(u"@@" + c.path + u"#", nullptr, &unreadable, &reason).isEmpty());
        EXPECT_EQ(unreadable, c.path);
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        const QByteArray log = qvil::test::ReadFile(errors);
        EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        EXPECT_TRUE(log.contains(QByteArray(
            "mMain.ParseFilesArg: " + c.reason.toUtf8() + ": " + c.path.toUtf8() + "\r\n")))
            << log.toStdString();
        // A folder is never taken for a list, nor deleted as one.
        EXPECT_TRUE(QFileInfo::exists(folder));
    }
}

} // namespace
