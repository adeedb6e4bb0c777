/*
 * Checks Redactor::apply against tables of input lines and their exact masked output. The home
 * folder becomes "~", chat text and the arguments of client "say" and "rcon" commands become
 * character counts, remote console passwords and password-like settings become "***", and public
 * IPv4 addresses lose their last two parts. Each test builds a Redactor from a home path and
 * passes a table to expectTable, which reports every failing row with its input line.
 * fromEnvironment is checked separately, with ScopedEnv setting or removing HOME for one scope at
 * a time.
 */
#include "log/redact.hpp"

#include <gtest/gtest.h>

#include "log/scoped_env.hpp"

namespace tlm::log {
namespace {

// One table row: the input line and the exact string apply must return for it.
struct Case {
    const char* line;
    const char* masked;
};

// EXPECT_EQ rather than ASSERT_EQ, so every row is still checked after one fails; the streamed
// input line identifies the failing row.
void expectTable(const Redactor& redactor, std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(redactor.apply(c.line), c.masked) << "line: " << c.line;
}

// The home prefix is replaced only where the next byte cannot continue a name: "/Users/anna" is
// left alone because "a" continues it, ".", "-" and end of line end it, and "_" continues it, so
// "/Users/ann_x" stays whole.
TEST(Redactor, HomeFolder) {
    expectTable(Redactor("/Users/ann"), {
        {"open /Users/ann/x and /Users/anna/y", "open ~/x and /Users/anna/y"},
        {"/Users/ann", "~"},
        {"/Users/ann./Users/ann-/Users/ann_x", "~.~-/Users/ann_x"},
        {"/Users/ann\xc3\xa9", "~\xc3\xa9"},  // bytes above 0x7F are no name characters
    });
    // A home of "/" or "" masks nothing, so ordinary absolute paths keep their leading slash.
    expectTable(Redactor("/"), {{"open /x", "open /x"}});
    expectTable(Redactor(""), {{"open /x", "open /x"}});
}

// The inner block's guard restores HOME before the second guard removes it, so the two checks see
// different environments; the trailing slash is kept as given.
TEST(Redactor, FromEnvironmentTakesHomeUnchanged) {
    {
        tlm::test::ScopedEnv home("HOME", "/home/bob/");
        EXPECT_EQ(Redactor::fromEnvironment().home(), "/home/bob/");
    }
    tlm::test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(Redactor::fromEnvironment().home(), "");
}

// Chat text and client command arguments are replaced by their length in bytes; lines that do not
// match keep their text and get only the later masking steps.
TEST(Redactor, ChatClientAndServerCommandLinesBecomeCounts) {
    // "see you soon" after "Bob: " counts 12; without ": " the whole text counts 13, so "x:"
    // counts 2; the home is masked in the sender part; a non-numeric or empty client number is no
    // match, so only the address is masked; "disconnect" has no argument; lines starting "h " or
    // "i " get their quoted text counted and a closing quote added, while "j " lines are left
    // alone.
    expectTable(Redactor("/home/ann"), {
        {"[chat] Bob: see you soon", "[chat] Bob: (12 chars)"},
        {"[chat] no colon here", "[chat] (13 chars)"},
        {"[chat] ", "[chat] (0 chars)"},
        {"[chat] x:", "[chat] (2 chars)"},
        {"[chat] Bob: rcon_password x 8.8.8.8", "[chat] Bob: (23 chars)"},  // never reaches later steps
        {"[chat] /home/ann: hi", "[chat] ~: (2 chars)"},
        {"client 3 command: say hello there", "client 3 command: say (11 chars)"},
        {"client 7 command: disconnect", "client 7 command: disconnect"},
        {"client 12 command: rcon login pw", "client 12 command: rcon (8 chars)"},
        {"client x command: say hi 8.8.8.8", "client x command: say hi 8.8.x.x"},
        {"client  command: say hi", "client  command: say hi"},
        {"h \"", "h \"(0 chars)\""},
        {"h \"hello\"", "h \"(5 chars)\""},
        {"i \"hello", "i \"(5 chars)\""},
        {"j \"hello\"", "j \"hello\""},
    });
}

// The word after "rcon" becomes "***" where "rcon" starts the line or follows "]", "+" or a quote,
// and never after a letter as in "xrcon"; a quoted word keeps its quotes. After "rcon login",
// every whitespace-separated token up to the end of the line is masked and the separators are
// kept; "loginx" is not "login", so only that one word is masked.
TEST(Redactor, RemoteConsolePasswords) {
    // "rcon " with nothing after it is unchanged; the token count in the login case is five,
    // because the quote and full stop stay part of the last token.
    expectTable(Redactor(""), {
        {"rcon secret status", "rcon *** status"},
        {"]rcon   secret status", "]rcon   *** status"},
        {"say \"rcon \"my secret\" status", "say \"rcon \"***\" status"},
        {"xrcon secret", "xrcon secret"},
        {"+rcon secret", "+rcon ***"},
        {"Bad rcon from 203.0.113.7:28960", "Bad rcon from 203.0.x.x:28960"},
        {"rcon ", "rcon "},
        // Every token after "rcon login" is masked, whatever the separator.
        {"rcon login hunter2", "rcon *** ***"},
        {"rcon login \"my pass\"", "rcon *** \"***\""},
        {"rcon login=hunter2", "rcon ***"},
        {"rcon login  a b\tc", "rcon ***  *** ***\t***"},
        {"\"rcon login hunter2\"", "\"rcon *** ***\""},
        {"You must log in with 'rcon login <password>' before using 'rcon'.",
         "You must log in with 'rcon *** *** *** *** ***"},
        {"rcon loginx status", "rcon *** status"},
    });
}

// "rcon" and "login" are matched in any letter case, also inside quotes, and the second "rcon" on
// one line masks its own word.
TEST(Redactor, RemoteConsoleWordsInAnyLetterCase) {
    expectTable(Redactor(""), {
        {"rcon Login secret", "rcon *** ***"},
        {"rcon LOGIN secret status", "rcon *** *** ***"},
        {"rcon \"login\" secret", "rcon \"***\" ***"},
        {"rcon \"LogIn\" \"my secret\"", "rcon \"***\" \"***\""},
        {"RCON secret status", "RCON *** status"},
        {"Rcon login secret", "Rcon *** ***"},
        {"]RCON secret", "]RCON ***"},
        {"xRCON secret", "xRCON secret"},
        {"Bad RCON from 203.0.113.7:28960", "Bad RCON from 203.0.x.x:28960"},
        {"rcon a rcon b", "rcon *** rcon ***"},
    });
}

// A key ending in "password" in any case, followed by "=", ":", a backslash, a space or a tab, has
// its value masked; a double-quoted value keeps its quotes and the text after them, but a
// single-quoted one is masked whole.
TEST(Redactor, PasswordSettings) {
    // An empty quoted value, a comma after the key, or a key continuing in letters, as in
    // "passwordless", leaves the line unchanged, while "my_password_is:" is masked.
    expectTable(Redactor(""), {
        {"\\sv_hostname\\x\\password\\secret\\g_gametype\\dm", "\\sv_hostname\\x\\password\\***\\g_gametype\\dm"},
        {"Password=abc def", "Password=*** def"},
        {"set rcon_password hunter2", "set rcon_password ***"},
        {"\"g_password\" is:\"hunter2^7\" default:\"^7\"", "\"g_password\" is:\"***\" default:\"^7\""},
        {"\"g_password\" is: \"hunter2^7\"", "\"g_password\" is: \"***\""},
        {"password  hunter2", "password  ***"},
        {"Invalid password.", "Invalid password."},
        {"wrong password", "wrong password"},
        {"seta sv_privatePassword \"\"", "seta sv_privatePassword \"\""},
        {"my_password_is: x", "my_password_is: ***"},
        // Password-like keys are masked whatever the separator, also at the start of a line.
        {"password = hunter2", "password = ***"},
        {"password hunter2", "password ***"},
        {"rconpassword hunter2", "rconpassword ***"},
        {"rconPassword \"two words\"", "rconPassword \"***\""},
        {"seta rconpassword \"hunter2\"", "seta rconpassword \"***\""},
        {"rcon_password=hunter2", "rcon_password=***"},
        {"rcon_password: hunter2", "rcon_password: ***"},
        {"g_password\thunter2", "g_password\t***"},
        {"sv_privatePassword=\"x y\"", "sv_privatePassword=\"***\""},
        {"set RCONPASSWORD 'x'", "set RCONPASSWORD ***"},
        {"a password, b", "a password, b"},
        {"passwordless", "passwordless"},
    });
}

TEST(Redactor, PublicAddresses) {
    expectTable(Redactor(""), {
        {"192.168.1.20 10.0.0.1 172.20.1.1 169.254.3.4 127.0.0.1 0.1.2.3",
         "192.168.1.20 10.0.0.1 172.20.1.1 169.254.3.4 127.0.0.1 0.1.2.3"},
        {"172.32.1.1", "172.32.x.x"},
        {"172.15.1.1", "172.15.x.x"},
        {"198.051.100.2", "198.51.x.x"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"1.2.3", "1.2.3"},
        {"300.1.1.1", "300.1.1.1"},
        {"x1.2.3.4", "x1.2.x.x"},
        {"to 8.8.8.8:28960.", "to 8.8.x.x:28960."},
        {"1.2.3.4. end", "1.2.x.x. end"},
        {"1.2.3.", "1.2.3."},
        {"1.2.3.1000", "1.2.3.1000"},
        {"1234.5.6.7", "1234.5.6.7"},
        {"ip=203.0.113.9,next 8.8.4.4", "ip=203.0.x.x,next 8.8.x.x"},
    });
}

}  // namespace
}  // namespace tlm::log
