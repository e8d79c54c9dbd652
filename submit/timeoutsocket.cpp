// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/timeoutsocket.h"

#include "submit/formrequest.h"
#include "submit/proxyenv.h"
#include "submit/sendlog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSend, "orvicap.send", QtWarningMsg)

namespace {

std::string Sha256Hex(const QSslCertificate& certificate)
{
    return certificate.digest(QCryptographicHash::Sha256).toHex().toStdString();
}

// Where OpenSSL and the distributions keep the system's own trust: Qt reads these already.
bool IsSystemTrust(const QString& path)
{
    static const QStringList kSystem = [] {
        QStringList paths;
        for (const char* p :
             {"/usr/lib/ssl/cert.pem", "/usr/lib/ssl/certs", "/etc/ssl/certs",
              "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem", "/etc/pki/tls/cert.pem",
              "/etc/pki/tls/certs", "/etc/pki/tls/certs/ca-bundle.crt"})
            paths << QFileInfo(QString::fromLatin1(p)).canonicalFilePath();
        return paths;
    }();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && kSystem.contains(canonical);
}

// The system's trust as OpenSSL's own programs (curl among them) take it: SSL_CERT_FILE and
// SSL_CERT_DIR, where set, stand in for the default file and folder. Qt reads only its list of
// folders, so the two are added here; a variable that names the system's own file or folder
// changes nothing. Read once: the list takes a while to parse.
std::optional<QList<QSslCertificate>> TrustedAuthorities()
{
    static const std::optional<QList<QSslCertificate>> kAuthorities =
        []() -> std::optional<QList<QSslCertificate>> {
        QString file = qEnvironmentVariable("SSL_CERT_FILE");
        QString dir = qEnvironmentVariable("SSL_CERT_DIR");
        if (IsSystemTrust(file))
            file.clear();
        if (!dir.isEmpty() && IsSystemTrust(dir.split(QLatin1Char(':')).value(0)) &&
            !dir.contains(QLatin1Char(':')))
            dir.clear();
        if (file.isEmpty() && dir.isEmpty())
            return std::nullopt;
        QList<QSslCertificate> authorities;
        if (file.isEmpty() || dir.isEmpty())
            authorities = QSslConfiguration::systemCaCertificates();
        if (!file.isEmpty())
            authorities += QSslCertificate::fromPath(file, QSsl::Pem);
        for (const QString& folder : dir.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            authorities += QSslCertificate::fromPath(folder + QStringLiteral("/*"), QSsl::Pem,
                                                     QSslCertificate::PatternSyntax::Wildcard);
        return authorities;
    }();
    return kAuthorities;
}

// A name looked up by the system's resolver in a thread of its own that nothing waits for: a
// resolver that never answers holds neither the clock nor the end of the program. (Qt's own
// lookups run in a pool that the program waits for when it ends.)
class CNameLookup {
public:
    explicit CNameLookup(const QString& host) : m_state(std::make_shared<State>())
    {
        const QByteArray ace = QUrl::toAce(host);
        m_state->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (ace.isEmpty() || m_state->fd < 0) {
            m_state->addresses.emplace();
            return;
        }
        try {
            m_bRunning = true;
            std::thread([state = m_state, ace] {
                QList<QHostAddress> found = Resolve(ace);
                {
                    const std::lock_guard lock(state->mutex);
                    state->addresses = std::move(found);
                }
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(state->fd, &one, sizeof one);
            }).detach();
        } catch (const std::system_error& error) {
            qCInfo(lcSend) << "no thread for the name lookup:" << error.what();
            m_bRunning = false;
            m_state->addresses.emplace();
        }
    }

    // Readable once the lookup has ended; -1 when it ended at once.
    int Descriptor() const { return m_bRunning ? m_state->fd : -1; }

    // The addresses found, none when the name does not resolve; nullopt while the lookup runs.
    std::optional<QList<QHostAddress>> Result() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->addresses;
    }

private:
    // Shared with the thread, which may outlive the lookup.
    struct State {
        std::mutex mutex;
        std::optional<QList<QHostAddress>> addresses;
        int fd = -1;
        ~State()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    // As Qt looks names up: every address of any family, each once, in the resolver's order.
    static QList<QHostAddress> Resolve(const QByteArray& ace)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* list = nullptr;
        int rc = ::getaddrinfo(ace.constData(), nullptr, &hints, &list);
        if (rc == EAI_BADFLAGS) {
            hints.ai_flags = 0;
            rc = ::getaddrinfo(ace.constData(), nullptr, &hints, &list);
        }
        QList<QHostAddress> found;
        if (rc != 0)
            return found;
        for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
            const QHostAddress address(entry->ai_addr);
            if (!address.isNull() && !found.contains(address))
                found << address;
        }
        ::freeaddrinfo(list);
        return found;
    }

