// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QTest>
#include <cstdint>
#include <string>

// Failure messages show byte strings with their escapes.
namespace QTest {
template <> inline char* toString(const std::string& s)
{
    return toPrettyCString(s.data(), qsizetype(s.size()));
}
} // namespace QTest

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

inline const uint8_t* Data(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Deterministic bytes covering all 256 values in an irregular order.
inline std::string Noise(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return s;
}
