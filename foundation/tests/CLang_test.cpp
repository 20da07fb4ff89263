/*
 * Checks CLang as a table of texts: reading or refusing a language file, resolving escapes and
 * arguments, and finding the right file for the user's language. The tests write small files into
 * the install folder, load them through Init or InitEx and compare both the texts returned by Item
 * and the lines logged. The later tests work through registry values: LANG holds the language id
 * and LANG_ the file name, each for the user and for the machine. InitEx tries the stored file
 * first and falls back to a search of the folder, so those tests set the values before they call
 * it.
 */
#include "foundation/CLang.h"

#include "foundation/CWinReg.h"
#include "foundation/tests/LangTest.h"

#include <QDateTime>

namespace {

using qvil::test::TextFile;
using LangTest = qvil::test::LangTest;

// Escapes, placeholders and arguments: the text as written in the file, the arguments, the
// result and what the log must show (one line holding every fragment; none when empty).
TEST_F(LangTest, EscapesAndArgumentsResolveAsTheTableSays)
{
    struct Case {
        const char* written;
        QVariantList args;
        QString expected;
        QStringList logged;
    };
    const QString crlf = QStringLiteral("\r\n");
    // The quotes are undone before the escapes: \"" in the file first becomes \" and then a plain
    // quote. When an argument is missing or cannot be converted, the text comes back with its
    // placeholders as they were, while an unknown one such as %x is dropped and uses up no
    // argument. 3.0e10 is too large for a 32-bit integer and is expected to log an overflow. The
    // row with "many" stands twice because the same call logs two messages, and each row looks for
    // one of them.
    const Case cases[] = {
        { R"("a\\b")", {}, u"a\\b"_qs, {} },
        { R"("x\ny")", {}, u"x"_qs + crlf + u"y", {} },
        { R"("x\Ny")", {}, u"x"_qs + crlf + u"y", {} },
        { R"("a\tb")", {}, u"a\tb"_qs, {} },
        { R"("say \""hi\""")", {}, u"say \"hi\""_qs, {} },
        { R"("nul\0end")", {}, u"nul"_qs + QChar(0) + u"end", {} },
        { R"("\\n")", {}, u"\\n"_qs, {} }, // a produced backslash is not read again
        { R"("a\qb")", {}, u"a\\qb"_qs, { u"Invalid format specificator '\\q'a\\qb"_qs } },
        { R"("end\")", {}, u"end\\"_qs, { u"Invalid format specificator '\\'end\\"_qs } },
        { R"("100%%")", {}, u"100%%"_qs, {} }, // no arguments: "%" untouched
        { R"("100%%")", { 1 }, u"100%"_qs, {} },
        { R"("%s of %d")", { u"page"_qs, 3 }, u"page of 3"_qs, {} },
        { R"("%d")", { 2.5 }, u"2"_qs, {} }, // halves to the even number
        { R"("%d")", { 3.5 }, u"4"_qs, {} },
        { R"("%d")", { u" 7 "_qs }, u"7"_qs, {} }, // a numeric text is a number
        { R"("%s")", { 5 }, u"5"_qs, { u"VarType(3) <> vbString, Typename = Long"_qs } },
        { R"("%d pages")", { u"many"_qs }, u"%d pages"_qs,
            { u"Not IsNumeric(8), Typename = String"_qs } },
        { R"("%d pages")", { u"many"_qs }, u"%d pages"_qs, { u"Type mismatch; %d pages"_qs } },
        { R"("%d")", { 3.0e10 }, u"%d"_qs, { u"Overflow; %d"_qs } },
        { R"("%s and %s")", { u"one"_qs }, u"%s and %s"_qs, { u"; %s and %s"_qs } },
        { R"("%x%s")", { u"a"_qs }, u"a"_qs, { u"Invalid format specificator(x)"_qs } },
        { R"("tail %")", { u"a"_qs }, u"tail "_qs, { u"Invalid format specificator()"_qs } },
        { R"("%s\t%s")", { u"\\n"_qs, u"b"_qs }, u"\\n\tb"_qs, {} }, // arguments keep backslashes
        { R"("%s")", { u"%d"_qs }, u"%d"_qs, {} }, // an argument is never a format
        { R"("left over")", { 1, 2 }, u"left over"_qs, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // The same file is rewritten in each round, and a new CLang reads it, so no text carries
        // over from the row before.
        const QString path = WriteLng(u"t.lng"_qs, TextFile(QByteArray("k=") + c.written));
        CLang lang;
        ASSERT_TRUE(lang.Init(path, u"app"_qs));
        // Drops the lines from loading, so that an empty logged list means that Item itself stayed
        // silent. The key is stored as k and asked for as K, since look-ups ignore case.
        NewErrors();
        EXPECT_EQ(lang.Item(u"K"_qs, c.args), c.expected);
        const QStringList lines = NewErrors();
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'|').toStdString();
        }
        for (const QString& fragment : c.logged)
            EXPECT_TRUE(Logged({ fragment }, lines)) << lines.join(u'|').toStdString();
    }
}

TEST_F(LangTest, VariadicArgumentsAndMissingKeys)
{
    const QString path = WriteLng(u"t.lng"_qs, TextFile("LID_SENT=\"%d of %s sent\""));
    CLang lang;
    EXPECT_EQ(lang.Item(u"LID_X\\t"_qs), u"LID_X\t"); // nothing loaded: the key, escapes resolved
    ASSERT_TRUE(lang.Init(path, u"app"_qs));
    NewErrors();
    // The variadic form takes plain C++ values: the integer 2 fills %d and the text "5" fills %s.
    EXPECT_EQ(lang.Item(u"lid_sent"_qs, 2, "5"), u"2 of 5 sent");
    // A missing key comes back as its own name, so a caller still has something to show. The fault
    // is only logged.
    EXPECT_EQ(lang.Item(u"LID_NONE"_qs), u"LID_NONE");
    const QStringList lines = NewErrors(); // the extra text follows on a line of its own
    EXPECT_TRUE(Logged({ u"CLang.Item"_qs, u"Invalid procedure call"_qs }, lines));
    EXPECT_TRUE(Logged({ u"Key 'LID_NONE' not exists in "_qs + path }, lines));
}

// Values, comments and quoting as the file format defines them.
TEST_F(LangTest, EntryValuesAreUnquotedAndCommentsCut)
{
    // Inside the quotes ; and ' are ordinary characters; after the closing quote either one starts
    // a comment. Blanks and tabs around a name or value are cut, but the blank inside Spaced Name
    // belongs to the key. The second a must not replace the first.
    const QString path = WriteLng(u"t.lng"_qs,
        TextFile("a = \"He said \"\"hi\"\"\"\n"
                 "b=\"\"\n"
                 "c = \"x;y'z\" ; a comment\n"
                 "d = \"v\" ' another\n"
                 "  Spaced Name\t=\t\"sp\"  \n"
                 "; comment line\n"
                 "' comment line\n"
                 "a=\"second\"\n"));
    CLang lang;
    ASSERT_TRUE(lang.Init(path, u"app"_qs));
    EXPECT_EQ(lang.Item(u"a"_qs), u"He said \"hi\"");
    EXPECT_EQ(lang.Item(u"B"_qs), u"");
    EXPECT_EQ(lang.Item(u"c"_qs), u"x;y'z");
    EXPECT_EQ(lang.Item(u"d"_qs), u"v");
    EXPECT_EQ(lang.Item(u"spaced name"_qs), u"sp");
    EXPECT_EQ(lang.LangID(), u"EN");
    EXPECT_EQ(lang.LangName(), u"Lang EN");
    EXPECT_EQ(lang.FileName(), path);
}

TEST_F(LangTest, RepeatedNamesKeepTheFirstValueAndAreReported)
{
    const QByteArray file
        = "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"E\"\nlangid=\"EN\"\n"
          "[app]\nglobals=\"one, two\"\n"
          "[app.one]\nk=\"first\"\nk=\"again\"\n"
          "[app.two]\nK=\"other section\"\n";
    const QString path = WriteLng(u"t.lng"_qs, file);
    CLang lang;
    // The section is written [app] and asked for as APP, so the match ignores case. The last
    // message below shows the caller's spelling.
    ASSERT_TRUE(lang.Init(path, u"APP"_qs));
    EXPECT_EQ(lang.Item(u"k"_qs), u"first");
    const QStringList lines = NewErrors();
    EXPECT_TRUE(
        Logged({ u"declaration of constant 'k' repeats in a line 9 of '"_qs + path }, lines));
    EXPECT_TRUE(
        Logged({ u"declaration of constant 'K' repeats in a line 11 of '"_qs + path }, lines));
    EXPECT_TRUE(Logged({ u"has no (or empty) [APP].forms"_qs }, lines)); // a warning only
}

// Files that are refused, with the message that names the fault and its line.
TEST_F(LangTest, FaultyFilesAreRefusedWithTheirMessage)
{
    const QByteArray version
        = "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"E\"\nlangid=\"EN\"\n";
    struct Case {
        const char* what;
        QByteArray body;
        QStringList logged;
    };
    // Blanks inside the brackets make [ version ] a different section, and the signature has to
    // match in case. A comma at the end of globals leaves an empty name behind it, which is
    // refused. In the last row forms says T and globals says t; names are compared without case,
    // so the same section would be entered twice.
    const Case cases[] = {
        { "no version", "[app]\nglobals=\"t\"\n", { u"has no version section"_qs } },
        { "version in blanks", "[ version ]\nsignature=\"Korvane.LangLngFile\"\n",
            { u"has no version section"_qs } },
        { "wrong signature case",
            "[version]\nsignature=\"korvane.langlngfile\"\nlang=\"E\"\nlangid=\"EN\"\n",
            { u"has no(or wrong) signature or lang or langid in [version] section"_qs } },
        { "empty langid", "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"E\"\nlangid=\"\"\n",
            { u"has no(or wrong) signature or lang or langid"_qs } },
        { "no main section", version, { u"has no [app] section"_qs } },
        { "value without quotes", version + "[app]\nglobals=\"t\"\n[app.t]\nk=abc\n",
            { u"Syntactic error - 'The string should be in quotes', line - 8, file = '"_qs,
                u"Error readig section [app.t] in file '"_qs } },
        { "single quote char", version + "[app]\nglobals=\"t\"\n[app.t]\nk=\"\n",
            { u"Syntactic error - 'The string should be in quotes', line - 8"_qs } },
        { "unary quote", version + "[app]\nglobals=\"t\"\n[app.t]\nk=\"a\"b\"\n",
            { u"Syntactic error - 'quoted string has unary quotes', line - 8"_qs } },
        { "no equals", version + "[app]\nglobals=\"t\"\n[app.t]\nnothing here\n",
            { u"symbol '=' is absent, line = 8"_qs } },
        { "no name", version + "[app]\nglobals=\"t\"\n[app.t]\n = \"v\"\n",
            { u"Const's name does not exist, line - 8"_qs } },
        { "no value", version + "[app]\nglobals=\"t\"\n[app.t]\nk = ; nothing\n",
            { u"Const's value does not exist, line - 8"_qs } },
        { "unclosed header", version + "[app]\nglobals=\"t\"\n[app.t\nk=\"v\"\n",
            { u"symbol ']' is absent, line = 7"_qs } },
        { "empty header", version + "[app]\nglobals=\"t\"\n[app.t]\nk=\"v\"\n[]\n",
            { u"empty section name, line - 9"_qs } },
        { "text after header", version + "[app]\nglobals=\"t\"\n[app.t] junk\nk=\"v\"\n",
            { u"'junk' is not the comment, line - 7"_qs } },
        { "comma at end of globals", version + "[app]\nglobals=\"t,\"\n[app.t]\nk=\"v\"\n",
            { u"has error in [app].texts"_qs } },
        { "missing window section",
            version + "[app]\nglobals=\"t\"\nforms=\"frmX\"\n[app.t]\nk=\"v\"\n",
            { u"Error readig section [app.frmX] in file '"_qs } },
        { "section in both lists",
            version + "[app]\nglobals=\"t\"\nforms=\"T\"\n[app.t]\nk=\"v\"\n",
            { u"This key is already associated with an element of this collection; file = '"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = WriteLng(u"t.lng"_qs, c.body);
        CLang lang;
        EXPECT_FALSE(lang.Init(path, u"app"_qs));
        // A refused file leaves nothing half loaded: the file name is empty and Item gives back
        // the key.
        EXPECT_EQ(lang.FileName(), u"");
        EXPECT_EQ(lang.Item(u"k"_qs), u"k");
        const QStringList lines = NewErrors();
        for (const QString& fragment : c.logged)
            EXPECT_TRUE(Logged({ fragment }, lines)) << lines.join(u'|').toStdString();
    }
}

TEST_F(LangTest, ErrorsOutsideTheSectionsReadAreNotSeenAndEmptyGlobalsOnlyLogs)
{
    // The broken line stands in [other], which neither list names, so it is never parsed as an
    // entry. Missing globals and a dumpforms value that is no number do not stop the load either.
    const QString path = WriteLng(u"t.lng"_qs,
        "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"E\"\nlangid=\"EN\"\n"
        "[other]\nbroken line without equals\n"
        "[app]\ndumpforms=\"x\"\n");
    CLang lang;
    EXPECT_TRUE(lang.Init(path, u"app"_qs));
    EXPECT_TRUE(Logged({ u"has no (or empty) [app].texts"_qs }, NewErrors()));
}

TEST_F(LangTest, LfOnlyAndBomFilesReadAsTheirLines)
{
    // The three BOM bytes stand directly before the first line. If they were read as part of it,
    // that line would no longer be recognised.
    QByteArray body = "\xEF\xBB\xBF" + TextFile("k=\"v\"");
    const QString path = Install() + u"/lf.lng";
    qvil::test::WriteFile(path, body); // LF line ends, as a Linux editor saves them
    CLang lang;
    ASSERT_TRUE(lang.Init(path, u"app"_qs));
    EXPECT_EQ(lang.Item(u"k"_qs), u"v");
}

// Writes one value under the suite's key for either root. A failed ASSERT leaves only this helper,
// and the calling test goes on.
void SetReg(CWinReg::Handle root, const QString& name, const QString& value)
{
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(root, u"Software\\Korvane\\QvilOffice"_qs, true));
    ASSERT_TRUE(reg.SetString(name, value));
}

TEST_F(LangTest, LanguageChoiceFollowsUserThenMachineValues)
{
    struct Case {
        const char* what;
        const char* userLang;
        const char* machineLang;
        const char* userFile;
        const char* machineFile;
        const char* id;
        const char* file;
    };
    // The user's LANG goes before the machine's, and EN is used when both are empty. The user's
    // file is taken first. The machine's file counts only while both sides name the same language:
    // DE and DE give m.lng, FR against DE gives none. That comparison respects case, so de and DE
    // differ, and two empty values agree.
    const Case cases[] = {
        { "nothing set", "", "", "", "", "EN", "" },
        { "machine only", "", "DE", "", "", "DE", "" },
        { "user wins", "FR", "DE", "", "", "FR", "" },
        { "user file", "FR", "DE", "f.lng", "m.lng", "FR", "f.lng" },
        { "machine file when both LANG agree", "DE", "DE", "", "m.lng", "DE", "m.lng" },
        { "no machine file when they differ", "FR", "DE", "", "m.lng", "FR", "" },
        { "agreement is case-sensitive", "de", "DE", "", "m.lng", "de", "" },
        { "both unset agree", "", "", "", "m.lng", "EN", "m.lng" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four values are written in each round, the empty ones too, so nothing is left from
        // the row before. An empty value has to act like one that is not set.
        SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG"_qs, QString::fromLatin1(c.userLang));
        SetReg(CWinReg::HKEY_LOCAL_MACHINE, u"LANG"_qs, QString::fromLatin1(c.machineLang));
        SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG_"_qs, QString::fromLatin1(c.userFile));
        SetReg(CWinReg::HKEY_LOCAL_MACHINE, u"LANG_"_qs, QString::fromLatin1(c.machineFile));
        CLang lang;
        EXPECT_EQ(lang.RegLangID(), QString::fromLatin1(c.id));
        EXPECT_EQ(lang.RegLangFile(), QString::fromLatin1(c.file));
    }
}

TEST_F(LangTest, InitExSearchesTheFolderAndRemembersTheFile)
{
    // Only b_english.lng fits the default EN. The two faulty files fail at different points, one
    // for its missing signature and the other for its missing version section, and each is
    // expected to be logged with its own reason while the search still succeeds.
    WriteLng(u"a_german.lng"_qs, TextFile("k=\"Hallo\"", "DE"));
    WriteLng(u"b_english.lng"_qs, TextFile("k=\"Hello\"", "EN"));
    WriteLng(u"c_broken.lng"_qs, "[version]\nlang=\"x\"\n");
    WriteLng(u"d_noversion.lng"_qs, "[app]\n");
    CLang lang;
    ASSERT_TRUE(lang.InitEx(u"app"_qs)); // no LANG: "EN"
    EXPECT_EQ(lang.Item(u"k"_qs), u"Hello");
    // The search stores what it found, as a bare file name without the folder, so the next InitEx
    // can start from it.
    EXPECT_EQ(lang.RegLangFile(), u"b_english.lng");
    const QStringList lines = NewErrors();
    EXPECT_TRUE(
        Logged({ u"ignoring file '"_qs + Install()
                   + u"/c_broken.lng', coz in section [version] no(or wrong) signature"_qs },
            lines));
    EXPECT_TRUE(Logged(
        { u"ignoring file '"_qs + Install() + u"/d_noversion.lng', coz no [version] section"_qs },
        lines));

    // The second argument names a file to leave out, compared without case. Each result joins id,
    // language name and file name with CRLF, and the two faulty files do not appear.
    EXPECT_EQ(lang.GetAvailableLangs(Install(), u"B_ENGLISH.LNG"_qs),
        QStringList { u"DE\r\nLang DE\r\na_german.lng"_qs });
}

TEST_F(LangTest, StoredFileOfTheWrongLanguageOrMissingFallsBackToTheSearch)
{
    WriteLng(u"de.lng"_qs, TextFile("k=\"Hallo\"", "DE"));
    WriteLng(u"en.lng"_qs, TextFile("k=\"Hello\"", "EN"));
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG"_qs, u"DE"_qs);
    // The stored name points to no file, so InitEx has to search for DE and then replace the
    // stored name with de.lng.
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG_"_qs, u"gone.lng"_qs);
    CLang lang;
    ASSERT_TRUE(lang.InitEx(u"app"_qs));
    EXPECT_EQ(lang.Item(u"k"_qs), u"Hallo");
    EXPECT_EQ(lang.RegLangFile(), u"de.lng");

    // This time the stored file exists and would load, but its id is EN while LANG asks for DE.
    // The id has to be checked before the file is accepted, or the text would be Hello.
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG_"_qs, u"en.lng"_qs); // a file of another language
    ASSERT_TRUE(lang.InitEx(u"app"_qs));
    EXPECT_EQ(lang.Item(u"k"_qs), u"Hallo");
}

TEST_F(LangTest, LowerCaseIdAcceptsTheStoredFileButTheSearchComparesCase)
{
    WriteLng(u"en.lng"_qs, TextFile("k=\"Hello\"", "EN"));
    // The stored file is accepted although en and EN differ in case.
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG"_qs, u"en"_qs);
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG_"_qs, u"en.lng"_qs);
    CLang lang;
    EXPECT_TRUE(lang.InitEx(u"app"_qs));

    // With the stored name cleared only the search is left, and there en does not match EN, so the
    // same LANG value now fails.
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG_"_qs, u""_qs);
    NewErrors();
    EXPECT_FALSE(lang.InitEx(u"app"_qs));
    EXPECT_TRUE(
        Logged({ u"CLang.InitEx"_qs, u"Cant find lang file by langID=en"_qs }, NewErrors()));
}

TEST_F(LangTest, RejectedStoredFileIsReportedThenTheSearchRuns)
{
    // The version section is in order and the id is EN, so the language check passes and the fault
    // shows only when [app.t] is read.
    WriteLng(u"bad.lng"_qs,
        "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"E\"\nlangid=\"EN\"\n"
        "[app]\nglobals=\"t\"\n[app.t]\nk=no quotes\n");
    // Both files carry EN, so the id alone does not tell them apart; the result still has to be
    // the text of good.lng.
    WriteLng(u"good.lng"_qs, TextFile("k=\"ok\""));
    SetReg(CWinReg::HKEY_CURRENT_USER, u"LANG_"_qs, u"bad.lng"_qs);
    CLang lang;
    ASSERT_TRUE(lang.InitEx(u"app"_qs));
    EXPECT_EQ(lang.Item(u"k"_qs), u"ok");
    EXPECT_TRUE(Logged({ u"The string should be in quotes"_qs }, NewErrors()));
}

} // namespace
