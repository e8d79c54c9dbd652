// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The six Settings, their per-user profile and the current password's rules.

#include <QByteArray>
#include <string>

// Where the Settings live in the profile: one section, one entry each.
namespace profile {
inline constexpr char kSection[] = "SETTINGS";
inline constexpr char kUrl[] = "Url";
inline constexpr char kPort[] = "Port";
inline constexpr char kProject[] = "Project";
inline constexpr char kEmail[] = "Email";
inline constexpr char kUsername[] = "Username";
inline constexpr char kPassword[] = "Password"; // the protected form only
} // namespace profile

// How a profile value is stored.
enum class ProfileValueType {
    Missing,
    Text,   // a string
    Binary, // raw bytes
    Other,  // anything else a foreign writer left there
};

class CSettings {
public:
    std::string m_strUrl;
    std::string m_strPort;
    std::string m_strProject;
    std::string m_strEmail;
    std::string m_strUsername;
    std::string m_strPassword;
    // Why the saved password could not be had from the secret store at the last load; empty
    // when it was, or when none is saved.
    std::string m_strPasswordProblem;

    // Replaces all six Settings with what the profile holds now.
    void LoadSettings();

    // Writes the password in protected form as "Password". Returns false, and
    // leaves the stored value as it was, when it cannot be protected or written.
    bool StorePassword(const std::string& strPassword);

    // The profile: QSettings in native format and user scope, organisation and
    // application name from QCoreApplication. Reads never fail visibly; writes
    // report whether the value reached the profile.
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& strDefault = {}) const;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value);
    bool GetProfileBinary(const std::string& section, const std::string& entry,
                          QByteArray& data) const;
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const QByteArray& data);
    ProfileValueType GetProfileType(const std::string& section, const std::string& entry) const;
};

// Reloads the Settings, fills an empty current password from the stored one and
// tells whether everything needed for sending is there.
bool HaveSettings(CSettings& app, std::string& strCurrentPassword);
