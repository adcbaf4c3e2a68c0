// SPDX-License-Identifier: GPL-3.0-or-later
#include "Event_Log_Form.h"

#include "event_log_file.h"
#include "timeline.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

using Kind = MonitorEvent::Kind;

// Shows the event log as a sliding one-hour timeline above a table of one day's events. Showing
// the window starts two numbered reads of the file, one for the timeline and one for the day;
// onRangeRead matches each answer to the number still awaited and drops outdated ones. Once a read
// is in, newly written events are added singly. A one-second timer moves the timeline and, while
// today is followed, changes the day at midnight; hiding the window stops it. The UTC choice
// governs the day's limits, the table's times and the timeline's clock together.
constexpr qint64 kTimelineSpanMs = 60 * 60 * 1000;
constexpr int kTimelineMargin = 10;

const QColor kTxColour(254, 196, 86);
const QColor kFaultColour(255, 0, 0);
const QColor kLinkFailColour(128, 128, 128);
const QColor kTimeoutColour(160, 0, 160);

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later; black serves a value outside the three.
QColor markColour(TimelineMark::Kind kind)
{
    switch (kind) {
    case TimelineMark::Kind::Fault:
        return kFaultColour;
    case TimelineMark::Kind::LinkFail:
        return kLinkFailColour;
    case TimelineMark::Kind::TimeoutAlarm:
        return kTimeoutColour;
    }
    return Qt::black;
}

} // namespace

// The last hour, drawn from the events it is given. It lays out again only when an event
// has come or the hour has moved on by a pixel, and paints what it laid out.
class TimelineView : public QWidget
{
public:
    explicit TimelineView(QWidget *parent)
        : QWidget(parent)
    {
        setMinimumHeight(88);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Timeline of the last hour"));
    }

    // Neither setEvents nor add repaints: the change is seen at the next layout, so a burst of
    // events does not cause a repaint for each one.
    void setEvents(const QList<MonitorEvent> &events) { m_timeline.setEvents(events); }
    void add(const MonitorEvent &event) { m_timeline.add(event); }
    const Timeline &timeline() const { return m_timeline; }

    // The hour that ends at `to`, in the clock `to` carries.
    void moveTo(const QDateTime &to)
    {
        m_to = to;
        layOut();
    }