    std::shared_ptr<State> m_state;
    bool m_bRunning = false; // in its thread
};

QSslConfiguration ClientTlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const auto authorities = TrustedAuthorities())
        configuration.setCaCertificates(*authorities);
    return configuration;
}

} // namespace

template <class Socket> CTimeoutSocketT<Socket>::CTimeoutSocketT(QObject* parent) : Socket(parent)
{
    // The host and port of the Settings are the ones reached, or the proxy that RunExchange
    // takes from the environment as curl does; never Qt's application proxy.
    this->setProxy(QNetworkProxy::NoProxy);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { m_bExpired = true; });
    QObject::connect(this, &QAbstractSocket::connected, this, [this] { m_bConnected = true; });
    if constexpr (kTls) {
        // Only the one certificate the user chose to trust gets past the system's verdict; the
        // handshake stops on anything else, before a byte of the request is written.
        QObject::connect(this, &QSslSocket::sslErrors, this,
                         [this](const QList<QSslError>& errors) {
                             m_sslErrors = errors;
                             const QSslCertificate presented = this->peerCertificate();
                             m_peerCertificate = presented;
                             if (!m_strPinnedSha256.empty() && !presented.isNull() &&
                                 Sha256Hex(presented) == m_strPinnedSha256) {
                                 this->ignoreSslErrors();
                                 m_sslErrors.clear();
                             }
                         });
    }
}

template <class Socket> CTimeoutSocketT<Socket>::~CTimeoutSocketT()
{
    KillTimeOut();
    this->abort();
}

template <class Socket> int CTimeoutSocketT<Socket>::SetTimeOut(unsigned int nTimeOut)
{
    m_bExpired = false;
    m_timer.setInterval(std::chrono::milliseconds(nTimeOut));
    m_timer.start();
    m_nTimerID = m_timer.timerId();
    return m_nTimerID;
}

template <class Socket> bool CTimeoutSocketT<Socket>::KillTimeOut()
{
    const bool bWasRunning = m_timer.isActive();
    m_timer.stop();
    return bWasRunning;
}

template <class Socket>
typename CTimeoutSocketT<Socket>::WaitResult
CTimeoutSocketT<Socket>::Wait(const std::function<std::optional<bool>()>& check,
                              QSocketNotifier* notifier, int nQuietMs)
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
    QObject::connect(this, &QAbstractSocket::stateChanged, &loop, evaluate);
    QObject::connect(this, &QAbstractSocket::errorOccurred, &loop, evaluate);
    QObject::connect(this, &QIODevice::readyRead, &loop, evaluate);
    QObject::connect(this, &QIODevice::bytesWritten, &loop, evaluate);
    if constexpr (kTls) {
        QObject::connect(this, &QSslSocket::encrypted, &loop, evaluate);
        QObject::connect(this, &QSslSocket::encryptedBytesWritten, &loop, evaluate);
    }
    if (notifier) {
        QObject::connect(notifier, &QSocketNotifier::activated, &loop, evaluate);
    }
    QObject::connect(&m_timer, &QTimer::timeout, &loop,
                     [&] { loop.exit(static_cast<int>(WaitResult::Cancelled)); });
    QTimer quiet;
    if (nQuietMs >= 0) {
        quiet.setSingleShot(true);
        QObject::connect(&quiet, &QTimer::timeout, &loop,
                         [&] { loop.exit(static_cast<int>(WaitResult::Quiet)); });
        quiet.start(nQuietMs);
    }

    // Paint and socket events go on; mouse and keys wait until the call returns,
    // so no second send can start meanwhile.
    const auto result = static_cast<WaitResult>(loop.exec(QEventLoop::ExcludeUserInputEvents));
    m_bTimedOut = result == WaitResult::Cancelled;
    return result;
}

