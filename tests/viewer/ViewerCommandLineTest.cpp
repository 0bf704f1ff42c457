/*
 * Checks the text of the viewer's command line and how such a text is taken apart again. Build is
 * compared with literal lines, one changed setting at a time, which fixes the order of the options
 * and when each is left out. Split is compared with hand-made lines for the quoting rules. The
 * last test joins the two: what Build writes for an awkward value, Split has to give back as one
 * argument.
 */
#include "ViewerCommandLine.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// A direct session as a fresh settings file gives it: the settings manager's defaults for the
// encoder and the cursor, everything else empty or off.
SessionRecord DirectSession() {
    SessionRecord record;
    record.host = u"host1"_qs;
    record.encoder = u"video"_qs;
    record.cursorType = 2;
    return record;
}

// The part before the optional settings, for a session named Lab with the record of DirectSession.
// The empty password leaves two blanks in a row. Rows that change the host or the password cannot
// use it and spell out the whole line.
const QString Fixed =
    u"vncviewer.exe host1 -password  -nostatus -directx -noborder -notoolbar -classname vnc_Lab"_qs;

// One case: change edits a fresh DirectSession record, and expected is the whole line, so options
// that should not appear are checked as well.
struct BuildRow {
    const char* why;
    std::function<void(SessionRecord&)> change;
    QString expected;
};

