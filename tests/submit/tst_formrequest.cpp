// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/formrequest.h"
#include "wiretest.h"

class TestFormRequest : public QObject {
    Q_OBJECT

private slots:
    void splitServerUrl_data();
    void splitServerUrl();
    void formBody_data();
    void formBody();
    void requestText_data();
    void requestText();
};

void TestFormRequest::splitServerUrl_data()
{
    QTest::addColumn<std::string>("url");
    QTest::addColumn<std::string>("host");
    QTest::addColumn<std::string>("path");
    // The host connected to; empty: the host part as it stands.
    QTest::addColumn<std::string>("connect");

    QTest::newRow("host and page")
        << std::string("bugs.example.org/insert_bug.aspx") << std::string("bugs.example.org")
        << std::string("/insert_bug.aspx") << std::string();
    QTest::newRow("http:// in front")
        << std::string("http://bugs.example.org/insert_bug.aspx") << std::string("bugs.example.org")
        << std::string("/insert_bug.aspx") << std::string();
    QTest::newRow("HTTP:// in front")
        << std::string("HTTP://bugs.example.org/insert_bug.aspx") << std::string("bugs.example.org")
        << std::string("/insert_bug.aspx") << std::string();
    QTest::newRow("several segments split at the first slash")
        << std::string("http://host/a/b/insert.aspx") << std::string("host")
        << std::string("/a/b/insert.aspx") << std::string();
    QTest::newRow("inner http:// removed as well")
        << std::string("http://host/insert.aspx?back=http://other/x") << std::string("host")
        << std::string("/insert.aspx?back=other/x") << std::string();
    QTest::newRow("HTTP:// first, exposing an http://")
        << std::string("hHTTP://ttp://host/p") << std::string("host") << std::string("/p")
        << std::string();
    QTest::newRow("no slash: empty host, whole url as target")
        << std::string("http://bugs.example.org") << std::string()
        << std::string("bugs.example.org") << std::string();
    QTest::newRow("leading slash: empty host") << std::string("/insert_bug.aspx") << std::string()
                                               << std::string("/insert_bug.aspx") << std::string();
    QTest::newRow("port stays in the host part")
        << std::string("http://bugs.example.org:8080/insert_bug.aspx")
        << std::string("bugs.example.org:8080") << std::string("/insert_bug.aspx") << std::string();
    // Only the scheme goes from an https Url, in any case; an "http://" inside it stays.
    QTest::newRow("https: scheme dropped")
        << std::string("https://host/insert_bug.aspx?back=http://o/x") << std::string("host")
        << std::string("/insert_bug.aspx?back=http://o/x") << std::string();
    QTest::newRow("HTTPS in capitals")
        << std::string("HTTPS://host:8443/p") << std::string("host:8443") << std::string("/p")
        << std::string();
    QTest::newRow("https further in is no scheme")
        << std::string("xhttps://host/p") << std::string("xhttps:") << std::string("//host/p")
        << std::string();
    QTest::newRow("mixed case scheme stays") << std::string("Http://host/p") << std::string("Http:")
                                             << std::string("//host/p") << std::string();
    QTest::newRow("empty url") << std::string() << std::string() << std::string() << std::string();
    // The brackets stay in the host part, and so in the Host header; the connection is to the
    // address inside them.
    QTest::newRow("bracketed IPv6 loopback")
        << std::string("[::1]/insert_bug.aspx") << std::string("[::1]")
        << std::string("/insert_bug.aspx") << std::string("::1");
    QTest::newRow("bracketed IPv6 address after http://")
        << std::string("http://[2001:db8::7]/bugs/insert_bug.aspx") << std::string("[2001:db8::7]")
        << std::string("/bugs/insert_bug.aspx") << std::string("2001:db8::7");
    QTest::newRow("bracketed IPv4-mapped address")
        << std::string("[::ffff:127.0.0.1]/i") << std::string("[::ffff:127.0.0.1]")
        << std::string("/i") << std::string("::ffff:127.0.0.1");
    QTest::newRow("unbracketed IPv6 address as it stands")
        << std::string("::1/insert_bug.aspx") << std::string("::1")
        << std::string("/insert_bug.aspx") << std::string();
    // Only the Port setting gives the port, with or without brackets.
    QTest::newRow("bracketed address with a port stays whole")
        << std::string("[::1]:8080/insert_bug.aspx") << std::string("[::1]:8080")
        << std::string("/insert_bug.aspx") << std::string();
    QTest::newRow("brackets round a name stay")
        << std::string("[bugs.example.org]/i") << std::string("[bugs.example.org]")
        << std::string("/i") << std::string();
    QTest::newRow("brackets round an IPv4 address stay")
        << std::string("[127.0.0.1]/i") << std::string("[127.0.0.1]") << std::string("/i")
        << std::string();
    QTest::newRow("empty brackets stay")
        << std::string("[]/i") << std::string("[]") << std::string("/i") << std::string();
}

void TestFormRequest::splitServerUrl()
{
    QFETCH(std::string, url);
    QFETCH(std::string, host);
    QFETCH(std::string, path);
    QFETCH(std::string, connect);

    std::string strHostPart = "stale";
    std::string strUrlPart = "stale";
    SplitServerUrl(url, strHostPart, strUrlPart);
    QCOMPARE(strHostPart, host);
    QCOMPARE(strUrlPart, path);
    QCOMPARE(ConnectHost(strHostPart), connect.empty() ? host : connect);
}

