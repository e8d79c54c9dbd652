// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Shared by the settings tests: the profile file, fault fixtures and a record
// of every message Qt and QtKeychain print, to show that none carries a secret.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <QtGlobal>
#include <string>
#include <unistd.h>

namespace settingstest {

inline constexpr char kOrganisation[] = "Local AppWizard-Generated Applications";

inline QString ProfilePath()
{
    const QSettings profile(QSettings::NativeFormat, QSettings::UserScope,
                            QCoreApplication::organizationName(),
                            QCoreApplication::applicationName());
    return profile.fileName();
}

inline void RemoveProfile()
{
    const QString path = ProfilePath();
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

inline void WriteProfileFile(const QByteArray& content)
{
    RemoveProfile();
    QDir().mkpath(QFileInfo(ProfilePath()).path());
    QFile f(ProfilePath());
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

inline QByteArray ProfileBytes()
{
    QFile f(ProfilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes a file or folder refuse writes, or take them again. Permission bits do not stop
// root, an immutable file does; false when neither can be had here.
inline bool SetWritable(const QString& path, bool writable)
{
    if (geteuid() == 0)
        return QProcess::execute("chattr", {writable ? "-i" : "+i", path}) == 0;
    QFile::Permissions p = QFile::ReadOwner;
    if (QFileInfo(path).isDir())
        p |= QFile::ExeOwner;
    return QFile::setPermissions(path, writable ? p | QFile::WriteOwner : p);
}

// The ways a profile takes no writes, root included: rows of "fault" and of "why", the words the
// reason given to the user holds.
inline void AddUnwritableProfileRows()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("why");
    QTest::newRow("the profile file replaced by a folder") << "folder"
                                                           << "is a folder";
    QTest::newRow("read-only profile folder") << "read-only"
                                              << "no file can be created in";
}

// Makes the profile take no writes as fault says; false when that cannot be had here. Undone
// by MakeProfileWritable.
inline bool MakeProfileUnwritable(const QString& fault)
{
    if (fault == "folder") {
        RemoveProfile();
        return QDir().mkpath(ProfilePath());
    }
    return SetWritable(QFileInfo(ProfilePath()).path(), false);
}

inline void MakeProfileWritable(const QString& fault)
{
    if (fault == "folder")
        RemoveProfile();
    else
        SetWritable(QFileInfo(ProfilePath()).path(), true);
}

// Every message Qt's handler sees while the test runs; it is passed on too.
class MessageLog {
public:
    static void Install() { s_previous = qInstallMessageHandler(&Handler); }
    static const QStringList& Messages() { return s_messages; }
    // The first message that contains the secret, or an empty string.
    static QString Containing(const std::string& secret)
    {
        const QString text = QString::fromLocal8Bit(secret.data(), qsizetype(secret.size()));
        for (const QString& m : s_messages)
            if (m.contains(text))
                return m;
        return {};
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        s_messages << msg;
        if (s_previous)
            s_previous(type, context, msg);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_messages;
};

} // namespace settingstest
