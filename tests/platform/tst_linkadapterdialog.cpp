// SPDX-License-Identifier: GPL-3.0-or-later
// The Link Adapter dialog on real folders, offscreen: emulator pseudo-terminals behind
// stable names in a by-id folder of the test's own stand in for plugged-in adapters, with
// their makers' details from a table, and the links it makes are real links in a station
// folder of the test's own.

#include "emulator.h"
#include "link_adapter_dialog.h"
#include "test_files.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// init() plugs this adapter in before each test, and makeDialog() knows the maker's details of its
// device alone. kOther joins only in listFollowsPlugging(), where having no details is the point.
const QString kFtdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A1234567-if00-port0");
const QString kOther = QStringLiteral("usb-Prolific_PL2303_B7-if00-port0");

// Gives one text per column of a top-level row. For an index past the end the item is null and the
// list stays empty, so a comparison fails instead of crashing.
QStringList row(const QTreeWidget *list, int index)
{
    QStringList texts;
    const QTreeWidgetItem *item = list->topLevelItem(index);
    for (int column = 0; item && column < list->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

} // namespace

// Drives the dialog through its own widgets while the folders change under it. Two chains of links
// matter: by-id name to emulator device, which is an adapter being plugged in, and COMn in the
// station folder to by-id name, which is what OK makes. The test functions share one object, so
// init() and cleanup() must leave both folders as they found them.
class tst_LinkAdapterDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listFollowsPlugging();
    void okMakesTheLink_data();
    void okMakesTheLink();

private:
    QString byId(const QString &name) const
    {
        return m_byIdParent.filePath(QStringLiteral("by-id/") + name);
    }
    QString byIdFolder() const { return m_byIdParent.filePath(QStringLiteral("by-id")); }
    // Call it after preparing the station entries that the dialog should find when it comes up.
    std::unique_ptr<LinkAdapterDialog> makeDialog();

    QTemporaryDir m_station;
    QTemporaryDir m_byIdParent;
    // Box 0 stands behind kFtdi; box 1 is the second adapter, or the place an old COM3 link points
    // to.
    SequencerEmulator m_boxes[2];
};

void tst_LinkAdapterDialog::init()
{
    QVERIFY(m_station.isValid());
    QVERIFY(m_byIdParent.isValid());
    // mkdir() fails on a folder that exists already, so this also relies on cleanup() having
    // removed the last one.
    QVERIFY(QDir(m_byIdParent.path()).mkdir(QStringLiteral("by-id")));
    for (SequencerEmulator &box : m_boxes)
        QVERIFY2(box.start(), qPrintable(box.errorString()));
    QVERIFY(QFile::link(m_boxes[0].slavePath(), byId(kFtdi)));
}