    QSize sizeHint() const override { return QSize(480, 88); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layOut();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        const TimelineGeometry &geometry = m_geometry;
        const int left = kTimelineMargin;
        // Positions in the geometry count from the left margin. In a widget 480 wide the track has
        // 460 pixels, so one pixel stands for about 7.8 seconds.
        const int trackWidth = width() - 2 * kTimelineMargin;
        const QFontMetrics metrics(font());
        const int markTop = 4;
        const int markHeight = 12;
        const int barTop = markTop + markHeight + 3;
        const int barHeight = 16;
        // The heights add up from the top: bars start at 4 + 12 + 3 = 19 and the axis lies at 19 +
        // 16 + 3 = 38. With a font 16 pixels high the key starts at 38 + 7 + 16 = 61, which leaves
        // it room within the fixed height of 88.
        const int axis = barTop + barHeight + 3;

        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(left, axis, left + trackWidth, axis);
        painter.setPen(palette().color(QPalette::Text));
        for (const TimelineTick &tick : geometry.ticks) {
            const int x = left + tick.x;
            painter.drawLine(x, axis, x, axis + 4);
            const int textWidth = metrics.horizontalAdvance(tick.label);
            // Centres the label under its tick but keeps it inside the widget: at width 480, a
            // label 40 wide for a tick at 470 would start at 450 and is moved back to 440.
            const int textLeft = qBound(0, x - textWidth / 2, width() - textWidth);
            painter.drawText(textLeft, axis + 5 + metrics.ascent(), tick.label);
        }

        for (const TimelineBar &bar : geometry.bars) {
            const QRect place(left + bar.left, barTop, bar.right - bar.left, barHeight);
            painter.fillRect(place, kTxColour);
            painter.setPen(kTxColour.darker(140));
            // A one-pixel outline reaches one pixel past its rectangle at the right and bottom, so
            // it is drawn one smaller to stay on the filled bar.
            painter.drawRect(place.adjusted(0, 0, -1, -1));
        }

        // Smoothing is for the triangles' sloping sides and is turned off again before the key's
        // boxes. Marks come after the bars so that a fault during a transmission stays visible.
        painter.setRenderHint(QPainter::Antialiasing);
        for (const TimelineMark &mark : geometry.marks) {
            const int x = left + mark.x;
            const QColor colour = markColour(mark.kind);
            painter.setPen(QPen(colour, 2));
            painter.drawLine(x, markTop + markHeight, x, barTop + barHeight);
            painter.setPen(colour.darker(130));
            painter.setBrush(colour);
            // The triangle reaches 5 pixels to each side, less than the margin of 10, so a mark at
            // either end of the hour is drawn whole.
            const QPolygon triangle(
                {QPoint(x - 5, markTop), QPoint(x + 5, markTop), QPoint(x, markTop + markHeight)});
            painter.drawPolygon(triangle);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);

        // The key, so the colours need no explaining elsewhere.
        int keyLeft = left;
        const int keyTop = axis + 7 + metrics.height();
        for (const auto &[colour, text] :
             {std::pair{kTxColour, QStringLiteral("TX")},
              std::pair{kFaultColour, QStringLiteral("feedback fault")},
              std::pair{kLinkFailColour, QStringLiteral("link FAIL")},
              std::pair{kTimeoutColour, QStringLiteral("TX timeout alarm")}}) {
            // The box starts 2 below the key's top and is the ascent less 2 high, so its lower
            // edge meets the text's baseline.
            const int box = metrics.ascent() - 2;
            painter.fillRect(keyLeft, keyTop + 2, box, box, colour);
            keyLeft += box + 4;
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(keyLeft, keyTop + metrics.ascent(), text);
            keyLeft += metrics.horizontalAdvance(text) + 14;
        }
    }

private:
    void layOut()
    {
        // A resize can come before the first moveTo, when there is no end time to lay out for.
        if (!m_to.isValid())
            return;
        m_timeline.setWidth(width() - 2 * kTimelineMargin);
        // layouts() is compared before and after: if it has not changed, the picture is taken to
        // be the same, which spares a repaint and a new accessible description at that tick.
        const int before = m_timeline.layouts();
        m_geometry = m_timeline.layOut(m_to);
        if (m_timeline.layouts() == before)
            return;
        const QDateTime from = m_to.addMSecs(-kTimelineSpanMs);
        setAccessibleDescription(QStringLiteral("TX periods: %1, marks: %2, from %3 to %4")
                                     .arg(m_geometry.bars.size())
                                     .arg(m_geometry.marks.size())
                                     .arg(from.toString(QStringLiteral("HH:mm")),
                                          m_to.toString(QStringLiteral("HH:mm"))));
        update();
    }

    Timeline m_timeline{kTimelineSpanMs};
    TimelineGeometry m_geometry;
    QDateTime m_to;
};

