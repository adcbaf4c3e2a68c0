// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A HexMessage that shows nothing and records every text it was asked to show, for tests
// and fuzz targets of the setup tool's hexadecimal fields.

#include "settings_image.h"

#include <QString>
#include <QStringList>

class RecordingHexMessage final : public HexMessage
{
public:
    // In the order they were reported.
    QStringList texts;

    int shown() const { return int(texts.size()); }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
    void notHexadecimal(const QString &text) override { texts << text; }
};
