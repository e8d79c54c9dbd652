// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The proxy taken from the environment as curl takes it, and the request an HTTP proxy gets.
#include "submit/formrequest.h"
#include "submit/proxyenv.h"

#include <QNetworkProxy>
#include <QTest>
#include <map>

class TestProxyEnv : public QObject {
    Q_OBJECT

private slots:
    void proxyFor_data();
    void proxyFor();
    void noProxy_data();
    void noProxy();
    void proxiedRequest_data();
    void proxiedRequest();
    void socketProxy();
};

namespace {

// "kind host port (variable) user:password" of a proxy, "direct" without one, "unusable
// (variable) value as shown: why" for a value that names none that can be used.
QString Described(const std::optional<ProxySetting>& proxy)
{
    if (!proxy)
        return "direct";
    if (!proxy->problem.empty())
        return QString("unusable (%1) %2: %3")
            .arg(QString::fromStdString(proxy->variable), QString::fromStdString(proxy->url),
                 QString::fromStdString(proxy->problem));
    const char* kinds[] = {"http", "socks5", "socks5h"};
    QString text =
        QString("%1 %2").arg(kinds[int(proxy->kind)], QString::fromStdString(proxy->Named()));
    if (proxy->hasCredentials)
        text += QString(" %1:%2").arg(QString::fromStdString(proxy->user),
                                      QString::fromStdString(proxy->password));
    return text;
}

} // namespace