TEST(ViewerCommandLine, BuildsEachOptionInItsPlace) {
    // Most rows change one field, so a failing row points at one option. The option that depends
    // on two fields, -dsmplugin, has rows for the switch alone, the name alone and both: the
    // switch decides whether it appears, the name only what follows it.
    const BuildRow rows[] = {
        {"the example: two blanks around the empty password, default encoding last",
         [](SessionRecord&) {}, Fixed + u" -encoding video"_qs},
        {"a password is inserted as stored", [](SessionRecord& r) { r.password = u"s3cr3t"_qs; },
         u"vncviewer.exe host1 -password s3cr3t -nostatus -directx -noborder -notoolbar "
         "-classname vnc_Lab -encoding video"_qs},
        {"view-only comes before the cursor and encoding options",
         [](SessionRecord& r) { r.viewOnly = true; }, Fixed + u" -viewOnly -encoding video"_qs},
        {"cursor type 1", [](SessionRecord& r) { r.cursorType = 1; },
         Fixed + u" -nocursorshape -encoding video"_qs},
        {"cursor type 3", [](SessionRecord& r) { r.cursorType = 3; },
         Fixed + u" -noremotecursor -encoding video"_qs},
        {"cursor type 0 adds nothing", [](SessionRecord& r) { r.cursorType = 0; },
         Fixed + u" -encoding video"_qs},
        {"cursor type 7 adds nothing", [](SessionRecord& r) { r.cursorType = 7; },
         Fixed + u" -encoding video"_qs},
        {"an empty encoder leaves the encoding option out",
         [](SessionRecord& r) { r.encoder.clear(); }, Fixed},
        {"another encoder", [](SessionRecord& r) { r.encoder = u"tight"_qs; },
         Fixed + u" -encoding tight"_qs},
        {"the user follows the encoding", [](SessionRecord& r) { r.user = u"alice"_qs; },
         Fixed + u" -encoding video -user alice"_qs},
        {"the user without an encoding",
         [](SessionRecord& r) {
             r.user = u"alice"_qs;
             r.encoder.clear();
         },
         Fixed + u" -user alice"_qs},
        {"clipboard switch", [](SessionRecord& r) { r.disableClipboard = true; },
         Fixed + u" -encoding video -disableclipboard"_qs},
        {"a notification is always between double quotes",
         [](SessionRecord& r) { r.notification = u"Hello world"_qs; },
         Fixed + u" -encoding video -InfoMsg \"Hello world\""_qs},
        {"also a notification of one word", [](SessionRecord& r) { r.notification = u"Hi"_qs; },
         Fixed + u" -encoding video -InfoMsg \"Hi\""_qs},
        {"quotes inside the notification are escaped",
         [](SessionRecord& r) { r.notification = u"Say \"hi\""_qs; },
         Fixed + uR"( -encoding video -InfoMsg "Say \"hi\"")"_qs},
        {"the plug-in option stays when its name is empty, ending the line in a blank",
         [](SessionRecord& r) { r.useEncryption = true; },
         Fixed + u" -encoding video -dsmplugin "_qs},
        {"a plug-in name",
         [](SessionRecord& r) {
             r.useEncryption = true;
             r.encryptionPlugin = u"SecureVNCPlugin.dsm"_qs;
         },
         Fixed + u" -encoding video -dsmplugin SecureVNCPlugin.dsm"_qs},
        {"a plug-in name without the switch is not given",
         [](SessionRecord& r) { r.encryptionPlugin = u"SecureVNCPlugin.dsm"_qs; },
         Fixed + u" -encoding video"_qs},
        {"keyboard switch", [](SessionRecord& r) { r.alternativeKeybaord = true; },
         Fixed + u" -encoding video -JapKeyboard"_qs},
        {"every option at once, in the fixed order",
         [](SessionRecord& r) {
             // Host, password and encoder keep their defaults, and the repeater form has its own
             // row because it replaces the host instead of adding an option.
             r.viewOnly = true;
             r.cursorType = 1;
             r.user = u"alice"_qs;
             r.disableClipboard = true;
             r.notification = u"Hi"_qs;
             r.useEncryption = true;
             r.encryptionPlugin = u"p.dsm"_qs;
             r.alternativeKeybaord = true;
         },
         Fixed + u" -viewOnly -nocursorshape -encoding video -user alice -disableclipboard "
                 "-InfoMsg \"Hi\" -dsmplugin p.dsm -JapKeyboard"_qs},
        {"the repeater form names no host, and a blank follows -proxy",
         [](SessionRecord& r) {
             // The host from DirectSession stays set, so the row also shows that it is left out of
             // the line once the repeater is used.
             r.useRepeater = true;
             r.repeater = u"rep.example:5901"_qs;
             r.idNumber = u"ID:1234"_qs;
         },
         u"vncviewer.exe -proxy rep.example:5901 ID:1234 -password  -nostatus -directx "
         "-noborder -notoolbar -classname vnc_Lab -encoding video"_qs},
        {"a host with a port and backslashes without blanks stay as they are",
         [](SessionRecord& r) {
             // Quotes are added only where a blank, a tab or a quote makes them necessary. The
             // password ends in a backslash and still stays bare, because no closing quote follows
             // that it could escape.
             r.host = u"10.0.0.7:5901"_qs;
             r.password = uR"(a\b\)"_qs;
         },
         uR"(vncviewer.exe 10.0.0.7:5901 -password a\b\ -nostatus -directx -noborder )"
         uR"(-notoolbar -classname vnc_Lab -encoding video)"_qs},
        {"a password with a blank is quoted",
         [](SessionRecord& r) { r.password = u"two words"_qs; },
         u"vncviewer.exe host1 -password \"two words\" -nostatus -directx -noborder -notoolbar "
         "-classname vnc_Lab -encoding video"_qs},
        {"a tab needs quotes as well, and a trailing backslash is then doubled",
         [](SessionRecord& r) { r.user = u"a\tb\\"_qs; },
         Fixed + u" -encoding video -user \"a\tb\\\\\""_qs},
    };
    for (const BuildRow& row : rows) {
        // Each row gets its own record, so a change does not carry over into the next row.
        SessionRecord record = DirectSession();
        row.change(record);
        EXPECT_EQ(ViewerCommandLine::Build(u"Lab"_qs, record), row.expected) << row.why;
    }
}

// The quotes go around vnc_ and the name together, so the prefix and the name arrive as one
// argument.
TEST(ViewerCommandLine, QuotesTheWholeClassOfANameWithABlank) {
    EXPECT_EQ(ViewerCommandLine::Build(u"Office PC"_qs, DirectSession()),
              u"vncviewer.exe host1 -password  -nostatus -directx -noborder -notoolbar "
              "-classname \"vnc_Office PC\" -encoding video"_qs);
}

// One line as typed and the arguments it has to give. Raw strings keep the backslashes countable.
struct SplitRow {
    QString line;
    QStringList expected;
};

