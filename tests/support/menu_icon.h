// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The menu entry's bitmap icon as the build made it (ZENTROVA_ICON_PNG_DIR), for tests that
// hold a window's picture of the icon against it.

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTest>

// Empty when the picture equals the PNG of `app` at the picture's size pixel for pixel;
// otherwise what differs.
inline QString differenceFromMenuIcon(const QPixmap &picture, const QString &app)
{
    const QImage ours = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const QString file = QStringLiteral(ZENTROVA_ICON_PNG_DIR "/%1x%2/apps/%3.png")
                             .arg(ours.width())
                             .arg(ours.height())
                             .arg(app);
    const QImage menu(file);
    if (menu.isNull())
        return QStringLiteral("no icon %1").arg(file);
    if (ours.isNull() || ours.size() != menu.size())
        return QStringLiteral("%1 is %2x%3").arg(file).arg(menu.width()).arg(menu.height());
    const QImage theirs = menu.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            if (ours.pixel(x, y) != theirs.pixel(x, y))
                return QStringLiteral("pixel %1,%2 is %3, the menu's %4")
                    .arg(x)
                    .arg(y)
                    .arg(ours.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(theirs.pixel(x, y), 8, 16, QLatin1Char('0'));
    return QString();
}

// A "size" column with one row for each size the menu has a bitmap of.
inline void addMenuIconSizeRows()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d px", size) << size;
}