// One day's events, newest first: row 0 is the last of the list, so a new event costs an
// append whatever the day holds.
class EventTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The list must come oldest first, since at() counts rows from its end. The reset makes
    // attached views discard what they knew of the old rows.
    void setEvents(const QList<MonitorEvent> &oldestFirst)
    {
        beginResetModel();
        m_events = oldestFirst;
        endResetModel();
    }

    void addNewest(const MonitorEvent &event)
    {
        // Views are told of a new row 0 although the event goes to the list's end: with A, B
        // stored and C added, C becomes row 0 and B moves to row 1.
        beginInsertRows(QModelIndex(), 0, 0);
        m_events << event;
        endInsertRows();
    }

    // Times in UTC rather than as each line carries them.
    void setUtc(bool on)
    {
        if (on == m_utc)
            return;
        m_utc = on;
        // The stored times stay as they are; only column 0 and its header read differently. An
        // empty table has no last row to name in dataChanged, hence the check.
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        if (!m_events.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
    }

    // With three events, row 0 is list entry 2 and row 2 is entry 0. The row must exist; data()
    // checks that before calling.
    const MonitorEvent &at(int row) const { return m_events[m_events.size() - 1 - row]; }
    QList<MonitorEvent> newestFirst() const
    {
        return QList<MonitorEvent>(m_events.crbegin(), m_events.crend());
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A table has no child rows, so Qt's models answer 0 for a valid parent.
        return parent.isValid() ? 0 : int(m_events.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 3;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_events.size())
            return QVariant();
        const MonitorEvent &event = at(index.row());
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0:
                return (m_utc ? event.when.toUTC() : event.when)
                    .toString(QStringLiteral("HH:mm:ss.zzz"));
            case 1:
                return EventTitle(event);
            case 2:
                return EventDetails(event);
            }
        }
        // The tooltip is made from the event's time as stored, whichever clock the column shows.
        if (role == Qt::ToolTipRole && index.column() == 0)
            return EventTimeText(event.when);
        // Link failures are grey, faults raised and timeout alarms red; other kinds get no colour
        // here and keep the view's own.
        if (role == Qt::ForegroundRole && index.column() == 1 &&
            (event.kind == Kind::FaultRaised || event.kind == Kind::TimeoutAlarm ||
             event.kind == Kind::LinkFail))
            return QColor(event.kind == Kind::LinkFail ? QColor(96, 96, 96) : QColor(192, 0, 0));
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        switch (section) {
        case 0:
            return m_utc ? QStringLiteral("Time (UTC)") : QStringLiteral("Time");
        case 1:
            return QStringLiteral("Event");
        case 2:
            return QStringLiteral("Details");
        }
        return QVariant();
    }

private:
    QList<MonitorEvent> m_events; // oldest first
    bool m_utc = false;
};

// Builds the window without reading anything or starting the timer; showLog does both. The file is
// kept by reference and must outlive the window. An empty clock is replaced by the system's local
// time.
TEvent_Log_Form::TEvent_Log_Form(EventLogFile &file, Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_file(file)
{
    setWindowTitle(QStringLiteral("Event Log"));
    // Qt quits when the last window with this attribute closes; without it, an open log does not
    // keep the application running after the main window is gone.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_timeline = new TimelineView(this);
    Timeline = m_timeline;

    auto *dayLabel = new QLabel(QStringLiteral("&Day:"), this);
    DayEdit = new QDateEdit(this);
    DayEdit->setCalendarPopup(true);
    DayEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dayLabel->setBuddy(DayEdit);
    UtcCheckBox = new QCheckBox(QStringLiteral("&UTC"), this);
    UtcCheckBox->setToolTip(QStringLiteral("Days and times in UTC rather than local time"));
    TodayButton = new QPushButton(QStringLiteral("&Today"), this);
    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);

    m_model = new EventTableModel(this);
    EventTable = new QTableView(this);
    EventTable->setModel(m_model);
    EventTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    EventTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EventTable->verticalHeader()->hide();
    EventTable->horizontalHeader()->setStretchLastSection(true);
    EventTable->setAccessibleName(QStringLiteral("Events, newest first"));
    const QFontMetrics metrics(EventTable->font());
    // Widths are measured from sample texts in the table's font, so they follow its size; the last
    // column takes the rest.
    EventTable->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00:00:00.000 (UTC)")) +
                                      16);
    EventTable->setColumnWidth(
        1, metrics.horizontalAdvance(QStringLiteral("OUT-6 feedback fault")) + 16);
    EventTable->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);

    CloseButton = new QPushButton(QStringLiteral("&Close"), this);

    auto *dayRow = new QHBoxLayout;
    dayRow->addWidget(dayLabel);
    dayRow->addWidget(DayEdit);
    dayRow->addWidget(UtcCheckBox);
    dayRow->addWidget(TodayButton);
    dayRow->addWidget(StatusLabel, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Timeline);
    layout->addLayout(dayRow);
    layout->addWidget(EventTable, 1);
    layout->addLayout(buttons);
    setTabOrder(DayEdit, UtcCheckBox);
    setTabOrder(UtcCheckBox, TodayButton);
    setTabOrder(TodayButton, EventTable);
    setTabOrder(EventTable, CloseButton);
    resize(560, 440);

    // showDay stores m_day before it sets the date here, so the change it causes itself matches
    // m_day and does not start a second read.
    connect(DayEdit, &QDateEdit::dateChanged, this, [this](QDate day) {
        if (day != m_day)
            showDay(day);
    });
    connect(UtcCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        applyUtc(on);
        emit utcChosen(on);
    });
    connect(TodayButton, &QPushButton::clicked, this, [this] { showDay(today()); });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_file, &EventLogFile::written, this, &TEvent_Log_Form::onWritten);
    connect(&m_file, &EventLogFile::rangeRead, this, &TEvent_Log_Form::onRangeRead);
    connect(&m_file, &EventLogFile::writeFailed, this, &TEvent_Log_Form::onWriteFailed);

    // Once a second: the hour on show slides on even when nothing happens.
    m_timelineTimer.setInterval(1000);
    connect(&m_timelineTimer, &QTimer::timeout, this, &TEvent_Log_Form::tickTimeline);
}

