// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/timeoutsocket.h"

#include "submit/formrequest.h"
#include "submit/proxyenv.h"
#include "submit/sendlog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSend, "orvicap.send", QtWarningMsg)

CTimeoutSocket::CTimeoutSocket(QObject* parent) : QTcpSocket(parent)
{
    // The host and port of the Settings are the ones reached; a proxy from the
    // environment would send the report somewhere else.
    setProxy(QNetworkProxy::NoProxy);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_bExpired = true; });
}

CTimeoutSocket::~CTimeoutSocket()
{
    KillTimeOut();
    abort();
}

int CTimeoutSocket::SetTimeOut(unsigned int nTimeOut)
{
    m_bExpired = false;
    m_timer.setInterval(std::chrono::milliseconds(nTimeOut));
    m_timer.start();
    m_nTimerID = m_timer.timerId();
    return m_nTimerID;
}

bool CTimeoutSocket::KillTimeOut()
{
    const bool bWasRunning = m_timer.isActive();
    m_timer.stop();
    return bWasRunning;
}

CTimeoutSocket::WaitResult CTimeoutSocket::Wait(const std::function<std::optional<bool>()>& check,
                                                QSocketNotifier* notifier)
{
    m_bTimedOut = false;
    if (const auto decided = check()) {
        return *decided ? WaitResult::Done : WaitResult::Failed;
    }
    if (m_bExpired) {
        m_bTimedOut = true;
        return WaitResult::Cancelled;
    }

    QEventLoop loop;
    const auto evaluate = [&] {
        if (const auto decided = check()) {
            loop.exit(static_cast<int>(*decided ? WaitResult::Done : WaitResult::Failed));
        }
    };
    connect(this, &QAbstractSocket::stateChanged, &loop, evaluate);
    connect(this, &QAbstractSocket::errorOccurred, &loop, evaluate);
    connect(this, &QIODevice::readyRead, &loop, evaluate);
    connect(this, &QIODevice::bytesWritten, &loop, evaluate);
    if (notifier) {
        connect(notifier, &QSocketNotifier::activated, &loop, evaluate);
    }
    connect(&m_timer, &QTimer::timeout, &loop,
            [&] { loop.exit(static_cast<int>(WaitResult::Cancelled)); });

    // Paint and socket events go on; mouse and keys wait until the call returns,
    // so no second send can start meanwhile.
    const auto result = static_cast<WaitResult>(loop.exec(QEventLoop::ExcludeUserInputEvents));
    m_bTimedOut = result == WaitResult::Cancelled;
    return result;
}

bool CTimeoutSocket::Connect(const std::string& strHost, int nPort)
{
    // A port outside 1-65535 would be cut to 16 bits and reach a port nobody named.
    if (nPort < 1 || nPort > 65535) {
        return false;
    }
    connectToHost(QString::fromLocal8Bit(strHost), static_cast<quint16>(nPort));
    const auto result = Wait([this]() -> std::optional<bool> {
        switch (state()) {
        case ConnectedState:
            return true;
        case UnconnectedState:
            return false;
        default:
            return std::nullopt;
        }
    });
    if (result != WaitResult::Done) {
        abort();
        return false;
    }
    return true;
}