void TestProxyEnv::proxyFor_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");

    const QString host = "bugs.example.org";
    QTest::newRow("nothing set") << QStringList{} << false << host << "direct";
    QTest::newRow("http_proxy with port")
        << QStringList{"http_proxy=http://proxy.example:3128"} << false << host
        << "http proxy.example port 3128 (from http_proxy)";
    QTest::newRow("no scheme is http, no port is 1080")
        << QStringList{"http_proxy=proxy.example"} << false << host
        << "http proxy.example port 1080 (from http_proxy)";
    QTest::newRow("scheme in any case, path ignored")
        << QStringList{"http_proxy=HTTP://proxy.example:8080/"} << false << host
        << "http proxy.example port 8080 (from http_proxy)";
    QTest::newRow("HTTP_PROXY is not taken for plain HTTP")
        << QStringList{"HTTP_PROXY=proxy.example:3128"} << false << host << "direct";
    QTest::newRow("http_proxy is not taken for https")
        << QStringList{"http_proxy=proxy.example:3128"} << true << host << "direct";
    QTest::newRow("https_proxy for https")
        << QStringList{"https_proxy=proxy.example:3128", "HTTPS_PROXY=other.example:1"} << true
        << host << "http proxy.example port 3128 (from https_proxy)";
    QTest::newRow("HTTPS_PROXY for https")
        << QStringList{"HTTPS_PROXY=other.example:3129"} << true << host
        << "http other.example port 3129 (from HTTPS_PROXY)";
    QTest::newRow("https_proxy is not taken for plain HTTP")
        << QStringList{"https_proxy=proxy.example:3128"} << false << host << "direct";
    QTest::newRow("all_proxy when none for the scheme")
        << QStringList{"all_proxy=socks5://socks.example:1080", "ALL_PROXY=other.example"} << false
        << host << "socks5 socks.example port 1080 (from all_proxy)";
    QTest::newRow("ALL_PROXY") << QStringList{"ALL_PROXY=socks5h://socks.example:9050"} << true
                               << host << "socks5h socks.example port 9050 (from ALL_PROXY)";
    QTest::newRow("the scheme's own before all_proxy")
        << QStringList{"all_proxy=socks5://socks.example", "http_proxy=proxy.example:3128"} << false
        << host << "http proxy.example port 3128 (from http_proxy)";
    QTest::newRow("an empty variable is not set")
        << QStringList{"http_proxy=", "all_proxy=proxy.example:3128"} << false << host
        << "http proxy.example port 3128 (from all_proxy)";
    QTest::newRow("credentials, percent-decoded")
        << QStringList{"http_proxy=http://us%40er:p%3Aw@d@proxy.example:3128"} << false << host
        << "http proxy.example port 3128 (from http_proxy) us@er:p:w@d";
    QTest::newRow("user without password")
        << QStringList{"http_proxy=http://user@proxy.example:3128"} << false << host
        << "http proxy.example port 3128 (from http_proxy) user:";
    // The user name and password end at the last "@": what a password holds of "/", "?", "#"
    // or "@" is the password's, never the host, the port or a path.
    QTest::newRow("password with a slash")
        << QStringList{"http_proxy=http://bob:s3cr/et@127.0.0.1:3128"} << false << host
        << "http 127.0.0.1 port 3128 (from http_proxy) bob:s3cr/et";
    QTest::newRow("password that reads as a port and a path")
        << QStringList{"http_proxy=http://bob:12345/x@proxy.example"} << false << host
        << "http proxy.example port 1080 (from http_proxy) bob:12345/x";
    QTest::newRow("password with ? and #, a path after the host")
        << QStringList{"http_proxy=http://bob:a?b#c@proxy.example:3128/p?q#f"} << false << host
        << "http proxy.example port 3128 (from http_proxy) bob:a?b#c";
    QTest::newRow("password with a raw @")
        << QStringList{"https_proxy=bob:p@ss@proxy.example:3128"} << true << host
        << "http proxy.example port 3128 (from https_proxy) bob:p@ss";
    QTest::newRow("a :// in the password makes no scheme")
        << QStringList{"http_proxy=bob:x://y@proxy.example:3128"} << false << host
        << "http proxy.example port 3128 (from http_proxy) bob:x://y";
    QTest::newRow("socks5 password with every delimiter")
        << QStringList{"all_proxy=socks5://bob:/?#@@socks.example:1081"} << false << host
        << "socks5 socks.example port 1081 (from all_proxy) bob:/?#@";
    // What is shown of a value that cannot be used holds nothing before its last "@".
    QTest::newRow("unusable, with a slash in the password")
        << QStringList{"http_proxy=http://bob:s3cr/et@proxy.example:31x8"} << false << host
        << "unusable (http_proxy) http://proxy.example:31x8: its port is not a number from 1 to "
           "65535";
    QTest::newRow("unusable kind, with delimiters in the password")
        << QStringList{"all_proxy=socks4://bob:a/b?c#d@proxy.example"} << false << host
        << "unusable (all_proxy) socks4://proxy.example: orvicap takes http://, socks5:// and "
           "socks5h:// proxies, not socks4://";
    QTest::newRow("IPv6 proxy") << QStringList{"http_proxy=http://[::1]:3128"} << false << host
                                << "http [::1] port 3128 (from http_proxy)";
    QTest::newRow("https:// proxy is not taken")
        << QStringList{"http_proxy=https://proxy.example:3128"} << false << host
        << "unusable (http_proxy) https://proxy.example:3128: orvicap takes http://, socks5:// and "
           "socks5h:// proxies, not https://";
    QTest::newRow("socks4 is not taken")
        << QStringList{"all_proxy=socks4://proxy.example"} << false << host
        << "unusable (all_proxy) socks4://proxy.example: orvicap takes http://, socks5:// and "
           "socks5h:// proxies, not socks4://";
    QTest::newRow("port out of range")
        << QStringList{"http_proxy=proxy.example:65536"} << false << host
        << "unusable (http_proxy) http://proxy.example:65536: its port is not a number from 1 to "
           "65535";
    QTest::newRow("port of letters")
        << QStringList{"http_proxy=proxy.example:http"} << false << host
        << "unusable (http_proxy) http://proxy.example:http: its port is not a number from 1 to "
           "65535";
    QTest::newRow("no host") << QStringList{"http_proxy=http://:3128"} << false << host
                             << "unusable (http_proxy) http://:3128: it names no host";
    QTest::newRow("unclosed IPv6")
        << QStringList{"http_proxy=http://[::1:3128"} << false << host
        << "unusable (http_proxy) http://[::1:3128: its IPv6 address lacks its closing \"]\"";

    const QStringList proxied{"http_proxy=proxy.example:3128"};
    QTest::newRow("no_proxy names the host")
        << proxied + QStringList{"no_proxy=bugs.example.org"} << false << host << "direct";
    QTest::newRow("NO_PROXY names the host")
        << proxied + QStringList{"NO_PROXY=example.org"} << false << host << "direct";
    QTest::newRow("no_proxy before NO_PROXY")
        << proxied + QStringList{"no_proxy=other.example", "NO_PROXY=example.org"} << false << host
        << "http proxy.example port 3128 (from http_proxy)";
    QTest::newRow("empty no_proxy gives way to NO_PROXY")
        << proxied + QStringList{"no_proxy=", "NO_PROXY=example.org"} << false << host << "direct";
    QTest::newRow("no_proxy skips an unusable proxy")
        << QStringList{"http_proxy=socks4://x", "no_proxy=*"} << false << host << "direct";
    QTest::newRow("no_proxy for an https server")
        << QStringList{"https_proxy=proxy.example:3128", "no_proxy=.example.org"} << true << host
        << "direct";
}

