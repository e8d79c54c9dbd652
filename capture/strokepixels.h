// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPen>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <vector>

// The picture's pixels a stroke's segments cover at the picture's scale, found with Qt's own
// rasteriser as each segment is drawn, so that composing the picture for a send fills runs of
// pixels instead of stroking every segment again.
//
// Each segment is stroked alone on a small image over its own part of the picture, moved there
// by the painter's translation: the rasteriser covers the same pixels after a move by whole
// pixels, as long as nothing clips the segment but the picture's own edges, and the small image
// reaches one of those edges only where the picture does.
class CStrokePixels {
public:
    struct Run {
        int y, left, right; // row y, columns [left, right)
    };
    struct Segment {
        QPoint from, to;      // at the picture's scale
        uint32_t first, last; // its runs, top row first
        bool kept;            // false: not found here (see Add); it is stroked when composed
    };

    // How far beyond a segment's ends the pen's pixels can lie: half its width for the round caps,
    // with room for the rasteriser's rounding.
    static int Reach(const QPen& pen) { return pen.width() + 1; }

    // Beyond this distance from the picture's origin the rasteriser's own clipping may depend on
    // where the image it draws on lies.
    static constexpr int kNear = 1 << 20;
    static bool Near(const QPoint& p);

    // The segment from -> to stroked with pen, aliased, on a picture of the given size; scratch
    // is the caller's, kept between calls. A segment with an end beyond kNear, or whose part of
    // the picture is larger than any mouse move makes, is recorded without its pixels.
    void Add(const QPoint& from, const QPoint& to, const QPen& pen, const QSize& picture,
             QImage& scratch);

    const std::vector<Segment>& Segments() const { return m_segments; }
    const std::vector<Run>& Runs() const { return m_runs; }

private:
    std::vector<Segment> m_segments;
    std::vector<Run> m_runs;
};
