// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/reportmessage.h"
#include "wiretest.h"

#include <vector>

namespace {

// The message built the plain way: every literal appended, then each
// placeholder replaced in turn over the whole text, resuming after each
// insertion. The fast build must give exactly these bytes.
std::string NaiveReportMessage(const std::string& from, const std::string& subject,
                               const std::string& body, const std::string& jpeg)
{
    const std::vector<std::string> literals = {
        "From: $.$FROM$.$\r\n",
        "To: Quorvant\r\n",
        "Subject: $.$SUBJECT$.$\r\n",
        "MIME-Version: 1.0\r\n",
        "Content-Type: multipart/mixed;\r\n",
        "\tboundary=\"----=...my_boundary..........\"\r\n\r\n",
        "This is a multi-part message in MIME format.\r\n\r\n",
        "------=...my_boundary..........\r\n",
        "Content-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n",
        "Content-Transfer-Encoding: 7bit\r\n\r\n",
        "$.$BODY$.$\r\n",
        "------=...my_boundary..........\r\n",
        "Content-Type: image/jpeg;\r\n\tname=\"screen_capture.jpeg\"\r\n",
        "Content-Transfer-Encoding: base64\r\n",
        "Content-Disposition: attachment;\r\n\tfilename=\"screen_capture.jpeg\"\r\n\r\n",
        "$.$JPEG$.$\r\n\r\n",
        "------=...my_boundary..........--\r\n",
    };
    std::string text;
    for (const std::string& literal : literals)
        text += literal;

    const auto replace = [&text](const std::string& placeholder, const std::string& value) {
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    };
    const QByteArray base64 = QByteArray::fromStdString(jpeg).toBase64();
    replace("$.$FROM$.$", from);
    replace("$.$SUBJECT$.$", subject);
    replace("$.$BODY$.$", body);
    replace("$.$JPEG$.$", base64.toStdString());
    return text;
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
    QTest::newRow("sender holds the subject placeholder: later step fills it")
        << std::string("x$.$SUBJECT$.$y") << std::string("Crash") << std::string("c")
        << std::string("Man") << std::string("From: xCrashy\r\n") << 1;
    QTest::newRow("comment holds the JPEG placeholder: base64 twice")
        << std::string("a@b") << std::string("s") << std::string("see $.$JPEG$.$ here")
        << std::string("Man") << std::string("see TWFu here\r\n") << 1;
    QTest::newRow("comment holds the sender placeholder: earlier step, stays")
        << std::string("a@b") << std::string("s") << std::string("$.$FROM$.$") << std::string("Man")
        << std::string("\r\n$.$FROM$.$\r\n") << 1;
    QTest::newRow("subject holds its own placeholder: not rescanned")
        << std::string("a@b") << std::string("$.$SUBJECT$.$") << std::string("c")
        << std::string("Man") << std::string("Subject: $.$SUBJECT$.$\r\n") << 1;
    QTest::newRow("sender placeholder in lower case stays as typed")
        << std::string("a@b") << std::string("s") << std::string("$.$from$.$") << std::string("Man")
        << std::string("$.$from$.$") << 1;
    QTest::newRow("placeholders sharing their dollar signs")
        << std::string("a@b") << std::string("s") << std::string("$.$JPEG$.$JPEG$.$")
        << std::string("Man") << std::string("TWFuJPEG$.$") << 1;
    QTest::newRow("each text holds the JPEG placeholder")
        << std::string("$.$JPEG$.$") << std::string("$.$JPEG$.$") << std::string("$.$JPEG$.$")
        << std::string("Man") << b64Man << 4;
    QTest::newRow("accented letter stays one byte")
        << std::string("a@b") << std::string("caf\xE9") << std::string("r\xE9sum\xE9")
        << std::string("Man") << std::string("\r\nr\xE9sum\xE9\r\n") << 1;
    QTest::newRow("large capture in two places")
        << std::string("a@b") << std::string("s") << std::string("$.$JPEG$.$") << Noise(100000, 3)
        << QByteArray::fromStdString(Noise(100000, 3)).toBase64().left(64).toStdString() << 2;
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
    QCOMPARE(message, NaiveReportMessage(from, subject, body, jpeg));
    QCOMPARE(Count(message, piece), size_t(times));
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
