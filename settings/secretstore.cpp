// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "settings/secretstore.h"

#include "settings/settingslog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <array>
#include <chrono>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// "ORVK", a format byte, then the entry's random id.
constexpr char kMagic[] = {'O', 'R', 'V', 'K', '\x01'};
constexpr qsizetype kMagicSize = sizeof(kMagic);
constexpr qsizetype kIdSize = 16;

// QtKeychain reaches the Secret Service through libsecret here; elsewhere it has stores of its
// own, which prompt in their own way.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
constexpr bool kSecretServiceBackend = true;
#else
constexpr bool kSecretServiceBackend = false;
#endif

const QString kStoreName = QStringLiteral("org.freedesktop.secrets");
const QString kStorePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kNoPrompt = QStringLiteral("/");

// D-Bus's own limit for a call. A store that leaves a call, or a ping, unanswered this long has
// hung; a person at its prompt is no reason for that, since the store answers while it prompts.
constexpr std::chrono::milliseconds kAnswerTimeout{25000};
// How often a wait asks the store whether it still answers.
constexpr std::chrono::milliseconds kProbeInterval{2000};
// A wait shorter than this is not worth a note.
constexpr std::chrono::milliseconds kNoticeDelay{400};

const char kNoAnswer[] = "it stopped answering";
const char kStoreLeft[] = "it quit before it answered";

SecretStoreWaitNotice& WaitNotice()
{
    static SecretStoreWaitNotice notice;
    return notice;
}

// Tells the wait notice about one call to the store that takes more than a moment.
class CNoticeScope {
public:
    CNoticeScope()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_shown = true;
            if (const SecretStoreWaitNotice& notice = WaitNotice())
                notice(true);
        });
        m_timer.start(kNoticeDelay);
    }
    ~CNoticeScope()
    {
        if (m_shown)
            if (const SecretStoreWaitNotice& notice = WaitNotice())
                notice(false);
    }
    CNoticeScope(const CNoticeScope&) = delete;
    CNoticeScope& operator=(const CNoticeScope&) = delete;

private:
    QTimer m_timer;
    bool m_shown = false;
};

// A local event loop without user input that runs until Finish, or until the store stops
// answering its pings or leaves the bus. There is no other limit.
class CStoreWait {
public:
    QObject* Context() { return &m_loop; }
    void Finish()
    {
        m_finished = true;
        m_loop.quit();
    }
    // True when Finish ended it; false, and why in why, when the store failed it.
    bool Run(std::string* why)
    {
        if (m_finished)
            return true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, &m_loop, [this, &bus] { Ping(bus); });
        probe.start(kProbeInterval);
        QDBusServiceWatcher watcher(kStoreName, bus, QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &m_loop, [this] {
            m_failure = kStoreLeft;
            m_loop.quit();
        });
        m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (m_finished)
            return true;
        qCInfo(lcSettings) << "secret store:" << m_failure.c_str();
        if (why)
            *why = m_failure;
        return false;
    }

private:
    void Ping(QDBusConnection& bus)
    {
        if (m_pinging)
            return;
        m_pinging = true;
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            kStoreName, kStorePath, QStringLiteral("org.freedesktop.DBus.Peer"),
            QStringLiteral("Ping"));
        auto* answer = new QDBusPendingCallWatcher(
            bus.asyncCall(ping, static_cast<int>(kAnswerTimeout.count())), &m_loop);
        QObject::connect(answer, &QDBusPendingCallWatcher::finished, &m_loop, [this, answer] {
            answer->deleteLater();
            m_pinging = false;
            // Only silence ends the wait: a store that is not on the bus at all (or another kind
            // of store) is left to the call itself.
            const QDBusError::ErrorType error = answer->error().type();
            if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
                error == QDBusError::TimedOut) {
                m_failure = kNoAnswer;
                m_loop.quit();
            }
        });
    }

    QEventLoop m_loop;
    bool m_finished = false;
    bool m_pinging = false;
    std::string m_failure;
};

QString Service()
{
    return QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName();
}

std::optional<QString> EntryKey(const QByteArray& blob)
{
    if (blob.size() != kMagicSize + kIdSize || !blob.startsWith(QByteArray(kMagic, kMagicSize)))
        return std::nullopt;
    return QString::fromLatin1(blob.mid(kMagicSize).toHex());
}

