// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/annotation.h"

#include <algorithm>

namespace {

// d (1 - a) + c a with a in [0, 255], each channel rounded to nearest: red and blue side by
// side in one word, green alone; every intermediate stays below 65153, where the shifts divide
// by 255 exactly.
inline QRgb Mix(QRgb c, QRgb d, uint a)
{
    const uint ia = 255 - a;
    const auto div255 = [](uint t) {
        return ((t + 0x00010001u + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    };
    const uint rb = div255((c & 0x00ff00ffu) * a + (d & 0x00ff00ffu) * ia + 0x007f007fu);
    const uint g = div255(((c >> 8) & 0xffu) * a + ((d >> 8) & 0xffu) * ia + 0x7fu);
    return 0xff000000u | rb | (g << 8);
}

} // namespace

// Built for AVX2 as well, chosen when the program loads: the compiler turns the pixel loops into
// vector instructions, eight pixels a step, which blends a large translucent mark such as a
// highlighter at a fraction of the cost of a pixel at a time, with the same integer results.
__attribute__((target_clones("avx2", "default"))) void BlendCoverage(const CCoverage& coverage,
                                                                     uchar* bits, qsizetype stride,
                                                                     int width, int top, int count,
                                                                     const QPoint& origin)
{
    const QRgb c = coverage.colour;
    const uint ca = qAlpha(c);
    const QRgb opaque = c | 0xff000000u;
    const auto first =
        std::lower_bound(coverage.runs.begin(), coverage.runs.end(), top + origin.y(),
                         [](const CCoverage::Run& r, int row) { return r.y < row; });
    for (auto run = first; run != coverage.runs.end() && run->y - origin.y() < top + count; ++run) {
        const int y = run->y - origin.y();
        const int left = std::max(run->left - origin.x(), 0);
        const int right = std::min(run->right - origin.x(), width);
        if (left >= right)
            continue;
        QRgb* line = reinterpret_cast<QRgb*>(bits + (y - top) * stride);
        if (run->at == CCoverage::kFull) {
            if (ca == 255) {
                std::fill(line + left, line + right, opaque);
            } else {
                for (int x = left; x < right; ++x)
                    line[x] = Mix(c, line[x], ca);
            }
            continue;
        }
        const uint8_t* alpha = coverage.alpha.data() + run->at;
        const int start = run->left - origin.x();
        for (int x = left; x < right; ++x) {
            const uint a = ca == 255 ? alpha[x - start] : (alpha[x - start] * ca + 127) / 255;
            line[x] = a == 255 ? opaque : Mix(c, line[x], a);
        }
    }
}