template <class Socket>
std::optional<QList<QHostAddress>>
CTimeoutSocketT<Socket>::LookUp(const std::string& strHost, QAbstractSocket::SocketError notFound)
{
    const QString host = QString::fromLocal8Bit(strHost);
    QHostAddress literal;
    if (literal.setAddress(host))
        return QList<QHostAddress>{literal};
    CNameLookup lookup(host);
    std::optional<QSocketNotifier> ended;
    if (lookup.Descriptor() >= 0)
        ended.emplace(lookup.Descriptor(), QSocketNotifier::Read);
    std::optional<QList<QHostAddress>> found;
    const auto result = Wait(
        [&]() -> std::optional<bool> {
            found = lookup.Result();
            if (!found)
                return std::nullopt;
            return !found->isEmpty();
        },
        ended ? &*ended : nullptr);
    if (result == WaitResult::Done)
        return found;
    if (result == WaitResult::Failed) {
        this->setSocketError(notFound);
        this->setErrorString(notFound == QAbstractSocket::ProxyNotFoundError
                                 ? QAbstractSocket::tr("Proxy not found")
                                 : QAbstractSocket::tr("Host not found"));
    }
    return std::nullopt;
}

template <class Socket> bool CTimeoutSocketT<Socket>::Connect(const std::string& strHost, int nPort)
{
    // A port outside 1-65535 would be cut to 16 bits and reach a port nobody named.
    if (nPort < 1 || nPort > 65535) {
        return false;
    }
    m_bConnected = false;
    if constexpr (kTls) {
        this->setSslConfiguration(ClientTlsConfiguration());
        m_sslErrors.clear();
    }
    // The name is looked up here unless a proxy does it; the addresses are tried in turn.
    const QString host = QString::fromLocal8Bit(strHost);
    QStringList targets{host};
    const QNetworkProxy proxy = this->proxy();
    if (proxy.type() == QNetworkProxy::NoProxy ||
        !proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability)) {
        const auto addresses = LookUp(strHost);
        if (!addresses)
            return false;
        targets.clear();
        for (const QHostAddress& address : *addresses)
            targets << address.toString();
    }
    for (const QString& target : targets) {
        if constexpr (kTls) {
            // The host name goes as SNI and is what the certificate must name.
            this->connectToHostEncrypted(target, static_cast<quint16>(nPort), host);
        } else {
            this->connectToHost(target, static_cast<quint16>(nPort));
        }
        const auto result = Wait([this]() -> std::optional<bool> {
            switch (this->state()) {
            case QAbstractSocket::ConnectedState:
                if constexpr (kTls) {
                    if (!this->isEncrypted())
                        return std::nullopt;
                }
                return true;
            case QAbstractSocket::UnconnectedState:
                return false;
            default:
                return std::nullopt;
            }
        });
        if (result == WaitResult::Done) {
            // The request's last short segment goes at once, not after the server's ACK of the
            // rest.
            this->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return true;
        }
        this->abort();
        // A connection made and then refused (its handshake, its certificate) ends the tries.
        if (result == WaitResult::Cancelled || m_bConnected)
            return false;
    }
    return false;
}

