// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Text is kept as 8-bit bytes in the locale's encoding; QString appears only
// at the widget edge.

#include <QString>
#include <string>

inline QString FromLocal8(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string ToLocal8(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}
