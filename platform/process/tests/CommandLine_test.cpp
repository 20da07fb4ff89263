#include "platform/process/Process.h"

#include <gtest/gtest.h>

namespace {

using platform::process::CommandLineAfterProgram;
using platform::process::ExpandCommandTemplate;
using platform::process::QuoteArgument;
using platform::process::SplitCommandLine;

TEST(CommandLineTest, SplitsByTheWindowsRules)
{
    struct Case {
        const char* line;
        QStringList expected;
    };
    const Case cases[] = {
        { "", {} },
        { "prog", { "prog" } },
        { "\"C:\\Program Files\\Q\\Watchpost.exe\" -startup",
            { "C:\\Program Files\\Q\\Watchpost.exe", "-startup" } },
        { "prog  a\tb   c ", { "prog", "a", "b", "c" } },
        { "prog \"a b\" \"\"", { "prog", "a b", "" } },
        { "prog a\\\\b a\\b\\", { "prog", "a\\\\b", "a\\b\\" } },
        { "prog \"a\\\\\" b", { "prog", "a\\", "b" } },
        { "prog a\\\"b \"c\\\\\\\"d\"", { "prog", "a\"b", "c\\\"d" } },
        { "prog \"a\"\"b\" c", { "prog", "a\"b", "c" } },
        { "prog ab\"c d\"ef", { "prog", "abc def" } },
        { "C:\\dir\\prog\\ x", { "C:\\dir\\prog\\", "x" } },
        { "prog new;;Smith, John#;\"/a b.doc\"#", { "prog", "new;;Smith,", "John#;/a b.doc#" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.expected);
    }
}

TEST(CommandLineTest, QuotedArgumentsComeBackUnchanged)
{
    const QStringList arguments = { "plain", "", "a b", "trailing\\", "with \"quote\"",
        "back\\\"slash", "dir\\ with space\\", "new;;Smith, John#;\"/x\"#", "\t" };
    QString line = QStringLiteral("prog");
    for (const QString& argument : arguments)
        line += u' ' + QuoteArgument(argument);
    EXPECT_EQ(SplitCommandLine(line), QStringList { "prog" } + arguments);
}

TEST(CommandLineTest, PlaceholdersAreFilledInAfterTheSplit)
{
    // %1 one value, %2 none, %3 two; other characters make no placeholder.
    const auto values = [](QChar code) -> std::optional<QStringList> {
        if (code == u'1')
            return QStringList { QStringLiteral("a\" \"b c\\") };
        if (code == u'2')
            return QStringList();
        if (code == u'3')
            return QStringList { QStringLiteral("x y"), QStringLiteral("-z") };
        return std::nullopt;
    };
    struct Case {
        const char* commandTemplate;
        QStringList expected;
    };
    const Case cases[] = {
        { "", {} },
        { "\"/a b/prog\" \"%1\" %1", { "/a b/prog", "a\" \"b c\\", "a\" \"b c\\" } },
        { "prog %2 \"%2\" x", { "prog", "", "x" } },
        { "prog %3 \"%3\"", { "prog", "x y", "-z", "x y", "-z" } },
        { "prog --to=%3 pre%1post", { "prog", "--to=x y -z", "prea\" \"b c\\post" } },
        { "prog 100%% %9 %x %", { "prog", "100%", "%9", "%x", "%" } },
        { "prog \"%%1\" a%%%1", { "prog", "%1", "a%a\" \"b c\\" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandTemplate);
        EXPECT_EQ(ExpandCommandTemplate(QString::fromUtf8(c.commandTemplate), values), c.expected);
    }
}

TEST(CommandLineTest, TextAfterTheProgramIsKeptExactly)
{
    EXPECT_EQ(CommandLineAfterProgram(QStringLiteral("\"/a b/QvilWzrd\"   new;;x  y#;\"f\"# ")),
        QStringLiteral("new;;x  y#;\"f\"# "));
    EXPECT_EQ(CommandLineAfterProgram(QStringLiteral("prog")), QString());
}

} // namespace
