// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class QSocketNotifier;

// A TCP socket whose blocking calls (connect with its name lookup, send, receive)
// each wait in a local event loop that repaints windows but holds back user input,
// and that a clock of its own cancels: the clock is started once with SetTimeOut
// and runs out once; the call blocked then fails there, and every later call fails
// at once, so the calls together never wait longer than the clock.
// Over QTcpSocket for plain HTTP; over QSslSocket for https, where Connect includes the TLS
// handshake and nothing is sent before the server's certificate is accepted.
template <class Socket> class CTimeoutSocketT : public Socket {
public:
    static constexpr bool kTls = std::is_same_v<Socket, QSslSocket>;

    explicit CTimeoutSocketT(QObject* parent = nullptr);
    ~CTimeoutSocketT() override;

    // Starts the clock; returns its timer id.
    int SetTimeOut(unsigned int nTimeOut);
    // Stops the clock; false when it was not running.
    bool KillTimeOut();

    // Blocks until strHost is looked up (LookUp; unless a proxy set on the socket looks names
    // up itself) and one of its addresses, tried in turn, is connected (over TLS: until the
    // handshake is done and the certificate accepted); false when the name does not resolve,
    // no connection is made, the handshake fails, or the clock cancels the wait.
    bool Connect(const std::string& strHost, int nPort);
    // Blocks until the system's resolver has looked strHost up (an address gives itself), in a
    // thread that neither the clock nor the program's end waits for; nullopt when the name
    // does not resolve (the socket's error is then notFound) or the clock cancels the wait.
    std::optional<QList<QHostAddress>>
    LookUp(const std::string& strHost,
           QAbstractSocket::SocketError notFound = QAbstractSocket::HostNotFoundError);
    // Blocks until every byte has gone to the system; false on failure, on cancel, or when
    // the server answers before that (the answer is then there for Receive).
    bool Send(const char* data, qint64 count);
    // Blocks until data arrive, the peer closes, the call fails or, given nQuietMs, no data
    // come for that many milliseconds. Reads once what has arrived, at most nCount bytes:
    // returns that count, 0 when the peer closed or stayed quiet without data, -1 on failure
    // (see TimedOut).
    qint64 Receive(char* buf, qint64 nCount, int nQuietMs = -1);

    // Whether the last failed call was cancelled by the clock.
    bool TimedOut() const { return m_bTimedOut; }
    // Whether the clock has run out.
    bool Expired() const { return m_bExpired; }

    // Over TLS: the SHA-256 digest (lowercase hex) of the one certificate accepted for this
    // server without the system's trust; empty for none. Set before Connect.
    std::string m_strPinnedSha256;
    // Over TLS, after a failed Connect: why the system did not trust the certificate (empty
    // when it did, or when the handshake got no certificate that far).
    QList<QSslError> m_sslErrors;
    // Over TLS: the certificate the server presented, once the handshake got that far.
    QSslCertificate m_peerCertificate;
    // Whether the TCP connection was made, whatever became of the handshake after it.
    bool m_bConnected = false;

    int m_nTimerID = 0;

private:
    enum class WaitResult { Done, Failed, Cancelled, Quiet };
    // Runs the local loop until check() gives true (done) or false (failed),
    // re-evaluated on every socket signal and each activation of notifier, until the
    // clock ticks, or, given nQuietMs, until that many milliseconds pass without a signal of
    // data read.
    WaitResult Wait(const std::function<std::optional<bool>()>& check,
                    QSocketNotifier* notifier = nullptr, int nQuietMs = -1);

    QTimer m_timer;
    bool m_bTimedOut = false;
    bool m_bExpired = false;
};

using CTimeoutSocket = CTimeoutSocketT<QTcpSocket>;
using CTimeoutSslSocket = CTimeoutSocketT<QSslSocket>;

// What the user is told of a server's certificate; its names as CertificateField shows them.
struct CertificateFacts {
    std::string subject;
    std::string issuer;
    std::string validFrom; // "2026-12-26 02:45 UTC"
    std::string validTo;
    std::string sha256;           // lowercase hex, the form kept as a pin
    std::vector<std::string> why; // why the system does not trust it, in words
};

// Text taken from a certificate as it may be shown on a terminal or in a window: control
// characters (C0, DEL, C1), the line and paragraph separators and the bidi controls become
// \x1b, \u2028 and the like, so that no field adds a line of its own, acts on the terminal
// or reorders the text around it.
std::string CertificateField(const QString& text);

// The fingerprint as people compare it: uppercase hex in pairs joined by ':'.
std::string ShownFingerprint(const std::string& sha256);

