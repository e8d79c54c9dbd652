// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "settings/secretstore.h"

#include "settings/settingslog.h"

#include <QCoreApplication>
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

// A secret service that never answers must not hang the program; a person
// unlocking the keyring at its prompt is done well before this.
constexpr std::chrono::milliseconds kJobTimeout{25000};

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

// Runs a job to its end in a local event loop that takes no user input.
// Returns false, and why in why, when the job failed or did not finish in time;
// in that last case the job is let go, since the backend still holds it and may
// call back.
template <class Job> bool RunJob(std::unique_ptr<Job>& job, std::string* why = nullptr)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kJobTimeout, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // It must outlive the backend's late call, so it deletes itself then.
        QKeychain::Job* pending = job.release();
        QObject::connect(pending, &QKeychain::Job::finished, pending, &QObject::deleteLater);
        qCInfo(lcSettings) << "the secret store gave no answer in time";
        if (why)
            *why = "it gave no answer in time";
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

} // namespace

std::optional<QByteArray> ProtectPassword(const std::string& strPassword)
{
    std::array<quint32, kIdSize / sizeof(quint32)> id;
    QRandomGenerator::system()->fillRange(id.data(), id.size());
    QByteArray blob(kMagic, kMagicSize);
    blob.append(reinterpret_cast<const char*>(id.data()), kIdSize);

    auto job = std::make_unique<QKeychain::WritePasswordJob>(Service());
    job->setKey(*EntryKey(blob));
    job->setBinaryData(QByteArray(strPassword.data(), static_cast<qsizetype>(strPassword.size())));
    if (!RunJob(job))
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
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(Service());
    job->setKey(*key);
    RunJob(job);
}
