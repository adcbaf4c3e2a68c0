// SPDX-License-Identifier: GPL-3.0-or-later
#include "Event_Log_Form.h"

#include "event_log_file.h"
#include "timeline.h"

#include <QAbstractTableModel>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace {

using Kind = MonitorEvent::Kind;

constexpr qint64 kTimelineSpanMs = 60 * 60 * 1000;
constexpr int kTimelineMargin = 10;

const QColor kTxColour(254, 196, 86);
const QColor kFaultColour(255, 0, 0);
const QColor kLinkFailColour(128, 128, 128);
const QColor kTimeoutColour(160, 0, 160);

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

// The last hour, drawn from the events it is given.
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

    void setSpan(const QList<MonitorEvent> &events, const QDateTime &from, const QDateTime &to)
    {
        m_events = events;
        m_from = from;
        m_to = to;
        const TimelineGeometry geometry = layOut();
        setAccessibleDescription(
            QStringLiteral("TX periods: %1, marks: %2, from %3 to %4")
                .arg(geometry.bars.size())
                .arg(geometry.marks.size())
                .arg(from.toString(QStringLiteral("HH:mm")), to.toString(QStringLiteral("HH:mm"))));
        update();
    }

    QSize sizeHint() const override { return QSize(480, 88); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        const TimelineGeometry geometry = layOut();
        const int left = kTimelineMargin;
        const int trackWidth = width() - 2 * kTimelineMargin;
        const QFontMetrics metrics(font());
        const int markTop = 4;
        const int markHeight = 12;
        const int barTop = markTop + markHeight + 3;
        const int barHeight = 16;
        const int axis = barTop + barHeight + 3;

        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(left, axis, left + trackWidth, axis);
        painter.setPen(palette().color(QPalette::Text));
        for (const TimelineTick &tick : geometry.ticks) {
            const int x = left + tick.x;
            painter.drawLine(x, axis, x, axis + 4);
            const int textWidth = metrics.horizontalAdvance(tick.label);
            const int textLeft = qBound(0, x - textWidth / 2, width() - textWidth);
            painter.drawText(textLeft, axis + 5 + metrics.ascent(), tick.label);
        }

        for (const TimelineBar &bar : geometry.bars) {
            const QRect place(left + bar.left, barTop, bar.right - bar.left, barHeight);
            painter.fillRect(place, kTxColour);
            painter.setPen(kTxColour.darker(140));
            painter.drawRect(place.adjusted(0, 0, -1, -1));
        }

        painter.setRenderHint(QPainter::Antialiasing);
        for (const TimelineMark &mark : geometry.marks) {
            const int x = left + mark.x;
            const QColor colour = markColour(mark.kind);
            painter.setPen(QPen(colour, 2));
            painter.drawLine(x, markTop + markHeight, x, barTop + barHeight);
            painter.setPen(colour.darker(130));
            painter.setBrush(colour);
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
            const int box = metrics.ascent() - 2;
            painter.fillRect(keyLeft, keyTop + 2, box, box, colour);
            keyLeft += box + 4;
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(keyLeft, keyTop + metrics.ascent(), text);
            keyLeft += metrics.horizontalAdvance(text) + 14;
        }
    }

private:
    TimelineGeometry layOut() const
    {
        return LayOutTimeline(m_events, m_from, m_to, width() - 2 * kTimelineMargin);
    }

    QList<MonitorEvent> m_events;
    QDateTime m_from;
    QDateTime m_to;
};

// One day's events, newest first.
class EventTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setEvents(const QList<MonitorEvent> &oldestFirst)
    {
        beginResetModel();
        m_events.clear();
        m_events.reserve(oldestFirst.size());
        for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it)
            m_events << *it;
        endResetModel();
    }

    void addNewest(const MonitorEvent &event)
    {
        beginInsertRows(QModelIndex(), 0, 0);
        m_events.prepend(event);
        endInsertRows();
    }

    const QList<MonitorEvent> &events() const { return m_events; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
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
        const MonitorEvent &event = m_events[index.row()];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0:
                return event.when.toString(QStringLiteral("HH:mm:ss.zzz"));
            case 1:
                return EventTitle(event);
            case 2:
                return EventDetails(event);
            }
        }
        if (role == Qt::ToolTipRole && index.column() == 0)
            return EventTimeText(event.when);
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
            return QStringLiteral("Time");
        case 1:
            return QStringLiteral("Event");
        case 2:
            return QStringLiteral("Details");
        }
        return QVariant();
    }

