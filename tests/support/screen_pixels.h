// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading back what a window shows on a virtual screen (see virtual_screen.h): the pixels
// come from the X server, so they are what the user would see, style and palette included.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

// What a part of a widget shows on the screen, grabbed through its top-level window.
inline QImage onScreen(QWidget *widget, const QRect &part)
{
    QWidget *window = widget->window();
    const QPoint at = widget->mapTo(window, part.topLeft());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), part.width(), part.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// A text's own colour: of every pixel of the image, the one farthest from the background
// the text is drawn on (anti-aliased edges lie between the two).
inline QColor farthestFrom(const QImage &image, const QColor &background)
{
    QColor farthest = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (colourDistance(image.pixelColor(x, y), background) >
                colourDistance(farthest, background))
                farthest = image.pixelColor(x, y);
    return farthest;
}