// Runs a job to its end. Returns false, and why in why, when the job failed or the store stopped
// answering; in that last case the job is let go, since the backend still holds it and may call
// back.
template <class Job> bool RunJob(std::unique_ptr<Job>& job, std::string* why = nullptr)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    CStoreWait wait;
    QObject::connect(job.get(), &QKeychain::Job::finished, wait.Context(),
                     [&wait] { wait.Finish(); });
    job->start();
    if (!wait.Run(why)) {
        // It must outlive the backend's late call, so it deletes itself then.
        QKeychain::Job* pending = job.release();
        QObject::connect(pending, &QKeychain::Job::finished, pending, &QObject::deleteLater);
        return false;
    }
    if (job->error() != QKeychain::NoError) {
        qCInfo(lcSettings) << "secret store:" << job->errorString();
        if (why)
            *why = job->error() == QKeychain::EntryNotFound
                       ? std::string("it holds no such entry, or its keyring is locked")
                       : job->errorString().toStdString();
        return false;
    }
    return true;
}

// One call to the Secret Service; its reply, or nothing and why.
std::optional<QDBusMessage> CallStore(const QString& path, const QString& interface,
                                      const QString& method, const QVariantList& args,
                                      std::string* why)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kStoreName, path, interface, method);
    call.setArguments(args);
    QDBusPendingCallWatcher answer(
        QDBusConnection::sessionBus().asyncCall(call, static_cast<int>(kAnswerTimeout.count())));
    CStoreWait wait;
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, wait.Context(),
                     [&wait] { wait.Finish(); });
    if (answer.isFinished())
        wait.Finish();
    if (!wait.Run(why))
        return std::nullopt;
    const QDBusMessage reply = answer.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QDBusError error(reply);
        qCInfo(lcSettings) << "secret store:" << method << error.name() << error.message();
        if (why)
            *why = error.type() == QDBusError::NoReply ? std::string(kNoAnswer)
                                                       : error.message().toStdString();
        return std::nullopt;
    }
    return reply;
}

QString ObjectPathAt(const QDBusMessage& reply, int index)
{
    const QVariantList args = reply.arguments();
    return index < args.size() ? qvariant_cast<QDBusObjectPath>(args.at(index)).path() : kNoPrompt;
}

// Receives a prompt's Completed signal; the store sends it once.
class CPromptWaiter : public QObject {
    Q_OBJECT

public:
    std::function<void(bool dismissed)> m_completed;

public slots:
    void Completed(bool dismissed, const QDBusVariant& result)
    {
        Q_UNUSED(result);
        if (m_completed)
            m_completed(dismissed);
    }
};

enum class PromptEnd { Completed, Dismissed, Failed };

// Shows one of the store's prompts and waits for the person's answer, however long it takes.
PromptEnd RunPrompt(const QString& prompt, std::string* why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    CStoreWait wait;
    bool dismissed = false;
    CPromptWaiter waiter;
    waiter.m_completed = [&](bool d) {
        dismissed = d;
        wait.Finish();
    };
    // Subscribed before the call: the store may complete at once (it may have no prompter).
    bus.connect(kStoreName, prompt, kPromptInterface, QStringLiteral("Completed"), &waiter,
                SLOT(Completed(bool, QDBusVariant)));
    qCInfo(lcSettings) << "secret store: waiting at its prompt";
    PromptEnd end = PromptEnd::Failed;
    if (CallStore(prompt, kPromptInterface, QStringLiteral("Prompt"), {QString()}, why) &&
        wait.Run(why))
        end = dismissed ? PromptEnd::Dismissed : PromptEnd::Completed;
    bus.disconnect(kStoreName, prompt, kPromptInterface, QStringLiteral("Completed"), &waiter,
                   SLOT(Completed(bool, QDBusVariant)));
    qCInfo(lcSettings) << "secret store: its prompt"
                       << (end == PromptEnd::Completed   ? "was answered"
                           : end == PromptEnd::Dismissed ? "was dismissed"
                                                         : "failed");
    return end;
}

