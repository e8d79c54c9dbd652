// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/reportmessage.h"
#include "wiretest.h"

#include <vector>

namespace {

// The message as the server has always had it from plain ASCII texts: the literals with
// the texts in their places, nothing else.
std::string PlainReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const std::string& jpeg)
{
    const std::string boundary = "------=...my_boundary..........";
    return "From: " + from + "\r\n" + "To: Quorvant\r\n" + "Subject: " + subject + "\r\n" +
           "MIME-Version: 1.0\r\n" + "Content-Type: multipart/mixed;\r\n" +
           "\tboundary=\"----=...my_boundary..........\"\r\n\r\n" +
           "This is a multi-part message in MIME format.\r\n\r\n" + boundary + "\r\n" +
           "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n" +
           "Content-Transfer-Encoding: 7bit\r\n\r\n" + body + "\r\n" + boundary + "\r\n" +
           "Content-Type: image/jpeg;\r\n\tname=\"screen_capture.jpeg\"\r\n" +
           "Content-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment;\r\n\tfilename=\"screen_capture.jpeg\"\r\n\r\n" +
           QByteArray::fromStdString(jpeg).toBase64().toStdString() + "\r\n\r\n" + boundary +
           "--\r\n";
}

std::string Build(const std::string& from, const std::string& subject, const std::string& body,
                  const std::string& jpeg)
{
    return BuildReportMessage(from, subject, body, Data(jpeg), uint32_t(jpeg.size()));
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

class TestReportMessage : public QObject {
    Q_OBJECT

private slots:
    void wholeMessage();
    void placeholders_data();
    void placeholders();
    void headerLines_data();
    void headerLines();
    void charset_data();
    void charset();
    void longSubjectIsFolded_data();
    void longSubjectIsFolded();
    void boundary_data();
    void boundary();
    void base64LineLength_data();
    void base64LineLength();
};

void TestReportMessage::wholeMessage()
{
    const std::string expected = "From: tester@example.org\r\n"
                                 "To: Quorvant\r\n"
                                 "Subject: Crash on save\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed;\r\n"
                                 "\tboundary=\"----=...my_boundary..........\"\r\n"
                                 "\r\n"
                                 "This is a multi-part message in MIME format.\r\n"
                                 "\r\n"
                                 "------=...my_boundary..........\r\n"
                                 "Content-Type: text/plain;\r\n"
                                 "\tcharset=\"iso-8859-1\"\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n"
                                 "\r\n"
                                 "Line one\r\nLine two\r\n"
                                 "------=...my_boundary..........\r\n"
                                 "Content-Type: image/jpeg;\r\n"
                                 "\tname=\"screen_capture.jpeg\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment;\r\n"
                                 "\tfilename=\"screen_capture.jpeg\"\r\n"
                                 "\r\n"
                                 "/9j/4A==\r\n"
                                 "\r\n"
                                 "------=...my_boundary..........--\r\n";
    QCOMPARE(Build("tester@example.org", "Crash on save", "Line one\r\nLine two",
                   Bytes({0xFF, 0xD8, 0xFF, 0xE0})),
             expected);
}

void TestReportMessage::placeholders_data()
{
    QTest::addColumn<std::string>("from");
    QTest::addColumn<std::string>("subject");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<std::string>("jpeg");
    // A piece the message must hold, and how often.
    QTest::addColumn<std::string>("piece");
    QTest::addColumn<int>("times");

    const std::string b64Man = "TWFu";
    QTest::newRow("all empty: placeholders vanish")
        << std::string() << std::string() << std::string() << std::string() << std::string("$.$")
        << 0;
    QTest::newRow("empty comment: the text part is one CR LF")
        << std::string("a@b") << std::string("s") << std::string() << std::string("Man")
        << std::string("7bit\r\n\r\n\r\n------=") << 1;
    QTest::newRow("empty short description: bare Subject header")
        << std::string("a@b") << std::string() << std::string("c") << std::string("Man")
        << std::string("\r\nSubject: \r\nMIME-Version") << 1;
    QTest::newRow("empty capture file: two CR LF before the closing line")
        << std::string("a@b") << std::string("s") << std::string("c") << std::string()
        << std::string("\"screen_capture.jpeg\"\r\n\r\n\r\n\r\n------=...my_boundary..........--")
        << 1;
    // Texts are never searched for placeholders: each arrives as typed.
    QTest::newRow("short description p $.$BODY$.$ stays as typed")
        << std::string("a@b") << std::string("p $.$BODY$.$") << std::string("the comment")
        << std::string("Man") << std::string("Subject: p $.$BODY$.$\r\n") << 1;
    QTest::newRow("sender holds the subject placeholder: stays")
        << std::string("x$.$SUBJECT$.$y") << std::string("Crash") << std::string("c")
        << std::string("Man") << std::string("From: x$.$SUBJECT$.$y\r\n") << 1;
    QTest::newRow("comment holds the JPEG placeholder: one picture")
        << std::string("a@b") << std::string("s") << std::string("see $.$JPEG$.$ here")
        << std::string("Man") << std::string("\r\nsee $.$JPEG$.$ here\r\n") << 1;
    QTest::newRow("JPEG placeholder in the From and Subject: no picture in the headers")
        << std::string("$.$JPEG$.$") << std::string("$.$JPEG$.$") << std::string("c")
        << std::string("Man") << b64Man << 1;
    QTest::newRow("comment holds the sender placeholder: stays")
        << std::string("a@b") << std::string("s") << std::string("$.$FROM$.$") << std::string("Man")
        << std::string("\r\n$.$FROM$.$\r\n") << 1;
    QTest::newRow("subject holds its own placeholder")
        << std::string("a@b") << std::string("$.$SUBJECT$.$") << std::string("c")
        << std::string("Man") << std::string("Subject: $.$SUBJECT$.$\r\n") << 1;
    QTest::newRow("placeholders sharing their dollar signs")
        << std::string("a@b") << std::string("s") << std::string("$.$JPEG$.$JPEG$.$")
        << std::string("Man") << std::string("\r\n$.$JPEG$.$JPEG$.$\r\n") << 1;
    QTest::newRow("the template's own slot names")
        << std::string("$.$BOUNDARY$.$") << std::string("$.$CHARSET$.$")
        << std::string("$.$ENCODING$.$") << std::string("Man") << std::string("$.$") << 6;
    QTest::newRow("large capture, once")
        << std::string("a@b") << std::string("s") << std::string("$.$JPEG$.$") << Noise(100000, 3)
        << QByteArray::fromStdString(Noise(100000, 3)).toBase64().left(64).toStdString() << 1;
}

void TestReportMessage::placeholders()
{
    QFETCH(std::string, from);
    QFETCH(std::string, subject);
    QFETCH(std::string, body);
    QFETCH(std::string, jpeg);
    QFETCH(std::string, piece);
    QFETCH(int, times);

    const std::string message = Build(from, subject, body, jpeg);
    QCOMPARE(message, PlainReportMessage(from, subject, body, jpeg));
    QCOMPARE(Count(message, piece), size_t(times));
}

// The header block ends where it always does: one line per field, whatever the texts hold.
void TestReportMessage::headerLines_data()
{
    QTest::addColumn<std::string>("from");
    QTest::addColumn<std::string>("subject");
    QTest::addColumn<std::string>("fromLine");
    QTest::addColumn<std::string>("subjectLine");

    QTest::newRow("pasted Bcc in the short description")
        << std::string("a@b") << std::string("subj\r\nBcc: x@example.org") << std::string("a@b")
        << std::string("subj  Bcc: x@example.org");
    QTest::newRow("CR LF Email") << std::string("me@x.example\r\nBcc: x@example.org")
                                 << std::string("s")
                                 << std::string("me@x.example  Bcc: x@example.org")
                                 << std::string("s");
    QTest::newRow("lone LF and lone CR")
        << std::string("a\nb") << std::string("c\rd") << std::string("a b") << std::string("c d");
    QTest::newRow("an empty line that would end the headers")
        << std::string("a@b") << std::string("x\r\n\r\nbody") << std::string("a@b")
        << std::string("x    body");
}

void TestReportMessage::headerLines()
{
    QFETCH(std::string, from);
    QFETCH(std::string, subject);
    QFETCH(std::string, fromLine);
    QFETCH(std::string, subjectLine);
    const std::string message = Build(from, subject, "c", "Man");
    QCOMPARE(message, PlainReportMessage(fromLine, subjectLine, "c", "Man"));
}

void TestReportMessage::charset_data()
{
    QTest::addColumn<std::string>("text"); // short description and comment alike
    QTest::addColumn<std::string>("subjectLine");
    QTest::addColumn<std::string>("charset");
    QTest::addColumn<std::string>("encoding");
    QTest::addColumn<std::string>("bodyBytes");

    QTest::newRow("ASCII as it always was")
        << std::string("Crash on save") << std::string("Crash on save") << std::string("iso-8859-1")
        << std::string("7bit") << std::string("Crash on save");
    QTest::newRow("\xc3\xa9 typed: one ISO-8859-1 byte")
        << std::string("caf\xc3\xa9") << std::string("=?ISO-8859-1?B?Y2Fm6Q==?=")
        << std::string("iso-8859-1") << std::string("8bit") << std::string("caf\xe9");
    QTest::newRow("a Latin-1 byte that is no UTF-8 stays that byte")
        << std::string("caf\xe9") << std::string("=?ISO-8859-1?B?Y2Fm6Q==?=")
        << std::string("iso-8859-1") << std::string("8bit") << std::string("caf\xe9");
    QTest::newRow("euro sign: beyond ISO-8859-1")
        << std::string("5 \xe2\x82\xac") << std::string("=?UTF-8?B?NSDigqw=?=")
        << std::string("utf-8") << std::string("8bit") << std::string("5 \xe2\x82\xac");
    QTest::newRow("Hebrew with emoji")
        << std::string("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80")
        << std::string("=?UTF-8?B?16nXnNeV150g8J+YgA==?=") << std::string("utf-8")
        << std::string("8bit") << std::string("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80");
}

void TestReportMessage::charset()
{
    QFETCH(std::string, text);
    QFETCH(std::string, subjectLine);
    QFETCH(std::string, charset);
    QFETCH(std::string, encoding);
    QFETCH(std::string, bodyBytes);
    const std::string message = Build("a@b", text, text, "Man");
    QCOMPARE(Count(message, "\r\nSubject: " + subjectLine + "\r\nMIME-Version"), size_t(1));
    QCOMPARE(Count(message, "\tcharset=\"" + charset + "\"\r\nContent-Transfer-Encoding: " +
                                encoding + "\r\n\r\n" + bodyBytes + "\r\n------="),
             size_t(1));
}

// A long subject goes as several encoded words on folded lines, each word whole characters.
void TestReportMessage::longSubjectIsFolded_data()
{
    QTest::addColumn<std::string>("character");
    QTest::addColumn<std::string>("prefix");
    QTest::addColumn<std::string>("inWord"); // the character as the word holds it
    QTest::newRow("50 emoji, UTF-8") << std::string("\xf0\x9f\x98\x80") << std::string("=?UTF-8?B?")
                                     << std::string("\xf0\x9f\x98\x80");
    QTest::newRow("80 e-acute, ISO-8859-1")
        << std::string("\xc3\xa9") << std::string("=?ISO-8859-1?B?") << std::string("\xe9");
}

void TestReportMessage::longSubjectIsFolded()
{
    QFETCH(std::string, character);
    QFETCH(std::string, prefix);
    QFETCH(std::string, inWord);
    const int count = character.size() == 4 ? 50 : 80;
    std::string subject;
    std::string expected;
    for (int i = 0; i < count; ++i) {
        subject += character;
        expected += inWord;
    }
    const std::string message = Build("a@b", subject, "c", "Man");
    const size_t start = message.find("\r\nSubject: ") + 2;
    const std::string field = message.substr(start, message.find("\r\nMIME-Version") - start);
    const QList<QByteArray> lines = QByteArray::fromStdString(field).split('\n');
    QVERIFY(lines.size() > 1);
    std::string decoded;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith("Subject: "))
            line = line.mid(9);
        QVERIFY(line.startsWith(QByteArray::fromStdString(prefix)) && line.endsWith("?="));
        QVERIFY2(line.size() <= 75, line.constData());
        const QByteArray bytes = QByteArray::fromBase64(
            line.mid(qsizetype(prefix.size()), line.size() - qsizetype(prefix.size()) - 2));
        QCOMPARE(bytes.size() % qsizetype(inWord.size()), 0); // whole characters in every word
        decoded += bytes.toStdString();
    }
    QCOMPARE(decoded, expected);
}

