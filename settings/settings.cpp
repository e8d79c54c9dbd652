// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include "settings/secretstore.h"
#include "settings/settingslog.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>
#include <memory>

Q_LOGGING_CATEGORY(lcSettings, "orvicap.settings", QtWarningMsg)

namespace {

using namespace profile;

std::unique_ptr<QSettings> OpenProfile()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
}

QString Key(const std::string& section, const std::string& entry)
{
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(entry);
}

QVariant ReadValue(const std::string& section, const std::string& entry)
{
    // A profile that cannot be read or parsed simply holds nothing.
    return OpenProfile()->value(Key(section, entry));
}

ProfileValueType TypeOf(const QVariant& v)
{
    if (!v.isValid())
        return ProfileValueType::Missing;
    switch (v.typeId()) {
    case QMetaType::QString:
        return ProfileValueType::Text;
    case QMetaType::QByteArray:
        return ProfileValueType::Binary;
    default:
        return ProfileValueType::Other;
    }
}

bool WriteValue(const std::string& section, const std::string& entry, const QVariant& value)
{
    const auto profile = OpenProfile();
    const QString key = Key(section, entry);
    const QVariant before = profile->value(key);
    profile->setValue(key, value);
    profile->sync();
    if (profile->status() != QSettings::AccessError)
        return true;
    qCInfo(lcSettings) << "could not write" << key << "to" << profile->fileName();
    // QSettings keeps an unwritten change in its per-process cache and would
    // show it to the next reader; put back what the profile really holds.
    if (before.isValid())
        profile->setValue(key, before);
    else
        profile->remove(key);
    return false;
}

std::string Bytes(const QByteArray& a)
{
    return std::string(a.constData(), static_cast<size_t>(a.size()));
}

} // namespace

std::string CSettings::GetProfileString(const std::string& section, const std::string& entry,
                                        const std::string& strDefault) const
{
    const QVariant v = ReadValue(section, entry);
    switch (TypeOf(v)) {
    case ProfileValueType::Text:
        return Bytes(v.toString().toLocal8Bit());
    case ProfileValueType::Binary:
        return Bytes(v.toByteArray());
    default:
        return strDefault;
    }
}

bool CSettings::WriteProfileString(const std::string& section, const std::string& entry,
                                   const std::string& value)
{
    const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    const QString text = QString::fromLocal8Bit(bytes);
    // Bytes that are no text in the locale's encoding are kept as they are.
    if (text.toLocal8Bit() != bytes)
        return WriteValue(section, entry, bytes);
    return WriteValue(section, entry, text);
}

bool CSettings::GetProfileBinary(const std::string& section, const std::string& entry,
                                 QByteArray& data) const
{
    const QVariant v = ReadValue(section, entry);
    if (TypeOf(v) != ProfileValueType::Binary)
        return false;
    data = v.toByteArray();
    return true;
}

bool CSettings::WriteProfileBinary(const std::string& section, const std::string& entry,
                                   const QByteArray& data)
{
    return WriteValue(section, entry, data);
}

ProfileValueType CSettings::GetProfileType(const std::string& section,
                                           const std::string& entry) const
{
    return TypeOf(ReadValue(section, entry));
}

void CSettings::LoadSettings()
{
    m_strUrl = GetProfileString(kSection, kUrl);
    m_strPort = GetProfileString(kSection, kPort);
    m_strProject = GetProfileString(kSection, kProject);
    m_strEmail = GetProfileString(kSection, kEmail);
    m_strUsername = GetProfileString(kSection, kUsername);

    m_strPassword.clear();
    m_strPasswordProblem.clear();
    switch (GetProfileType(kSection, kPassword)) {
    case ProfileValueType::Binary: {
        QByteArray blob;
        GetProfileBinary(kSection, kPassword, blob);
        std::string why;
        m_strPassword = UnprotectPassword(blob, &why).value_or(std::string());
        if (m_strPassword.empty() && !why.empty())
            m_strPasswordProblem = "The saved password could not be read from the desktop's "
                                   "secret store: " +
                                   why + ".";
        qCInfo(lcSettings) << "stored password" << (m_strPassword.empty() ? "unavailable" : "read")
                           << "from the secret store";
        break;
    }
    case ProfileValueType::Text:
        m_strPassword = GetProfileString(kSection, kPassword);
        break;
    default:
        break;
    }
}

bool CSettings::StorePassword(const std::string& strPassword)
{
    const std::optional<QByteArray> blob = ProtectPassword(strPassword);
    if (!blob) {
        qCInfo(lcSettings) << "the secret store did not take the password";
        return false;
    }
    QByteArray before;
    const bool hadBlob = GetProfileBinary(kSection, kPassword, before);
    if (!WriteProfileBinary(kSection, kPassword, *blob)) {
        // Nothing names the new entry: drop it rather than leave it behind.
        ForgetProtectedPassword(*blob);
        return false;
    }
    // The entry the old value named is no longer referred to.
    if (hadBlob)
        ForgetProtectedPassword(before);
    return true;
}

bool HaveSettings(CSettings& app, std::string& strCurrentPassword)
{
    app.LoadSettings();
    if (strCurrentPassword.empty())
        strCurrentPassword = app.m_strPassword;
    const bool complete = !app.m_strUrl.empty() && !app.m_strPort.empty() &&
                          !app.m_strEmail.empty() && !app.m_strUsername.empty() &&
                          !strCurrentPassword.empty();
    qCInfo(lcSettings).nospace() << "Settings " << (complete ? "complete" : "incomplete")
                                 << ": Url " << !app.m_strUrl.empty() << ", Port "
                                 << !app.m_strPort.empty() << ", Email " << !app.m_strEmail.empty()
                                 << ", Username " << !app.m_strUsername.empty() << ", password "
                                 << !strCurrentPassword.empty();
    return complete;
}
