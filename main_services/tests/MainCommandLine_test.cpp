/*
 * Pins the grammar of the semicolon-separated command line: a verb, an argument, lists of names,
 * numbers and files whose items end in "#", and a window handle. One test parses literal lines,
 * one lets an item of the files field point to a list file on disk, and one sends the output of
 * Compose through Parse and expects the same parts back.
 */
#include "main_services/MainCommandLine.h"

#include "tests/support/WorldRootTest.h"

#include <QFile>

namespace {

using MainCommandLineTest = qvil::test::WorldRootTest;

TEST_F(MainCommandLineTest, FieldsAndListsAsTheGrammarGivesThem)
{
    struct Case {
        QString line;
        QString verb, argument;
        QStringList names, numbers, files;
        // -1 stands for a handle that is absent, not a number or too large: 99999999999 does not
        // fit 32 bits and gives -1, while -5 is kept and the blanks around 4711 are ignored.
        qint64 window;
    };
    // Slot 0 of each list is an empty placeholder, so the first real item has index 1 and a field
    // without items is a list of one. QString compares null and empty as equal, so "" in the rows
    // matches it too.
    const QStringList none { QString() };
    // An item counts only once a "#" closes it: "111#222" gives just "111", and "A" gives no name.
    // In the escaped row "&semi" turns into ";", "&amp" into "&" and "&slash" into "#".
    const Case cases[] = {
        { "", "", "", none, none, none, -1 },
        { "new;;;;\"C:/Docs/a b.doc\"#", "new", "", none, none, { "", "C:/Docs/a b.doc" }, -1 },
        { "new;1;", "new", "1", none, none, none, -1 },
        // A line that holds only the verb: the argument is the empty text.
        { "new", "new", "", none, none, none, -1 },
        { "scan;2", "scan", "2", none, none, none, -1 },
        { "new;;Ann#Bob#;111#222;a#b", "new", "", { "", "Ann", "Bob" }, { "", "111" }, { "", "a" },
            -1 },
        { "new;;A;1;;0", "new", "", none, none, none, 0 },
        { "new;;;;;-1", "new", "", none, none, none, -1 },
        { "new;;;;;abc", "new", "", none, none, none, -1 },
        { "new;;;;; 4711 ", "new", "", none, none, none, 4711 },
        { "new;;;;;99999999999", "new", "", none, none, none, -1 },
        { "new;;;;;-5;extra;fields", "new", "", none, none, none, -5 },
        // Escaped items come back whole.
        { "new;;Smith&semi John#;+1 555#;\"/r/Q&amp&slash1.pdf\"#", "new", "",
            { "", "Smith; John" }, { "", "+1 555" }, { "", "/r/Q&#1.pdf" }, -1 },
        { "NEW;;", "NEW", "", none, none, none, -1 },
        // A ";" its writer left in a document's path belongs to the path: the files field runs
        // to its last "#", and a ";" after that starts the window handle.
        { "sendnow;;Bob#;555#;/tmp/a;b.pdf#", "sendnow", "", { "", "Bob" }, { "", "555" },
            { "", "/tmp/a;b.pdf" }, -1 },
        { "sendnow;;;;\"/x;y/a b.pdf\"#/c;;d.txt#;42", "sendnow", "", none, none,
            { "", "/x;y/a b.pdf", "/c;;d.txt" }, 42 },
        { "new;;;;a#junk;7;extra", "new", "", none, none, { "", "a" }, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const MainCommandLine command = MainCommandLine::Parse(c.line);
        EXPECT_EQ(command.Verb(), c.verb);
        EXPECT_EQ(command.Argument(), c.argument);
        EXPECT_EQ(command.names, c.names);
        EXPECT_EQ(command.numbers, c.numbers);
        EXPECT_EQ(command.files, c.files);
        EXPECT_EQ(command.windowField, c.window);
    }
}

TEST_F(MainCommandLineTest, AListFileThatCannotBeReadIsNamed)
{
    const QString missing = RootPath(QStringLiteral("gone.lst"));
    // The "@" makes the item the name of a list file. When that file cannot be read, the parse
    // still returns, with no documents and with the path and the system's reason kept for the
    // caller.
    const MainCommandLine command = MainCommandLine::Parse(u"sendnow;;;1#;@" + missing + u"#;");
    EXPECT_EQ(command.files, QStringList { QString() });
    EXPECT_EQ(command.unreadableListFile, missing);
    EXPECT_EQ(command.unreadableListReason, u"No such file or directory"_qs);
    const QString list = RootPath(QStringLiteral("a;b.lst"));
    // The CRLF must not end up in the path, nor may the end of the file add an empty document.
    qvil::test::WriteFile(list, "/docs/x.pdf\r\n");
    const MainCommandLine read = MainCommandLine::Parse(u"sendnow;;;1#;@" + list + u"#;");
    EXPECT_EQ(read.files, (QStringList { QString(), u"/docs/x.pdf"_qs }));
    EXPECT_EQ(read.unreadableListFile, QString());
}

TEST_F(MainCommandLineTest, ComposedLinesParseBackToTheirParts)
{
    // These parts hold the grammar's own signs, so they come back only if Compose escapes them.
    // "@odd.txt" must return as a document and not be opened as a list file.
    const QStringList names { QString(), "Smith; John", "A&B #1" };
    const QStringList numbers { QString(), "+1 (555) 0100", "0049#30" };
    const QStringList files { QString(), "/home/u/My Docs/report #3; final.pdf", "@odd.txt" };
    const QString line
        = MainCommandLine::Compose("sendnow", "", names, numbers, files, 0x1234, true);
    const MainCommandLine command = MainCommandLine::Parse(line);
    // Verb, argument, names, numbers, files and window make six; an unescaped ";" in "Smith; John"
    // would add a field.
    EXPECT_EQ(command.fields.size(), 6);
    EXPECT_EQ(command.names, names);
    EXPECT_EQ(command.numbers, numbers);
    EXPECT_EQ(command.files, files);
    EXPECT_EQ(command.windowField, 0x1234);
}

} // namespace