void TestReportMessage::boundary_data()
{
    QTest::addColumn<std::string>("subject");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<std::string>("boundary");

    const std::string base = "----=...my_boundary..........";
    QTest::newRow("texts without it: the usual boundary")
        << std::string("s") << std::string("-- ----= my_boundary") << base;
    QTest::newRow("comment holds the delimiter line")
        << std::string("s")
        << "x\r\n--" + base + "\r\nContent-Type: text/html\r\n\r\n<b>extra</b>\r\n--" + base + "--"
        << base + "1";
    QTest::newRow("comment holds the first longer one too")
        << std::string("s") << "--" + base + " --" + base + "1" << base + "2";
    QTest::newRow("short description holds it") << base << std::string("c") << base + "1";
}

void TestReportMessage::boundary()
{
    QFETCH(std::string, subject);
    QFETCH(std::string, body);
    QFETCH(std::string, boundary);
    const std::string message = Build("a@b", subject, body, "Man");
    QCOMPARE(Count(message, "\tboundary=\"" + boundary + "\"\r\n"), size_t(1));
    QCOMPARE(Count(message, "\r\n--" + boundary + "\r\n"), size_t(2));
    QVERIFY(message.ends_with("\r\n--" + boundary + "--\r\n"));
    QCOMPARE(Count(body, boundary), size_t(0));
    QCOMPARE(Count(message, "\r\n" + body + "\r\n--" + boundary + "\r\n"), size_t(1));
}

void TestReportMessage::base64LineLength_data()
{
    QTest::addColumn<int>("length");
    for (int n : {0, 1, 2, 3, 4, 1000, 1001, 1002})
        QTest::addRow("%d bytes", n) << n;
}

void TestReportMessage::base64LineLength()
{
    QFETCH(int, length);
    const std::string message = Build("a@b", "s", "c", Noise(size_t(length), 11));
    const std::string head = "filename=\"screen_capture.jpeg\"\r\n\r\n";
    const size_t start = message.find(head) + head.size();
    const size_t end = message.find("\r\n", start);
    QCOMPARE(end - start, size_t((length + 2) / 3 * 4));
}

QTEST_GUILESS_MAIN(TestReportMessage)
#include "tst_reportmessage.moc"