TEST(ViewerCommandLine, SplitsByTheWindowsConvention) {
    // Backslashes count in pairs when a quote follows. Three and a quote give one backslash and a
    // literal quote, so a\\\"b becomes a\"b. Four and a quote give two backslashes, and the quote
    // then opens a stretch in which blanks do not separate. Without a quote after them they are
    // all kept, as in a\\b.
    const SplitRow rows[] = {
        {uR"("abc" d e)"_qs, {u"abc"_qs, u"d"_qs, u"e"_qs}},
        // Backslashes are literal unless a quote follows.
        {uR"(a\\b d"e f"g h)"_qs, {uR"(a\\b)"_qs, u"de fg"_qs, u"h"_qs}},
        // An odd backslash makes the quote literal.
        {uR"(a\\\"b c d)"_qs, {uR"(a\"b)"_qs, u"c"_qs, u"d"_qs}},
        // An even run halves and the quote opens a quoted stretch.
        {uR"(a\\\\"b c" d e)"_qs, {uR"(a\\b c)"_qs, u"d"_qs, u"e"_qs}},
        // Two quotes inside a quoted stretch give one and the stretch goes on.
        {uR"(a"b"" c d)"_qs, {uR"(ab" c d)"_qs}},
        // An empty pair of quotes is an empty argument.
        {uR"(a "" b)"_qs, {u"a"_qs, QString(), u"b"_qs}},
        // Runs of blanks and tabs, leading and trailing, separate and vanish.
        {u" \t a \t\t b\t "_qs, {u"a"_qs, u"b"_qs}},
        // Trailing backslashes outside quotes stay.
        {uR"(a\\ b\)"_qs, {uR"(a\\)"_qs, uR"(b\)"_qs}},
        // A quote left open runs to the end of the line.
        {uR"("a b)"_qs, {u"a b"_qs}},
        {QString(), {}},
        {u"   "_qs, {}},
    };
    for (const SplitRow& row : rows)
        EXPECT_EQ(ViewerCommandLine::Split(row.line), row.expected) << row.line.toStdString();
}

// An empty value is not among these: Build writes an empty password as nothing between two blanks,
// and Split lets runs of blanks vanish, so it would not come back as an argument.
TEST(ViewerCommandLine, EachValueComesBackAsOneArgument) {
    // Chosen for the places where quoting can go wrong: quotes, backslashes before a quote, blanks
    // and tabs. The value that ends in a blank and a backslash needs quotes, so its last backslash
    // has to be doubled or it would escape the closing quote.
    const QString values[] = {
        u"Office PC"_qs,
        u"plain"_qs,
        uR"(say "hi" now)"_qs,
        uR"(")"_qs,
        uR"(\")"_qs,
        uR"(back\slash)"_qs,
        uR"(trailing\)"_qs,
        uR"(trailing blank\ )"_qs,
        uR"(two\\ trailing\\)"_qs,
        uR"(a\\"b)"_qs,
        u"tab\there"_qs,
        u" leading and trailing "_qs,
    };
    for (const QString& value : values) {
        // The same value goes into each free text at once, so an error in one place also shifts
        // the arguments after it.
        SessionRecord record = DirectSession();
        record.host = value;
        record.password = value;
        record.user = value;
        record.notification = value;
        // The arguments in their fixed order. The class is the one place where the value is joined
        // to a prefix before it is quoted.
        const QStringList direct{u"vncviewer.exe"_qs, value,
                                 u"-password"_qs,     value,
                                 u"-nostatus"_qs,     u"-directx"_qs,
                                 u"-noborder"_qs,     u"-notoolbar"_qs,
                                 u"-classname"_qs,    u"vnc_"_qs + value,
                                 u"-encoding"_qs,     u"video"_qs,
                                 u"-user"_qs,         value,
                                 u"-InfoMsg"_qs,      value};
        EXPECT_EQ(ViewerCommandLine::Split(ViewerCommandLine::Build(value, record)), direct)
            << value.toStdString();

        record.useRepeater = true;
        record.repeater = value;
        record.idNumber = value;
        // Derived from the direct form: the host at position 1 becomes -proxy, then the repeater
        // and the id go in at 2 and 3, in front of -password. All three values are equal here, so
        // the order of repeater and id is left to the literal row in BuildsEachOptionInItsPlace.
        QStringList repeater = direct;
        repeater.replace(1, u"-proxy"_qs);
        repeater.insert(2, value);
        repeater.insert(3, value);
        EXPECT_EQ(ViewerCommandLine::Split(ViewerCommandLine::Build(value, record)), repeater)
            << value.toStdString();
    }
}

} // namespace