TEvent_Log_Form::~TEvent_Log_Form() = default;

QList<MonitorEvent> TEvent_Log_Form::tableEvents() const
{
    return m_model->newestFirst();
}

QList<MonitorEvent> TEvent_Log_Form::timelineEvents() const
{
    return m_timeline->timeline().events();
}

void TEvent_Log_Form::setUtc(bool on)
{
    // Blocks toggled, whose handler would emit utcChosen as if the user had clicked; applyUtc
    // therefore has to be called directly.
    const QSignalBlocker quiet(UtcCheckBox);
    UtcCheckBox->setChecked(on);
    applyUtc(on);
}

bool TEvent_Log_Form::utc() const
{
    return m_utc;
}

QDateTime TEvent_Log_Form::shownNow() const
{
    const QDateTime now = m_clock();
    return m_utc ? now.toUTC() : now;
}

QDate TEvent_Log_Form::today() const
{
    return shownNow().date();
}

// The day depends on the clock shown: an event at 23:30 local time in a zone two hours behind UTC
// falls on the next day, at 01:30, in UTC.
QDate TEvent_Log_Form::shownDate(const MonitorEvent &event) const
{
    return m_utc ? event.when.toUTC().date() : event.when.date();
}

void TEvent_Log_Form::applyUtc(bool on)
{
    if (on == m_utc)
        return;
    // Must be set before today() and showDay, which both read it. At 23:30 on the 4th, two hours
    // behind UTC, turning UTC on while today is followed moves the table to the 5th.
    m_utc = on;
    m_model->setUtc(on);
    // Before the first showDay there is no day to read again; the choice is kept for later.
    if (!m_day.isValid())
        return;
    // The same date, now counted on the other clock; today stays today.
    showDay(m_followToday ? today() : m_day);
    if (isVisible())
        tickTimeline();
}

void TEvent_Log_Form::showLog()
{
    // At 14:00 the timeline's read runs from 13:00 yesterday to 14:00 tomorrow; the late end takes
    // in events stamped after this moment.
    const QDateTime now = m_clock();
    m_recentRequest = m_nextRequest++;
    // A day more than the hour: a transmission under way since before the hour still has
    // its beginning among them (the rest is left out at the first tick).
    m_file.readRange(now.addMSecs(-kTimelineSpanMs).addDays(-1), now.addDays(1), m_recentRequest);
    showDay(today());
    m_timelineTimer.start();
    show();
    raise();
    activateWindow();
    EventTable->setFocus();
}