bool CTimeoutSocket::Send(const char* data, qint64 count)
{
    // After the clock no call starts.
    if (m_bExpired) {
        m_bTimedOut = true;
        return false;
    }
    if (state() != ConnectedState) {
        return false;
    }
    if (proxy().type() != QNetworkProxy::NoProxy) {
        // Through a proxy the socket's descriptor belongs to Qt's proxy engine: the bytes go
        // through the socket itself, written once and waited for until they have gone out.
        bool written = false;
        return Wait([&]() -> std::optional<bool> {
                   if (state() != ConnectedState)
                       return false;
                   // A server that answers before it has the whole request has refused it.
                   if (bytesAvailable() > 0) {
                       qCInfo(lcSend) << "the server answered while the request went out";
                       return false;
                   }
                   if (!written) {
                       written = true;
                       if (write(data, count) != count)
                           return false;
                   }
                   if (bytesToWrite() == 0)
                       return true;
                   return std::nullopt;
               }) == WaitResult::Done;
    }
    // Every byte goes straight to the system, never through QTcpSocket's own buffer: a write
    // that fails there closes the socket, and with it goes what the server has answered.
    // A failed send leaves the socket as it is, so the receive still reads what came.
    // The writes go through a descriptor of their own for the same socket, so that waiting for
    // room does not take the place of Qt's notifier on its descriptor, and a descriptor that
    // Qt closes meanwhile is never written to.
    struct OwnDescriptor {
        const int fd;
        ~OwnDescriptor()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } own{::fcntl(static_cast<int>(socketDescriptor()), F_DUPFD_CLOEXEC, 0)};
    if (own.fd < 0) {
        qCInfo(lcSend) << "no descriptor to send with:" << std::strerror(errno);
        return false;
    }
    QSocketNotifier writable(own.fd, QSocketNotifier::Write);
    qint64 sent = 0;
    const auto step = [&]() -> std::optional<bool> {
        if (state() != ConnectedState) {
            writable.setEnabled(false);
            return false;
        }
        while (sent < count) {
            // A server that answers before it has the whole request has refused it: what it
            // sent is the reply, and the rest of the request would go nowhere.
            char peek;
            if (bytesAvailable() > 0 || ::recv(own.fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                qCInfo(lcSend) << "the server answered after" << sent << "bytes";
                return false;
            }
            const ssize_t n = ::send(own.fd, data + sent, static_cast<size_t>(count - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return std::nullopt;
            } else {
                qCInfo(lcSend) << "send failed after" << sent << "bytes:" << std::strerror(errno);
                return false;
            }
        }
        return true;
    };
    return Wait(step, &writable) == WaitResult::Done;
}

qint64 CTimeoutSocket::Receive(char* buf, qint64 nCount)
{
    const auto result = Wait([this]() -> std::optional<bool> {
        if (bytesAvailable() > 0) {
            return true;
        }
        if (state() != ConnectedState) {
            return false;
        }
        return std::nullopt;
    });
    if (result == WaitResult::Done) {
        return read(buf, nCount);
    }
    if (result == WaitResult::Failed && error() == RemoteHostClosedError) {
        return 0;
    }
    return -1;
}

int PortFromText(const std::string& strPort)
{
    const long nValue = std::strtol(strPort.c_str(), nullptr, 10);
    if (nValue > INT_MAX) {
        return INT_MAX;
    }
    if (nValue < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(nValue);
}

namespace {

// The status line of a reply, as printable text of one line.
std::string StatusLine(const std::string& reply)
{
    std::string line = reply.substr(0, std::min(reply.find_first_of("\r\n"), size_t(100)));
    for (char& c : line)
        if (uint8_t(c) < ' ' || uint8_t(c) > '~')
            c = '?';
    return line;
}

bool IsProxyAuthReply(const std::string& reply)
{
    return reply.size() >= 12 && reply.compare(0, 7, "HTTP/1.") == 0 &&
           reply.compare(8, 4, " 407") == 0 &&
           (reply.size() == 12 || reply[12] == ' ' || reply[12] == '\r' || reply[12] == '\n');
}

// Why a connection through a proxy that the socket speaks to (SOCKS5) failed.
ExchangeOutcome::Result ProxyFailure(const CTimeoutSocket& sock)
{
    switch (sock.error()) {
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return ExchangeOutcome::ProxyAuth;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return ExchangeOutcome::ProxyConnectFailed;
    default:
        return sock.TimedOut() ? ExchangeOutcome::ProxyConnectFailed
                               : ExchangeOutcome::ProxyNoServer;
    }
}

} // namespace

ExchangeOutcome RunExchange(const std::string& strHostPart, const std::string& strPort,
                            const std::string& msg)
{
    const int nPort = PortFromText(strPort);
    ExchangeOutcome outcome;
    // A Url without a scheme or with http://. An https one takes https_proxy, and an HTTP
    // proxy set on its socket tunnels to the server with CONNECT.
    const bool bHttps = false;
    const std::optional<ProxySetting> proxy =
        ProxyFor(bHttps, ConnectHost(strHostPart), SystemEnvironment);
    if (proxy) {
        outcome.proxy = proxy->Named();
        outcome.proxyCredentials = proxy->hasCredentials;
        if (!proxy->problem.empty()) {
            qCInfo(lcSend) << "the proxy in" << proxy->variable.c_str()
                           << "cannot be used: nothing sent";
            outcome.result = ExchangeOutcome::ProxyUnusable;
            outcome.proxy = proxy->variable;
            outcome.detail = proxy->url + ": " + proxy->problem;
            return outcome;
        }
        qCInfo(lcSend) << "through the proxy" << outcome.proxy.c_str();
    }
    // For plain HTTP an HTTP proxy is connected to and given the request in absolute form;
    // every other proxy is the socket's own, which connects through it to the server.
    const bool bHttpProxy = proxy && proxy->kind == ProxySetting::Kind::Http && !bHttps;
    const std::string proxied = bHttpProxy ? ProxiedRequestText(msg, nPort, *proxy) : std::string();
    const std::string& text = bHttpProxy ? proxied : msg;

    CTimeoutSocket sock;
    if (proxy && !bHttpProxy)
        sock.setProxy(SocketProxy(*proxy));
    // One clock for connect, send and receive together, never restarted.
    sock.SetTimeOut(10000);

    QElapsedTimer clock;
    clock.start();
    // The host part as the Url has it names the host in what the user is shown, brackets and all.
    const bool bPortValid = nPort >= 1 && nPort <= 65535;
    const bool bConnected = bHttpProxy ? bPortValid && sock.Connect(proxy->host, proxy->port)
                                       : sock.Connect(ConnectHost(strHostPart), nPort);
    if (!bConnected) {
        sock.KillTimeOut();
        qCInfo(lcSend) << "no connection to" << strHostPart.c_str() << "port" << nPort << "after"
                       << clock.elapsed() << "ms:" << sock.errorString();
        outcome.result = ExchangeOutcome::ConnectFailed;
        if (proxy && bPortValid) {
            outcome.result = bHttpProxy ? ExchangeOutcome::ProxyConnectFailed : ProxyFailure(sock);
            outcome.detail = sock.TimedOut() ? std::string("no connection within 10 seconds")
                                             : sock.errorString().toStdString();
        }
    } else {
        qCInfo(lcSend) << "connected to" << strHostPart.c_str() << "port" << nPort
                       << (bHttpProxy ? "by way of the proxy" : "") << "in" << clock.elapsed()
                       << "ms";
        // A failed send is not reported: the receive tells whether the server answered,
        // unless the clock has run out, which leaves no time to wait for a reply.
        const bool sent = sock.Send(text.data(), static_cast<qint64>(text.size()));
        qCInfo(lcSend) << text.size() << "bytes" << (sent ? "sent" : "not all sent") << "at"
                       << clock.elapsed() << "ms";
        char buf[1024];
        // What came while the request went out is the reply's start, even when the clock has
        // run out since.
        qint64 nReceived =
            sock.Expired() && sock.bytesAvailable() == 0 ? -1 : sock.Receive(buf, sizeof buf);
        // A proxy passes the reply on in pieces of its own (its head apart from the body): the
        // reply through it is read until the proxy closes, 1024 bytes or the clock.
        while (bHttpProxy && nReceived > 0 && nReceived < qint64(sizeof buf) && !sock.Expired()) {
            const qint64 nMore = sock.Receive(buf + nReceived, qint64(sizeof buf) - nReceived);
            if (nMore <= 0)
                break;
            nReceived += nMore;
        }
        const bool bTimedOut = sock.Expired();
        sock.KillTimeOut();
        if (nReceived < 0) {
            outcome.result = bTimedOut ? ExchangeOutcome::TimedOut : ExchangeOutcome::Broken;
            qCInfo(lcSend) << "no reply after" << clock.elapsed() << "ms:"
                           << (bTimedOut ? "timed out" : qUtf8Printable(sock.errorString()));
        } else if (nReceived == 0) {
            outcome.result = ExchangeOutcome::Closed;
            qCInfo(lcSend) << "closed without a reply after" << clock.elapsed() << "ms";
        } else {
            qCInfo(lcSend) << "reply of" << nReceived << "bytes after" << clock.elapsed() << "ms";
            outcome.result = ExchangeOutcome::Replied;
            outcome.reply.assign(buf, static_cast<size_t>(nReceived));
            // Only a proxy asks for its own credentials; the report went no further.
            if (bHttpProxy && IsProxyAuthReply(outcome.reply)) {
                outcome.result = ExchangeOutcome::ProxyAuth;
                outcome.detail = StatusLine(outcome.reply);
            }
        }
    }
    sock.close();
    return outcome;
}

std::string ExchangeMessage(const std::string& strHostPart, const std::string& strPort,
                            const ExchangeOutcome& outcome)
{
    switch (outcome.result) {
    case ExchangeOutcome::Replied:
        // Shown as a C string: up to the first 0 byte.
        return outcome.reply.substr(0, outcome.reply.find('\0'));
    case ExchangeOutcome::ConnectFailed:
        return "Unable to connect to " + strHostPart + " port " + strPort;
    case ExchangeOutcome::TimedOut:
        return "No reply from " + strHostPart + " port " + strPort + " within 10 seconds.";
    case ExchangeOutcome::Closed:
        return "No reply from " + strHostPart + " port " + strPort + ": the connection was closed.";
    case ExchangeOutcome::Broken:
        return "No reply from " + strHostPart + " port " + strPort + ": the connection was broken.";
    case ExchangeOutcome::ProxyUnusable:
        return "The proxy in " + outcome.proxy + " cannot be used (" + outcome.detail +
               "). The report was not sent.";
    case ExchangeOutcome::ProxyConnectFailed:
        return "Unable to connect to the proxy " + outcome.proxy;
    case ExchangeOutcome::ProxyNoServer:
        return "The proxy " + outcome.proxy + " could not connect to " + strHostPart + " port " +
               strPort + ": " + outcome.detail + ".";
    case ExchangeOutcome::ProxyAuth: {
        const std::string said = outcome.detail.empty() ? "" : " (" + outcome.detail + ")";
        if (outcome.proxyCredentials)
            return "The proxy " + outcome.proxy +
                   " did not accept the user name and password in its URL" + said + ".";
        return "The proxy " + outcome.proxy + " asks for a user name and password" + said +
               ": put them in its URL, before its host (user:password@host).";
    }
    }
    return {};
}

std::string ExchangeRequestText(const std::string& strHostPart, const std::string& strPort,
                                const std::string& msg)
{
    return ExchangeMessage(strHostPart, strPort, RunExchange(strHostPart, strPort, msg));
}

void ExchangeRequest(const std::string& strHostPart, const std::string& strPort,
                     const std::string& msg, const std::function<void(const std::string&)>& show)
{
    show(ExchangeRequestText(strHostPart, strPort, msg));
}