void TestFormRequest::formBody_data()
{
    QTest::addColumn<QList<std::string>>("values");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("plain fields")
        << QList<std::string>{"jdoe", "secret", "jdoe@example.org", "Crash", "7", "text"}
        << std::string("username=jdoe&password=secret&from=jdoe%40example%2Eorg&short_desc=Crash"
                       "&projectid=7&message=text&foo=bar");
    QTest::newRow("all empty: field names alone")
        << QList<std::string>{"", "", "", "", "", ""}
        << std::string("username=&password=&from=&short_desc=&projectid=&message=&foo=bar");
    QTest::newRow("empty project")
        << QList<std::string>{"u", "p", "f", "d", "", "m"}
        << std::string("username=u&password=p&from=f&short_desc=d&projectid=&message=m&foo=bar");
    QTest::newRow("separators in the password cannot split a field")
        << QList<std::string>{"u", "a&b=c&foo=bar", "f", "x y", "1", "m"}
        << std::string("username=u&password=a%26b%3Dc%26foo%3Dbar&from=f&short_desc=x+y"
                       "&projectid=1&message=m&foo=bar");
    QTest::newRow("message line breaks, spaces and base64 characters")
        << QList<std::string>{"u", "p", "f", "d", "1", "To: Q\r\n\r\nTW+/Zg==\r\n"}
        << std::string("username=u&password=p&from=f&short_desc=d&projectid=1"
                       "&message=To%3A+Q%0D%0A%0D%0ATW%2B%2FZg%3D%3D%0D%0A&foo=bar");
}

void TestFormRequest::formBody()
{
    QFETCH(QList<std::string>, values);
    QFETCH(std::string, expected);
    QCOMPARE(BuildFormBody(values[0], values[1], values[2], values[3], values[4], values[5]),
             expected);
}

void TestFormRequest::requestText_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("host");
    QTest::addColumn<std::string>("content");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("plain") << std::string("/insert_bug.aspx") << std::string("bugs.example.org")
                           << std::string("username=u&foo=bar")
                           << std::string("POST /insert_bug.aspx HTTP/1.0\r\n"
                                          "Host: bugs.example.org\r\n"
                                          "Content-Type:application/x-www-form-urlencoded\r\n"
                                          "Content-Length: 18\r\n"
                                          "\r\n"
                                          "username=u&foo=bar"
                                          "\r\n\r\n");
    QTest::newRow("url without slash: empty Host")
        << std::string("bugs.example.org") << std::string() << std::string("a=b")
        << std::string("POST bugs.example.org HTTP/1.0\r\n"
                       "Host: \r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 3\r\n\r\na=b\r\n\r\n");
    QTest::newRow("bracketed IPv6 host goes with its brackets")
        << std::string("/insert_bug.aspx") << std::string("[::1]") << std::string("x")
        << std::string("POST /insert_bug.aspx HTTP/1.0\r\nHost: [::1]\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1\r\n\r\nx\r\n\r\n");
    QTest::newRow("port in the host part is kept")
        << std::string("/i") << std::string("h:8080") << std::string("x")
        << std::string("POST /i HTTP/1.0\r\nHost: h:8080\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1\r\n\r\nx\r\n\r\n");
    // Whatever the Url setting holds, the request line and Host stay one line each.
    QTest::newRow("spaces in the path go as %20")
        << std::string("/a b c") << std::string("h") << std::string("x")
        << std::string("POST /a%20b%20c HTTP/1.0\r\nHost: h\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1\r\n\r\nx\r\n\r\n");
    QTest::newRow("CR LF Url: no header of the user's text")
        << std::string("/x HTTP/1.0\r\nX-Pasted: 1\r\nY:") << std::string("127.0.0.1")
        << std::string("x")
        << std::string("POST /x%20HTTP/1.0%0D%0AX-Pasted:%201%0D%0AY: HTTP/1.0\r\n"
                       "Host: 127.0.0.1\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1\r\n\r\nx\r\n\r\n");
    QTest::newRow("CR LF, tab, NUL and DEL in the host")
        << std::string("/i") << std::string("h\r\nX: 1\t\x7f\0", 10) << std::string("x")
        << std::string("POST /i HTTP/1.0\r\nHost: h%0D%0AX:%201%09%7F%00\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1\r\n\r\nx\r\n\r\n");
    QTest::newRow("percent signs and query stay as they are")
        << std::string("/i.aspx?a=%41&b=c") << std::string("h") << std::string("x")
        << std::string("POST /i.aspx?a=%41&b=c HTTP/1.0\r\nHost: h\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1\r\n\r\nx\r\n\r\n");
    const std::string big(1000000, 'z');
    QTest::newRow("seven-digit length counts the body alone")
        << std::string("/i") << std::string("h") << big
        << std::string("POST /i HTTP/1.0\r\nHost: h\r\n"
                       "Content-Type:application/x-www-form-urlencoded\r\n"
                       "Content-Length: 1000000\r\n\r\n") +
               big + "\r\n\r\n";
}

void TestFormRequest::requestText()
{
    QFETCH(std::string, path);
    QFETCH(std::string, host);
    QFETCH(std::string, content);
    QFETCH(std::string, expected);
    QCOMPARE(BuildRequestText(path, host, content), expected);
}

QTEST_GUILESS_MAIN(TestFormRequest)
#include "tst_formrequest.moc"