void TEvent_Log_Form::showDay(const QDate &day)
{
    m_day = day;
    const QDate now = today();
    m_followToday = day == now;
    // The limit is normally today, raised when a later day is asked for. It has to be set before
    // the date, or the date edit would hold a new day back at yesterday's limit just after
    // midnight.
    DayEdit->setMaximumDate(qMax(now, day));
    DayEdit->setDate(day);
    // A new number outdates a day read still under way: its answer no longer matches and is
    // ignored, so quick changes of day end with the last one chosen. Numbers start at 1, leaving 0
    // for no read awaited.
    m_dayRequest = m_nextRequest++;
    // A UTC day runs from midnight to midnight. A local day may last 23 or 25 hours, or start
    // after 00:00 where the clocks change at midnight, which startOfDay allows for.
    if (m_utc)
        m_file.readRange(QDateTime(day, QTime(0, 0), QTimeZone::utc()),
                         QDateTime(day.addDays(1), QTime(0, 0), QTimeZone::utc()), m_dayRequest);
    else
        m_file.readRange(day.startOfDay(), day.addDays(1).startOfDay(), m_dayRequest);
    showStatus();
}

void TEvent_Log_Form::onRangeRead(int request, const QList<MonitorEvent> &events,
                                  const QString &error)
{
    if (request == m_recentRequest) {
        m_recentRequest = 0;
        m_timeline->setEvents(events);
        // Draws the events read at once rather than at the next tick.
        tickTimeline();
    }
    if (request == m_dayRequest) {
        // Cleared before showStatus, which says that it is reading for as long as a number is set
        // here; from now on onWritten may add to the table.
        m_dayRequest = 0;
        m_readError = error;
        m_model->setEvents(events);
        showStatus();
        emit dayShown(m_day);
    }
}

void TEvent_Log_Form::onWritten(const MonitorEvent &event)
{
    m_writeError.clear();
    // Nobody looks: showLog reads both spans afresh, with this event in them.
    if (isHidden())
        return;
    // A read under way was asked for after this write, so it holds the event already. The
    // timeline takes it in at once and draws it at its next tick.
    if (m_recentRequest == 0)
        m_timeline->add(event);
    // An event of another day is left out of the table; it appears when that day is read from the
    // file.
    if (m_dayRequest == 0 && shownDate(event) == m_day) {
        m_model->addNewest(event);
        showStatus();
    }
}

void TEvent_Log_Form::onWriteFailed(const QString &reason)
{
    m_writeError = reason;
    showStatus();
}

void TEvent_Log_Form::tickTimeline()
{
    const QDateTime now = shownNow();
    // Just after midnight the date differs from m_day and the table moves to the new day. A past
    // day chosen by the user stays, as m_followToday is then false.
    if (m_followToday && now.date() != m_day)
        showDay(now.date());
    m_timeline->moveTo(now);
}

void TEvent_Log_Form::showStatus()
{
    // A read under way comes first, then its error, then the count. A write error is kept apart
    // from these and added to whichever applies, so neither hides the other.
    QString text;
    if (m_dayRequest != 0)
        text = QStringLiteral("Reading…");
    else if (!m_readError.isEmpty())
        text = QStringLiteral("Cannot read %1").arg(m_readError);
    else
        text = m_model->rowCount() == 1 ? QStringLiteral("1 event")
                                        : QStringLiteral("%1 events").arg(m_model->rowCount());
    if (!m_writeError.isEmpty())
        text += QStringLiteral(" — the log cannot be written: %1").arg(m_writeError);
    StatusLabel->setText(text);
}

void TEvent_Log_Form::hideEvent(QHideEvent *event)
{
    // Nothing to keep moving while nobody looks; showLog reads the file afresh.
    m_timelineTimer.stop();
    QWidget::hideEvent(event);
}

void TEvent_Log_Form::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget does not close on Escape as a QDialog does. The key arrives here when the
    // focused control has not used it.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