// How the exchange reaches the server.
struct ExchangeSecurity {
    bool tls = false;         // the Url begins with https://
    std::string pinnedSha256; // the certificate the user chose to trust for this host and port
};

// The first line of what the user is shown for ExchangeOutcome::AnsweredEarly; the reply
// follows.
inline constexpr char kAnsweredEarly[] = "The server answered before the whole report was sent.";

// How an exchange with the server ended.
struct ExchangeOutcome {
    enum Result {
        Replied,       // reply holds the reply's first bytes, at most 1024 (RunExchange)
        AnsweredEarly, // a 2xx reply (in reply) came before the whole request went out
        ConnectFailed, // no connection within the clock
        TimedOut,      // connected, but no reply within the clock
        Closed,        // connected, but the server closed the connection without a reply
        Broken,        // connected, but the connection failed before a reply
        // Over TLS, nothing of the request sent:
        Untrusted,          // the system does not trust the certificate (certificate says why)
        CertificateChanged, // neither does it trust the one presented, and it is not the pinned one
        HandshakeFailed,    // the TLS handshake failed (tlsError says how)
        HandshakeTimedOut,  // connected, but the handshake did not end within the clock
        NoTls,              // Qt has no TLS backend here: nothing was attempted
        // Through a proxy:
        ProxyUnusable,      // the environment names a proxy that cannot be used: nothing sent
        ProxyConnectFailed, // no connection to the proxy within the clock
        ProxyNoServer,      // the proxy could not connect to the server (detail says why)
        ProxyRefused,       // the proxy would not connect to the server (detail says what it said)
        ProxyAuth,          // the proxy wants a user name and password it did not get
        // The HTTP proxy took the whole request and answered 502, 503 or 504 (detail: its
        // status line; reply: its answer): the server may have filed the report.
        ProxyGatewayError,
    };
    Result result = ConnectFailed;
    std::string reply;
    CertificateFacts certificate; // Untrusted, CertificateChanged: the server's certificate
    std::string pinnedSha256;     // CertificateChanged: the certificate trusted before
    std::string tlsError;         // HandshakeFailed
    // With a proxy: the proxy named (ProxySetting::Named), or for ProxyUnusable the variable
    // that names it; detail: what the proxy said, or why it cannot be used.
    std::string proxy;
    std::string detail;
    bool proxyCredentials = false; // its URL held a user name and password
    // Every byte of the request went out (to the server, or to the proxy on its way there).
    bool requestSent = false;
};

// A point in the request's sending: once all of it but its last nHeld bytes has gone out,
// reached is called before those go; when it returns false the connection is dropped there
// (Broken, requestSent false).
struct RequestCheckpoint {
    size_t nHeld = 0;
    std::function<bool()> reached;
};

// Sends msg to the host that strHostPart names (ConnectHost) at the port of strPort under the
// ten-second clock and reads the reply until its first 1024 bytes are in, the server closes,
// the body that its Content-Length announces is complete, or no more comes for a moment
// (kReplyPauseMs); through the proxy that the environment names for it, if any (proxyenv.h).
// With security.tls the request goes inside TLS, after the certificate is accepted.
ExchangeOutcome RunExchange(const std::string& strHostPart, const std::string& strPort,
                            const std::string& msg, const ExchangeSecurity& security = {},
                            const RequestCheckpoint& checkpoint = {});

// What the user is shown for an outcome: the reply up to its first 0 byte, or the message
// saying why there is none.
std::string ExchangeMessage(const std::string& strHostPart, const std::string& strPort,
                            const ExchangeOutcome& outcome);

// How long a reply that announces no length may pause before what came of it counts as the
// whole: a server writes its head and its body apart (inside TLS, in records of their own),
// each in one go.
inline constexpr int kReplyPauseMs = 500;

// How much of a reply the start in hand holds.
enum class ReplyState {
    Whole,      // the whole head and at least the body its Content-Length gives
    BodyToCome, // the whole head, and less of the body than its Content-Length gives
    Open,       // no whole head yet, or one without a Content-Length: up to the server
};
ReplyState ReplyProgress(std::string_view reply);

// RunExchange, then ExchangeMessage.
std::string ExchangeRequestText(const std::string& strHostPart, const std::string& strPort,
                                const std::string& msg);

// The exchange with its outcome handed to show.
void ExchangeRequest(const std::string& strHostPart, const std::string& strPort,
                     const std::string& msg, const std::function<void(const std::string&)>& show);

// The port that strPort names, read as atoi reads it (leading blanks and a sign,
// then the digits up to the first other character; 0 without digits), clamped
// to the range of int instead of overflowing.
int PortFromText(const std::string& strPort);
