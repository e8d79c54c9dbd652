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

// Lines of an edit (separated by LF) as 8-bit text with CR LF between them, as a report carries
// its comment.
inline std::string ToCrLf(const QString& text)
{
    const std::string lf = ToLocal8(text);
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

inline QString FromCrLf(const std::string& text)
{
    QString s = FromLocal8(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}