template <class Socket> bool CTimeoutSocketT<Socket>::Send(const char* data, qint64 count)
{
    // After the clock no call starts.
    if (m_bExpired) {
        m_bTimedOut = true;
        return false;
    }
    if (this->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    // Inside TLS, and through a proxy (whose engine owns the socket's descriptor), the bytes go
    // through the socket's own buffers, and are waited for until the last of them has gone to
    // the system. They go a piece at a time, as the buffers drain: a whole request at once
    // would be copied into fresh memory three times over (the socket's buffer, OpenSSL's, the
    // TCP socket's), which costs more than the encryption itself.
    if (kTls || this->proxy().type() != QNetworkProxy::NoProxy) {
        constexpr qint64 kPiece = 256 * 1024;
        qint64 queued = 0;
        return Wait([&]() -> std::optional<bool> {
                   if (this->state() != QAbstractSocket::ConnectedState)
                       return false;
                   // A server that answers before it has the whole request has refused it.
                   if (this->bytesAvailable() > 0) {
                       qCInfo(lcSend) << "the server answered while the request went out";
                       return false;
                   }
                   qint64 pending = this->bytesToWrite();
                   if constexpr (kTls)
                       pending += this->encryptedBytesToWrite();
                   while (queued < count && pending < kPiece) {
                       const qint64 piece = std::min(kPiece, count - queued);
                       if (this->write(data + queued, piece) != piece)
                           return false;
                       queued += piece;
                       pending += piece;
                   }
                   if (queued < count || pending != 0)
                       return std::nullopt;
                   return true;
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
    } own{::fcntl(static_cast<int>(this->socketDescriptor()), F_DUPFD_CLOEXEC, 0)};
    if (own.fd < 0) {
        qCInfo(lcSend) << "no descriptor to send with:" << std::strerror(errno);
        return false;
    }
    QSocketNotifier writable(own.fd, QSocketNotifier::Write);
    qint64 sent = 0;
    const auto step = [&]() -> std::optional<bool> {
        if (this->state() != QAbstractSocket::ConnectedState) {
            writable.setEnabled(false);
            return false;
        }
        while (sent < count) {
            // A server that answers before it has the whole request has refused it: what it
            // sent is the reply, and the rest of the request would go nowhere.
            char peek;
            if (this->bytesAvailable() > 0 ||
                ::recv(own.fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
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

template <class Socket>
qint64 CTimeoutSocketT<Socket>::Receive(char* buf, qint64 nCount, int nQuietMs)
{
    const auto result = Wait(
        [this]() -> std::optional<bool> {
            if (this->bytesAvailable() > 0) {
                return true;
            }
            if (this->state() != QAbstractSocket::ConnectedState) {
                return false;
            }
            return std::nullopt;
        },
        nullptr, nQuietMs);
    if (result == WaitResult::Done) {
        return this->read(buf, nCount);
    }
    if (result == WaitResult::Quiet) {
        return 0;
    }
    if (result == WaitResult::Failed && this->error() == QAbstractSocket::RemoteHostClosedError) {
        return 0;
    }
    return -1;
}

template class CTimeoutSocketT<QTcpSocket>;
template class CTimeoutSocketT<QSslSocket>;

std::string ShownFingerprint(const std::string& sha256)
{
    std::string shown;
    for (size_t i = 0; i < sha256.size(); i += 2) {
        if (i)
            shown += ':';
        shown += char(std::toupper(uint8_t(sha256[i])));
        if (i + 1 < sha256.size())
            shown += char(std::toupper(uint8_t(sha256[i + 1])));
    }
    return shown;
}

ReplyState ReplyProgress(std::string_view reply)
{
    size_t nHeadEnd = reply.find("\r\n\r\n");
    size_t nBody = nHeadEnd + 4;
    if (nHeadEnd == std::string_view::npos) {
        nHeadEnd = reply.find("\n\n");
        nBody = nHeadEnd + 2;
    }
    if (nHeadEnd == std::string_view::npos)
        return ReplyState::Open;
    constexpr std::string_view kName = "content-length:";
    // The header lines after the status line.
    for (size_t nLine = reply.find('\n'); nLine < nHeadEnd; nLine = reply.find('\n', nLine)) {
        ++nLine;
        const std::string_view line = reply.substr(nLine, reply.find('\n', nLine) - nLine);
        if (line.size() < kName.size() ||
            !std::equal(kName.begin(), kName.end(), line.begin(),
                        [](char a, char b) { return a == std::tolower(uint8_t(b)); }))
            continue;
        std::string_view value = line.substr(kName.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        size_t nLength = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), nLength);
        if (error != std::errc() || end == value.data())
            return ReplyState::Open;
        return reply.size() - nBody >= nLength ? ReplyState::Whole : ReplyState::BodyToCome;
    }
    return ReplyState::Open;
}

std::string CertificateField(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
                             c == 0x061c || c == 0x200e || c == 0x200f ||
                             (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (!control)
            shown += QString::fromUcs4(&c, 1);
        else if (c < 0x80)
            shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return shown.toStdString();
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

std::string UtcTime(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")).toStdString();
}

// Each part as it may be shown, since the certificate's issuer chose it.
std::string Joined(const QStringList& parts)
{
    std::string text;
    for (qsizetype i = 0; i < parts.size(); ++i)
        text += (i ? ", " : "") + CertificateField(parts[i]);
    return text;
}

std::string NameOf(const QSslCertificate& certificate, bool issuer)
{
    // The common name and the organisation, as a person tells certificates apart.
    const auto info = [&](QSslCertificate::SubjectInfo what) {
        return issuer ? certificate.issuerInfo(what) : certificate.subjectInfo(what);
    };
    QStringList parts;
    for (const QString& cn : info(QSslCertificate::CommonName))
        parts << QStringLiteral("CN=") + cn;
    for (const QString& o : info(QSslCertificate::Organization))
        parts << QStringLiteral("O=") + o;
    if (parts.isEmpty())
        return CertificateField(issuer ? certificate.issuerDisplayName()
                                       : certificate.subjectDisplayName());
    return Joined(parts);
}

// Why the system does not trust a certificate, in words, each reason once.
std::vector<std::string> Reasons(const QList<QSslError>& errors, const QSslCertificate& presented,
                                 const std::string& strHost)
{
    std::vector<std::string> why;
    const auto add = [&](const std::string& reason) {
        if (std::find(why.begin(), why.end(), reason) == why.end())
            why.push_back(reason);
    };
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            add("it is self-signed");
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::InvalidCaCertificate:
        case QSslError::CertificateUntrusted:
            add("it is issued by an authority this system does not know");
            break;
        case QSslError::CertificateExpired:
            add("it expired on " + UtcTime(presented.expiryDate()));
            break;
        case QSslError::CertificateNotYetValid:
            add("it is not valid before " + UtcTime(presented.effectiveDate()));
            break;
        case QSslError::HostNameMismatch: {
            QStringList names = presented.subjectAlternativeNames().values(QSsl::DnsEntry);
            names += presented.subjectAlternativeNames().values(QSsl::IpAddressEntry);
            if (names.isEmpty())
                names = presented.subjectInfo(QSslCertificate::CommonName);
            add("it is issued for another name (" + Joined(names) + "), not " + strHost);
            break;
        }
        case QSslError::CertificateRevoked:
            add("it has been revoked");
            break;
        default:
            add(error.errorString().toStdString());
            break;
        }
    }
    return why;
}

CertificateFacts Facts(const QSslCertificate& certificate)
{
    CertificateFacts facts;
    if (certificate.isNull())
        return facts;
    facts.subject = NameOf(certificate, false);
    facts.issuer = NameOf(certificate, true);
    facts.validFrom = UtcTime(certificate.effectiveDate());
    facts.validTo = UtcTime(certificate.expiryDate());
    facts.sha256 = Sha256Hex(certificate);
    return facts;
}

std::string JoinedReasons(const std::vector<std::string>& why)
{
    std::string text;
    for (size_t i = 0; i < why.size(); ++i)
        text += (i == 0 ? "" : i + 1 == why.size() ? " and " : ", ") + why[i];
    return text.empty() ? "it was refused" : text;
}

// The certificate's lines of a message, the fingerprint first (after "Presented ", when two are
// compared).
std::string CertificateText(const CertificateFacts& facts)
{
    return "SHA-256: " + ShownFingerprint(facts.sha256) + "\nSubject: " + facts.subject +
           "\nIssuer: " + facts.issuer + "\nValid from " + facts.validFrom + " to " + facts.validTo;
}

// The status line of a reply, as printable text of one line.
std::string StatusLine(const std::string& reply)
{
    std::string line = reply.substr(0, std::min(reply.find_first_of("\r\n"), size_t(100)));
    for (char& c : line)
        if (uint8_t(c) < ' ' || uint8_t(c) > '~')
            c = '?';
    return line;
}

// The status code of a reply's status line ("HTTP/1.0 200 OK" gives 200); 0 for none.
int StatusCode(const std::string& reply)
{
    static const QRegularExpression re(
        QStringLiteral("^HTTP/\\d(?:\\.\\d)? (\\d{3})(?: |\r|\n|$)"));
    const auto match = re.match(QString::fromLatin1(reply.data(), qsizetype(reply.size())));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Why a connection through a proxy that the socket speaks to (SOCKS5, CONNECT to an HTTP proxy)
// failed. Qt tells a CONNECT's 407 as ProxyAuthenticationRequiredError, its 403 and 405 as
// SocketAccessError, its 404 and 503 as HostNotFoundError and ConnectionRefusedError.
template <class Socket> ExchangeOutcome::Result ProxyFailure(const CTimeoutSocketT<Socket>& sock)
{
    switch (sock.error()) {
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return ExchangeOutcome::ProxyAuth;
    case QAbstractSocket::SocketAccessError:
        return ExchangeOutcome::ProxyRefused;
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

// Connects to the server through a proxy that the socket speaks to (SOCKS5, CONNECT to an HTTP
// proxy), trying the proxy's addresses in turn: its name is looked up as the server's is, never
// by Qt's pool of lookups.
template <class Socket>
bool ConnectThroughProxy(CTimeoutSocketT<Socket>& sock, const ProxySetting& proxy,
                         const std::string& strHost, int nPort)
{
    const auto addresses = sock.LookUp(proxy.host, QAbstractSocket::ProxyNotFoundError);
    if (!addresses)
        return false;
    for (const QHostAddress& address : *addresses) {
        ProxySetting reached = proxy;
        reached.host = address.toString().toStdString();
        sock.setProxy(SocketProxy(reached));
        if (sock.Connect(strHost, nPort))
            return true;
        // Only a proxy that could not be reached at this address is tried at the next.
        const auto error = sock.error();
        if (sock.Expired() || sock.m_bConnected ||
            (error != QAbstractSocket::ProxyConnectionRefusedError &&
             error != QAbstractSocket::ProxyConnectionTimeoutError &&
             error != QAbstractSocket::ProxyNotFoundError))
            return false;
    }
    return false;
}

// The reply's first bytes, at most nSize: a server writes its head and body apart, a proxy
// passes a reply on in pieces of its own, and a status line may come in pieces too. Returns the
// count read, 0 when the server closed without a reply, -1 on failure or when the clock ran out
// before the reply began.
template <class Socket> qint64 ReceiveReply(CTimeoutSocketT<Socket>& sock, char* buf, qint64 nSize)
{
    // What came while the request went out is the reply's start, even when the clock has run
    // out since.
    qint64 nReceived = sock.Expired() && sock.bytesAvailable() == 0 ? -1 : sock.Receive(buf, nSize);
    while (nReceived > 0 && nReceived < nSize) {
        const ReplyState state = ReplyProgress(std::string_view(buf, size_t(nReceived)));
        if (state == ReplyState::Whole)
            break;
        // A body the head announces is waited for, as long as the clock lets it come.
        const qint64 nMore = sock.Receive(buf + nReceived, nSize - nReceived,
                                          state == ReplyState::BodyToCome ? -1 : kReplyPauseMs);
        if (nMore <= 0)
            break;
        nReceived += nMore;
    }
    return nReceived;
}

template <class Socket>
ExchangeOutcome Exchange(CTimeoutSocketT<Socket>& sock, const std::string& strHostPart,
                         const std::string& strPort, const std::string& msg,
                         const std::optional<ProxySetting>& proxy, ExchangeOutcome outcome,
                         const RequestCheckpoint& checkpoint)
{
    constexpr bool kTls = CTimeoutSocketT<Socket>::kTls;
    const int nPort = PortFromText(strPort);
    // For plain HTTP an HTTP proxy is connected to and given the request in absolute form;
    // every other proxy is the socket's own, which connects through it to the server.
    const bool bHttpProxy = !kTls && proxy && proxy->kind == ProxySetting::Kind::Http;
    const std::string proxied = bHttpProxy ? ProxiedRequestText(msg, nPort, *proxy) : std::string();
    const std::string& text = bHttpProxy ? proxied : msg;

    // One clock for connect, send and receive together, never restarted.
    sock.SetTimeOut(10000);

    QElapsedTimer clock;
    clock.start();
    // The host part as the Url has it names the host in what the user is shown, brackets and all.
    const bool bPortValid = nPort >= 1 && nPort <= 65535;
    bool bConnected = false;
    if (bHttpProxy)
        bConnected = bPortValid && sock.Connect(proxy->host, proxy->port);
    else if (proxy)
        bConnected =
            bPortValid && ConnectThroughProxy(sock, *proxy, ConnectHost(strHostPart), nPort);
    else
        bConnected = sock.Connect(ConnectHost(strHostPart), nPort);
    if (!bConnected) {
        sock.KillTimeOut();
        qCInfo(lcSend) << "no connection to" << strHostPart.c_str() << "port" << nPort << "after"
                       << clock.elapsed() << "ms:" << sock.errorString();
        outcome.result = ExchangeOutcome::ConnectFailed;
        bool bDecided = false;
        if constexpr (kTls) {
            if (!sock.m_sslErrors.isEmpty()) {
                outcome.result = sock.m_strPinnedSha256.empty()
                                     ? ExchangeOutcome::Untrusted
                                     : ExchangeOutcome::CertificateChanged;
                outcome.certificate = Facts(sock.m_peerCertificate);
                outcome.certificate.why =
                    Reasons(sock.m_sslErrors, sock.m_peerCertificate, strHostPart);
                outcome.pinnedSha256 = sock.m_strPinnedSha256;
                qCInfo(lcSend) << "certificate not trusted:" << sock.m_sslErrors;
                bDecided = true;
            } else if (sock.m_bConnected) {
                outcome.result = sock.Expired() ? ExchangeOutcome::HandshakeTimedOut
                                                : ExchangeOutcome::HandshakeFailed;
                outcome.tlsError = sock.errorString().toStdString();
                bDecided = true;
            }
        }
        if (!bDecided && proxy && bPortValid) {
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
        const qint64 nBefore =
            static_cast<qint64>(text.size() - std::min(checkpoint.nHeld, text.size()));
        bool sent = sock.Send(text.data(), nBefore);
        // A request cut short is none the server can take.
        if (sent && checkpoint.reached && !checkpoint.reached()) {
            qCInfo(lcSend) << "request stopped" << text.size() - nBefore << "bytes before its end";
            sock.abort();
            outcome.result = ExchangeOutcome::Broken;
            return outcome;
        }
        const qint64 nRest = static_cast<qint64>(text.size()) - nBefore;
        if (sent && nRest > 0)
            sent = sock.Send(text.data() + nBefore, nRest);
        outcome.requestSent = sent;
        qCInfo(lcSend) << text.size() << "bytes" << (sent ? "sent" : "not all sent") << "at"
                       << clock.elapsed() << "ms";
        char buf[1024];
        const qint64 nReceived = ReceiveReply(sock, buf, sizeof buf);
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
            const int nStatus = StatusCode(outcome.reply);
            if (bHttpProxy && nStatus == 407) {
                // Only a proxy asks for its own credentials; the report went no further.
                outcome.result = ExchangeOutcome::ProxyAuth;
                outcome.detail = StatusLine(outcome.reply);
            } else if (!sent && nStatus / 100 == 2) {
                // Whatever answered cannot have filed what never reached it.
                outcome.result = ExchangeOutcome::AnsweredEarly;
            } else if (bHttpProxy && sent && nStatus >= 502 && nStatus <= 504) {
                // The proxy's own answer for a server that did not reply, or did and was cut
                // off: the server may have the whole report.
                outcome.result = ExchangeOutcome::ProxyGatewayError;
                outcome.detail = StatusLine(outcome.reply);
            }
        }
    }
    sock.close();
    return outcome;
}

} // namespace

ExchangeOutcome RunExchange(const std::string& strHostPart, const std::string& strPort,
                            const std::string& msg, const ExchangeSecurity& security,
                            const RequestCheckpoint& checkpoint)
{
    ExchangeOutcome outcome;
    if (security.tls && !QSslSocket::supportsSsl()) {
        qCInfo(lcSend) << "no TLS backend; those available:" << QSslSocket::availableBackends();
        outcome.result = ExchangeOutcome::NoTls;
        return outcome;
    }
    // An https Url takes https_proxy; an HTTP proxy set on its socket tunnels to the server
    // with CONNECT, and the certificate is checked against the server's name, not the proxy's.
    const std::optional<ProxySetting> proxy =
        ProxyFor(security.tls, ConnectHost(strHostPart), SystemEnvironment);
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
    if (security.tls) {
        CTimeoutSslSocket sock;
        sock.m_strPinnedSha256 = security.pinnedSha256;
        return Exchange(sock, strHostPart, strPort, msg, proxy, outcome, checkpoint);
    }
    CTimeoutSocket sock;
    return Exchange(sock, strHostPart, strPort, msg, proxy, outcome, checkpoint);
}

std::string ExchangeMessage(const std::string& strHostPart, const std::string& strPort,
                            const ExchangeOutcome& outcome)
{
    switch (outcome.result) {
    case ExchangeOutcome::Replied:
        // Shown as a C string: up to the first 0 byte.
        return outcome.reply.substr(0, outcome.reply.find('\0'));
    case ExchangeOutcome::AnsweredEarly:
        return std::string(kAnsweredEarly) + "\n" +
               outcome.reply.substr(0, outcome.reply.find('\0'));
    case ExchangeOutcome::ConnectFailed:
        return "Unable to connect to " + strHostPart + " port " + strPort;
    case ExchangeOutcome::TimedOut:
        return "No reply from " + strHostPart + " port " + strPort + " within 10 seconds.";
    case ExchangeOutcome::Closed:
        return "No reply from " + strHostPart + " port " + strPort + ": the connection was closed.";
    case ExchangeOutcome::Broken:
        return "No reply from " + strHostPart + " port " + strPort + ": the connection was broken.";
    case ExchangeOutcome::Untrusted:
        return "The certificate of " + strHostPart + " port " + strPort +
               " is not trusted: " + JoinedReasons(outcome.certificate.why) +
               ". Nothing was sent.\n\n" + CertificateText(outcome.certificate);
    case ExchangeOutcome::CertificateChanged:
        return "The certificate of " + strHostPart + " port " + strPort +
               " has changed since you chose to trust it, and this system does not trust the "
               "new one: " +
               JoinedReasons(outcome.certificate.why) +
               ". Someone may be in between. Nothing was sent.\n\nTrusted SHA-256: " +
               ShownFingerprint(outcome.pinnedSha256) + "\nPresented " +
               CertificateText(outcome.certificate);
    case ExchangeOutcome::HandshakeFailed:
        return "Unable to connect securely to " + strHostPart + " port " + strPort +
               ": the TLS handshake failed (" + outcome.tlsError +
               "). If the server speaks plain HTTP on that port, its Url has no https:// in "
               "front.";
    case ExchangeOutcome::HandshakeTimedOut:
        return "Unable to connect securely to " + strHostPart + " port " + strPort +
               ": the TLS handshake did not finish within 10 seconds.";
    case ExchangeOutcome::NoTls:
        return "Unable to connect securely to " + strHostPart + " port " + strPort +
               ": Qt finds no TLS support on this system (its OpenSSL backend, "
               "libqopensslbackend.so, and OpenSSL 3 are needed). Nothing was sent.";
    case ExchangeOutcome::ProxyUnusable:
        return "The proxy in " + outcome.proxy + " cannot be used (" + outcome.detail +
               "). The report was not sent.";
    case ExchangeOutcome::ProxyConnectFailed:
        return "Unable to connect to the proxy " + outcome.proxy;
    case ExchangeOutcome::ProxyNoServer:
        return "The proxy " + outcome.proxy + " could not connect to " + strHostPart + " port " +
               strPort + ": " + outcome.detail + ".";
    case ExchangeOutcome::ProxyRefused:
        return "The proxy " + outcome.proxy + " refused to connect to " + strHostPart + " port " +
               strPort + " (" + outcome.detail + ").";
    case ExchangeOutcome::ProxyGatewayError:
        return "No reply from " + strHostPart + " port " + strPort + " came through the proxy " +
               outcome.proxy + ", which answered \"" + outcome.detail + "\".";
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