void TestProxyEnv::proxyFor()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, https);
    QFETCH(QString, host);
    QFETCH(QString, expected);

    std::map<std::string, std::string> variables;
    for (const QString& entry : environment) {
        const qsizetype equals = entry.indexOf('=');
        variables[entry.left(equals).toStdString()] = entry.mid(equals + 1).toStdString();
    }
    const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
    QCOMPARE(Described(ProxyFor(https, host.toStdString(), lookup)), expected);
}

void TestProxyEnv::noProxy_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("direct");

    QTest::newRow("empty list") << "bugs.example.org"
                                << "" << false;
    QTest::newRow("* alone") << "bugs.example.org"
                             << "*" << true;
    QTest::newRow("* in a list is a name") << "bugs.example.org"
                                           << "other, *" << false;
    QTest::newRow("* with blanks is a name") << "bugs.example.org"
                                             << " * " << false;
    QTest::newRow("the host itself") << "bugs.example.org"
                                     << "bugs.example.org" << true;
    QTest::newRow("any case") << "Bugs.Example.ORG"
                              << "bugs.example.org" << true;
    QTest::newRow("domain suffix") << "bugs.example.org"
                                   << "example.org" << true;
    QTest::newRow("leading dot") << "bugs.example.org"
                                 << ".example.org" << true;
    QTest::newRow("leading dot matches the domain itself") << "example.org"
                                                           << ".example.org" << true;
    QTest::newRow("not a suffix at a dot") << "notexample.org"
                                           << "example.org" << false;
    QTest::newRow("longer than the host") << "example.org"
                                          << "www.example.org" << false;
    QTest::newRow("trailing dots ignored") << "bugs.example.org."
                                           << "example.org." << true;
    QTest::newRow("commas and blanks separate") << "bugs.example.org"
                                                << " a.example ,, b.example\texample.org" << true;
    QTest::newRow("not listed") << "bugs.example.org"
                                << "a.example, b.example" << false;
    QTest::newRow("address") << "127.0.0.1"
                             << "localhost, 127.0.0.1" << true;
    QTest::newRow("address in a network") << "10.1.2.3"
                                          << "10.0.0.0/8" << true;
    QTest::newRow("address outside the network") << "11.1.2.3"
                                                 << "10.0.0.0/8" << false;
    QTest::newRow("odd prefix length") << "192.168.129.1"
                                       << "192.168.128.0/17" << true;
    QTest::newRow("odd prefix length, outside") << "192.168.127.1"
                                                << "192.168.128.0/17" << false;
    QTest::newRow("prefix too long") << "10.1.2.3"
                                     << "10.1.2.3/33" << false;
    QTest::newRow("an address is not a name suffix") << "10.1.2.3"
                                                     << "2.3" << false;
    QTest::newRow("a name does not match an address entry") << "localhost"
                                                            << "127.0.0.1" << false;
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "::1" << true;
    QTest::newRow("IPv6 network") << "fd00::5"
                                  << "fd00::/8" << true;
    QTest::newRow("IPv6 outside the network") << "fe80::5"
                                              << "fd00::/8" << false;
    QTest::newRow("IPv6 entry in brackets") << "::1"
                                            << "[::1]" << true;
    QTest::newRow("IPv4 entry for an IPv6 host") << "::1"
                                                 << "127.0.0.1" << false;
    QTest::newRow("empty host") << ""
                                << "*" << false;
}

void TestProxyEnv::noProxy()
{
    QFETCH(QString, host);
    QFETCH(QString, list);
    QFETCH(bool, direct);
    QCOMPARE(NoProxyMatches(host.toStdString(), list.toStdString()), direct);
}