// Whether the store's answer needs no prompt, or its prompt was answered; dismissedWhy when the
// person dismissed it.
bool Prompted(const QString& prompt, const char* dismissedWhy, std::string* why)
{
    if (prompt == kNoPrompt)
        return true;
    const PromptEnd end = RunPrompt(prompt, why);
    if (end == PromptEnd::Dismissed && why)
        *why = dismissedWhy;
    return end == PromptEnd::Completed;
}

// Has the keyring that takes new entries created (when create is set) or unlocked, through the
// store's own prompt, so that the person's answer there is known. False, and why, when it stays
// missing or locked, or the store has hung; a store that cannot tell is left to the job, which
// gives its own answer.
bool OpenDefaultKeyring(bool create, std::string* why)
{
    if constexpr (!kSecretServiceBackend)
        return true;
    std::string error;
    const auto alias = CallStore(kStorePath, kServiceInterface, QStringLiteral("ReadAlias"),
                                 {QStringLiteral("default")}, &error);
    if (!alias) {
        if (error != kNoAnswer && error != kStoreLeft)
            return true;
        if (why)
            *why = error;
        return false;
    }
    const QString collection = ObjectPathAt(*alias, 0);
    if (collection == kNoPrompt) {
        if (!create)
            return true;
        // The label libsecret gives the keyring it would create here.
        const QVariantMap properties{
            {kCollectionInterface + QStringLiteral(".Label"), QStringLiteral("Default keyring")}};
        const auto created =
            CallStore(kStorePath, kServiceInterface, QStringLiteral("CreateCollection"),
                      {properties, QStringLiteral("default")}, why);
        if (!created)
            return false;
        return Prompted(ObjectPathAt(*created, 1),
                        "it has no keyring yet, and its prompt to create one was dismissed or "
                        "could not be shown",
                        why);
    }
    const auto locked =
        CallStore(collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("Get"), {kCollectionInterface, QStringLiteral("Locked")}, &error);
    if (!locked || locked->arguments().isEmpty() ||
        !qvariant_cast<QDBusVariant>(locked->arguments().at(0)).variant().toBool())
        return true;
    const auto unlocked =
        CallStore(kStorePath, kServiceInterface, QStringLiteral("Unlock"),
                  {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})}, why);
    if (!unlocked)
        return false;
    return Prompted(ObjectPathAt(*unlocked, 1),
                    "its keyring is locked, and its prompt to unlock it was dismissed or could "
                    "not be shown",
                    why);
}

} // namespace

std::optional<QByteArray> ProtectPassword(const std::string& strPassword, std::string* why)
{
    CNoticeScope notice;
    // libsecret would create a missing keyring itself, but neither unlocks a locked one nor tells
    // a dismissed prompt from a failure.
    if (!OpenDefaultKeyring(true, why))
        return std::nullopt;

    std::array<quint32, kIdSize / sizeof(quint32)> id;
    QRandomGenerator::system()->fillRange(id.data(), id.size());
    QByteArray blob(kMagic, kMagicSize);
    blob.append(reinterpret_cast<const char*>(id.data()), kIdSize);

    auto job = std::make_unique<QKeychain::WritePasswordJob>(Service());
    job->setKey(*EntryKey(blob));
    job->setBinaryData(QByteArray(strPassword.data(), static_cast<qsizetype>(strPassword.size())));
    if (!RunJob(job, why))
        return std::nullopt;
    return blob;
}

std::optional<std::string> UnprotectPassword(const QByteArray& blob, std::string* why)
{
    const std::optional<QString> key = EntryKey(blob);
    if (!key) {
        if (why)
            *why = "the saved value is not one this program wrote";
        return std::nullopt;
    }
    CNoticeScope notice;
    // Entries of ours live in the default keyring; unlocked here, a dismissed prompt is told as
    // such rather than as a missing entry.
    if (!OpenDefaultKeyring(false, why))
        return std::nullopt;
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(Service());
    job->setKey(*key);
    if (!RunJob(job, why))
        return std::nullopt;
    const QByteArray data = job->binaryData();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void ForgetProtectedPassword(const QByteArray& blob)
{
    const std::optional<QString> key = EntryKey(blob);
    if (!key)
        return;
    CNoticeScope notice;
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(Service());
    job->setKey(*key);
    RunJob(job);
}

void SetSecretStoreWaitNotice(SecretStoreWaitNotice notice)
{
    WaitNotice() = std::move(notice);
}

#include "secretstore.moc"
