#pragma once
// Draws our own icon drawings: a small, strict subset of SVG, so the scalable icon we ship
// and the bitmaps rendered from it at build time are the same drawing.
//
// Handles: an <svg> root with a viewBox; <rect> (x, y, width, height, rx, ry), <circle>
// (cx, cy, r), <line> (x1, y1, x2, y2) and <polygon> (points), each with fill, stroke
// (#rrggbb or none), stroke-width and stroke-linecap; <title> and <desc> are ignored.
// Anything else is refused rather than skipped, so an icon never renders differently
// from what a desktop's SVG renderer would show.

#include <QByteArray>
#include <QImage>
#include <QString>

struct SvgIconResult
{
    QImage image;  // null when the drawing was refused
    QString error; // why it was refused, with the line number
};

// Renders the drawing into a square ARGB image of size x size pixels, transparent where
// nothing is drawn.
SvgIconResult renderSvgIcon(const QByteArray &svg, int size);