private:
    QList<MonitorEvent> m_events;
};

TEvent_Log_Form::TEvent_Log_Form(EventLogFile &file, Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_file(file)
{
    setWindowTitle(QStringLiteral("Event Log"));
    setAttribute(Qt::WA_QuitOnClose, false);

    m_timeline = new TimelineView(this);
    Timeline = m_timeline;

    auto *dayLabel = new QLabel(QStringLiteral("&Day:"), this);
    DayEdit = new QDateEdit(this);
    DayEdit->setCalendarPopup(true);
    DayEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dayLabel->setBuddy(DayEdit);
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
    EventTable->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    EventTable->setColumnWidth(
        1, metrics.horizontalAdvance(QStringLiteral("OUT-6 feedback fault")) + 16);
    EventTable->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);

    CloseButton = new QPushButton(QStringLiteral("&Close"), this);

    auto *dayRow = new QHBoxLayout;
    dayRow->addWidget(dayLabel);
    dayRow->addWidget(DayEdit);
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
    setTabOrder(DayEdit, TodayButton);
    setTabOrder(TodayButton, EventTable);
    setTabOrder(EventTable, CloseButton);
    resize(560, 440);

    connect(DayEdit, &QDateEdit::dateChanged, this, [this](QDate day) {
        if (day != m_day)
            showDay(day);
    });
    connect(TodayButton, &QPushButton::clicked, this, [this] { showDay(m_clock().date()); });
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
    return m_model->events();
}

void TEvent_Log_Form::showLog()
{
    const QDateTime now = m_clock();
    m_recentRequest = m_nextRequest++;
    // A day more than the hour: a transmission under way since before the hour still has
    // its beginning among them (the rest is left out at the first tick).
    m_file.readRange(now.addMSecs(-kTimelineSpanMs).addDays(-1), now.addDays(1), m_recentRequest);
    showDay(now.date());
    m_timelineTimer.start();
    show();
    raise();
    activateWindow();
    EventTable->setFocus();
}

void TEvent_Log_Form::showDay(const QDate &day)
{
    m_day = day;
    m_followToday = day == m_clock().date();
    DayEdit->setMaximumDate(qMax(m_clock().date(), day));
    DayEdit->setDate(day);
    m_dayRequest = m_nextRequest++;
    const QDateTime start = day.startOfDay();
    m_file.readRange(start, day.addDays(1).startOfDay(), m_dayRequest);
    showStatus();
}

void TEvent_Log_Form::onRangeRead(int request, const QList<MonitorEvent> &events,
                                  const QString &error)
{
    if (request == m_recentRequest) {
        m_recentRequest = 0;
        m_recent = events;
        tickTimeline();
    }
    if (request == m_dayRequest) {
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
    // A read under way was asked for after this write, so it holds the event already.
    if (m_recentRequest == 0) {
        m_recent << event;
        tickTimeline();
    }
    if (m_dayRequest == 0 && event.when.date() == m_day) {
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
    const QDateTime now = m_clock();
    if (m_followToday && now.date() != m_day)
        showDay(now.date());
    const QDateTime from = now.addMSecs(-kTimelineSpanMs);
    // What has left the hour goes, except the beginning of a transmission still under way.
    qsizetype gone = 0;
    while (gone < m_recent.size() && m_recent[gone].when < from)
        ++gone;
    std::optional<MonitorEvent> openTx;
    for (qsizetype i = 0; i < gone; ++i) {
        if (m_recent[i].kind == Kind::TxBegan)
            openTx = m_recent[i];
        else if (m_recent[i].kind == Kind::TxEnded || m_recent[i].kind == Kind::Started ||
                 m_recent[i].kind == Kind::Ended)
            openTx.reset();
    }
    m_recent.remove(0, gone);
    if (openTx)
        m_recent.prepend(*openTx);
    m_timeline->setSpan(m_recent, from, now);
}

void TEvent_Log_Form::showStatus()
{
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
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