void tst_LinkAdapterDialog::cleanup()
{
    for (SequencerEmulator &box : m_boxes)
        box.stop();
    // Removes the links, not the emulator devices they point to.
    QVERIFY(QDir(byIdFolder()).removeRecursively());
    QDir station(m_station.path());
    // With the by-id folder gone, the COM links in the station dangle. QDir lists broken links
    // only when System is among the filters; without it they would stay behind for the next test.
    for (const QString &name :
         station.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY(station.remove(name));
}

std::unique_ptr<LinkAdapterDialog> tst_LinkAdapterDialog::makeDialog()
{
    // The lookup compares device paths as text, so the emulator's path is resolved to its final
    // name first. The lambda holds its own copy because the dialog can call it after this function
    // has returned.
    const QString ftdiDevice = QFileInfo(m_boxes[0].slavePath()).canonicalFilePath();
    auto dialog = std::make_unique<LinkAdapterDialog>(
        m_station.path(), byIdFolder(),
        [ftdiDevice](const QString &device) -> std::optional<AdapterDetails> {
            if (device != ftdiDevice)
                return std::nullopt;
            return AdapterDetails{QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART"),
                                  QStringLiteral("A1234567")};
        });
    // Shown with show() rather than exec(), so control comes back and the test can go on changing
    // folders and clicking.
    dialog->show();
    return dialog;
}

void tst_LinkAdapterDialog::listFollowsPlugging()
{
    // Made before the dialog, so the first listing must already trace COM2 back to this adapter
    // and show it in the last column.
    QVERIFY(QFile::link(byId(kFtdi), m_station.filePath(QStringLiteral("COM2"))));
    const std::unique_ptr<LinkAdapterDialog> dialog = makeDialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->AdapterList->topLevelItemCount(), 1);
    QCOMPARE(row(dialog->AdapterList, 0),
             (QStringList{"FTDI", "FT232R USB UART", "A1234567", "COM2"}));
    // The one adapter there is the one chosen.
    QCOMPARE(dialog->chosenAdapter(), byId(kFtdi));
    QVERIFY(dialog->Buttons->button(QDialogButtonBox::Ok)->isEnabled());

    // Plugged in while the dialog is up: listed, with no details the system gives.
    QVERIFY(QFile::link(m_boxes[1].slavePath(), byId(kOther)));
    // QTRY_COMPARE runs the event loop while it waits, which gives the dialog the chance to notice
    // the change in the folder.
    QTRY_COMPARE(dialog->AdapterList->topLevelItemCount(), 2);
    // Without details the link's name takes the second column and the others stay empty.
    QCOMPARE(row(dialog->AdapterList, 1), (QStringList{"", kOther, "", ""}));
    QCOMPARE(dialog->chosenAdapter(), byId(kFtdi));

    // Unplugged: udev takes the link away, and with the last one the folder too.
    QVERIFY(QFile::remove(byId(kFtdi)));
    QTRY_COMPARE(dialog->AdapterList->topLevelItemCount(), 1);
    // The choice is dropped, not passed on to the adapter that remains, so OK goes grey until the
    // user picks again.
    QCOMPARE(dialog->chosenAdapter(), QString());
    QVERIFY(!dialog->Buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(QDir(byIdFolder()).removeRecursively());
    QTRY_COMPARE(dialog->AdapterList->topLevelItemCount(), 0);
    QCOMPARE(dialog->Message->text(),
             QStringLiteral("No serial adapter is plugged in: %1 is empty or missing.")
                 .arg(byIdFolder()));

    // Back again: the folder is found anew.
    QVERIFY(QDir(m_byIdParent.path()).mkdir(QStringLiteral("by-id")));
    QVERIFY(QFile::link(m_boxes[0].slavePath(), byId(kFtdi)));
    QTRY_COMPARE(dialog->AdapterList->topLevelItemCount(), 1);
    QCOMPARE(dialog->Message->text(), QString());
}

void tst_LinkAdapterDialog::okMakesTheLink_data()
{
    // before: what stands as COM3 ("" nothing, "link" a link to the other box, "file").
    QTest::addColumn<QString>("before");
    // False means that OK must refuse: no signal, the dialog still open and the entry untouched.
    QTest::addColumn<bool>("made");

    QTest::newRow("no COM3 yet") << "" << true;
    QTest::newRow("COM3 links elsewhere") << "link" << true;
    QTest::newRow("COM3 is a file") << "file" << false;
}

void tst_LinkAdapterDialog::okMakesTheLink()
{
    QFETCH(QString, before);
    QFETCH(bool, made);
    const QString entry = m_station.filePath(QStringLiteral("COM3"));
    if (before == QLatin1String("link"))
        QVERIFY(QFile::link(m_boxes[1].slavePath(), entry));
    else if (before == QLatin1String("file"))
        QVERIFY(writeFile(entry, "notes"));

    const std::unique_ptr<LinkAdapterDialog> dialog = makeDialog();
    // The spy must be connected before the click, since the signal is checked straight after it
    // with no waiting.
    QSignalSpy linked(dialog.get(), &LinkAdapterDialog::portLinked);
    dialog->setPort(3);
    QVERIFY(dialog->chooseAdapter(byId(kFtdi)));
    // click() does nothing on a disabled button, so an adapter has to be chosen first.
    dialog->Buttons->button(QDialogButtonBox::Ok)->click();

    if (made) {
        QCOMPARE(linked.size(), 1);
        QCOMPARE(linked.at(0).at(0).toInt(), 3);
        QCOMPARE(linked.at(0).at(1).toString(), byId(kFtdi));
        // The link holds the stable by-id name, not the pseudo-terminal behind it. In the "links
        // elsewhere" row this also shows that the old target was replaced.
        QCOMPARE(QFileInfo(entry).symLinkTarget(), byId(kFtdi));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        return;
    }
    QCOMPARE(linked.size(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->Message->text(),
             QStringLiteral("%1 is not a link; it is left as it is. Move it away to link an "
                            "adapter as COM3.")
                 .arg(entry));
    QCOMPARE(readFile(entry), QByteArray("notes"));
    // Reading follows links, so the contents alone would not prove that the entry is still a plain
    // file.
    QVERIFY(!QFileInfo(entry).isSymLink());
}

QTEST_MAIN(tst_LinkAdapterDialog)
#include "tst_linkadapterdialog.moc"