void TestProxyEnv::proxiedRequest_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QByteArray>("head");

    QTest::newRow("port 80 not written")
        << "http://bugs.example.org/insert_bug.aspx" << 80 << "proxy.example:3128"
        << QByteArray("POST http://bugs.example.org/insert_bug.aspx HTTP/1.0\r\n"
                      "Host: bugs.example.org\r\nContent-Type:");
    QTest::newRow("another port written")
        << "bugs.example.org/a/b?c=d" << 8080 << "proxy.example:3128"
        << QByteArray("POST http://bugs.example.org:8080/a/b?c=d HTTP/1.0\r\n"
                      "Host: bugs.example.org\r\nContent-Type:");
    QTest::newRow("IPv6 host in brackets")
        << "http://[::1]/insert_bug.aspx" << 8081 << "proxy.example:3128"
        << QByteArray("POST http://[::1]:8081/insert_bug.aspx HTTP/1.0\r\n"
                      "Host: [::1]\r\nContent-Type:");
    QTest::newRow("a space in the host stays encoded")
        << "http://bugs example/p" << 80 << "proxy.example:3128"
        << QByteArray("POST http://bugs%20example/p HTTP/1.0\r\nHost: bugs%20example\r\n"
                      "Content-Type:");
    QTest::newRow("credentials as Basic after Host")
        << "bugs.example.org/insert_bug.aspx" << 80 << "http://u%40x:p%3Aw@proxy.example:3128"
        << QByteArray("POST http://bugs.example.org/insert_bug.aspx HTTP/1.0\r\n"
                      "Host: bugs.example.org\r\n"
                      "Proxy-Authorization: Basic dUB4OnA6dw==\r\nContent-Type:");
    QTest::newRow("a password with delimiters goes whole")
        << "bugs.example.org/insert_bug.aspx" << 80 << "http://bob:s3cr/et?x#y@z@proxy.example:3128"
        << QByteArray("POST http://bugs.example.org/insert_bug.aspx HTTP/1.0\r\n"
                      "Host: bugs.example.org\r\n"
                      "Proxy-Authorization: Basic Ym9iOnMzY3IvZXQ/eCN5QHo=\r\nContent-Type:");
}

void TestProxyEnv::proxiedRequest()
{
    QFETCH(QString, url);
    QFETCH(int, port);
    QFETCH(QString, proxy);
    QFETCH(QByteArray, head);

    std::string strHostPart, strUrlPart;
    SplitServerUrl(url.toStdString(), strHostPart, strUrlPart);
    const std::string body = "username=tester&password=secret&foo=bar";
    const std::string msg = BuildRequestText(strUrlPart, strHostPart, body);
    const std::string out =
        ProxiedRequestText(msg, port, ParseProxyUrl(proxy.toStdString(), "http_proxy"));
    QVERIFY2(out.compare(0, size_t(head.size()), head.constData()) == 0, out.c_str());
    // Everything from the Content-Type header on is the request as it was.
    const size_t from = msg.find("Content-Type:");
    QCOMPARE(out.substr(out.find("Content-Type:")), msg.substr(from));
}

void TestProxyEnv::socketProxy()
{
    const QNetworkProxy socks =
        SocketProxy(ParseProxyUrl("socks5://me:pw@127.0.0.1:1081", "all_proxy"));
    QCOMPARE(socks.type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(socks.hostName(), QString("127.0.0.1"));
    QCOMPARE(socks.port(), quint16(1081));
    QCOMPARE(socks.user(), QString("me"));
    QCOMPARE(socks.password(), QString("pw"));
    QVERIFY(!(socks.capabilities() & QNetworkProxy::HostNameLookupCapability));

    const QNetworkProxy remote = SocketProxy(ParseProxyUrl("socks5h://[::1]", "all_proxy"));
    QCOMPARE(remote.type(), QNetworkProxy::Socks5Proxy);
    QCOMPARE(remote.hostName(), QString("::1"));
    QCOMPARE(remote.port(), quint16(1080));
    QVERIFY(remote.capabilities() & QNetworkProxy::HostNameLookupCapability);

    // An HTTP proxy on a socket of its own tunnels with CONNECT.
    const QNetworkProxy http = SocketProxy(ParseProxyUrl("proxy.example:3128", "https_proxy"));
    QCOMPARE(http.type(), QNetworkProxy::HttpProxy);
    QVERIFY(http.capabilities() & QNetworkProxy::TunnelingCapability);
}

QTEST_GUILESS_MAIN(TestProxyEnv)
#include "tst_proxyenv.moc"
