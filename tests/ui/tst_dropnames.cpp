// Names that are not UTF-8 (or hold a NUL) at the windows' drops: refused with an alert
// that names them, never read as the name of another file.

#include "AppClass.h"
#include "DropIntake.h"
#include "InstalledFake.h"
#include "JobTestKit.h"
#include "Localization.h"
#include "RawTree.h"
#include "RecordingAlerts.h"
#include "vqStripeListBox.h"
#include "wind_ImageFormat.h"
#include "wind_Main.h"

#include <QMimeData>
#include <QScopeGuard>
#include <QtTest>

class TestDropNames : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;
    std::unique_ptr<AppClass> app;
    QList<FolderItem> dropped;

    // Records the items of the batch the window starts instead of running it.
    struct StartRecorder : InstalledFake<BatchStarter>
    {
        QList<FolderItem> *into = nullptr;
        void startBatch(int, const QList<FolderItem> &items, JobEngine::ViewFactory, const SettingsSnapshot &) override
        {
            *into = items;
        }
    };
    StartRecorder recorder;

private Q_SLOTS:
    void initTestCase()
    {
        QString missing;
        QVERIFY2(kit.initCase(&missing), qPrintable(missing));
        app = std::make_unique<AppClass>();
        recorder.into = &dropped;
    }
    void init()
    {
        kit.init();
        dropped.clear();
    }
    void cleanup() { kit.cleanup(); }
    void cleanupTestCase() { app.reset(); }

    // A dropped name that is not UTF-8 reads, decoded, as the name of another folder that
    // exists. It is refused with an alert, and nothing but the other dropped folder is made.
    void notUtf8IsRefusedAtTheDrop()
    {
        RecordingAlerts alerts;
        const QByteArray parent = QFile::encodeName(kit.freshDir());
        auto tidy = qScopeGuard([parent] { removeRawTree(parent); });
        QVERIFY(::mkdir(parent + "/Data\xff", 0755) == 0);
        QVERIFY(writeRaw(parent + "/Data\xff/f.txt", "the folder with the odd name"));
        QVERIFY(::mkdir(parent + "/Data\xef\xbf\xbd", 0755) == 0);   // "Data" + U+FFFD, valid UTF-8
        QVERIFY(writeRaw(parent + "/Data\xef\xbf\xbd/f.txt", "another folder"));
        QVERIFY(::mkdir(parent + "/Fine", 0755) == 0);
        QVERIFY(writeRaw(parent + "/Fine/f.txt", "fine"));
        const QMap<QByteArray, QByteArray> before = rawTree(parent);
        kxApp->DelItem = true;

        auto w = std::make_unique<wind_Main>();
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->selectTab(JobEngine::NewImageTab);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file://" + parent + "/Data%FF\r\nfile://" + parent
                                                          + "/Fine\r\nfile://" + parent + "/Fine%00/f.txt\r\n");
        QDragEnterEvent dragIn(QPoint(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &dragIn);
        QVERIFY(dragIn.isAccepted());
        QDropEvent drop(QPointF(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE_WITH_TIMEOUT(dropped, QList<FolderItem>{FolderItem(QFile::decodeName(parent + "/Fine"))},
                                  TestEnv::kWaitMsec);
        QCOMPARE(alerts.count(), 1);
        const AlertRequest alert = alerts.taken().first();
        QCOMPARE(alert.message, GetStr(QStringLiteral("String.NameNotUTF8"), QStringLiteral("MainWindow")));
        QVERIFY(alert.explanation.contains(QFile::decodeName(parent) + QStringLiteral("/Data")));
        QCOMPARE(alert.explanation.count(QFile::decodeName(parent)), 2);
        const QList<FolderItem> taken = dropped;

        // Only the odd names in a drop: accepted, so the alert can say why nothing starts.
        QMimeData odd;
        odd.setData(QStringLiteral("text/uri-list"), "file://" + parent + "/Data%FF\r\n");
        QDragEnterEvent enter(QPoint(100, 150), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        dropped.clear();
        QDropEvent oddDrop(QPointF(100, 150), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &oddDrop);
        QVERIFY(dropped.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, TestEnv::kWaitMsec);
        // The image windows take their drags through the same intake.
        QVERIFY(DropIntake::localItems(&odd).isEmpty());

        // The batch of what was taken: one image, and of all the folders only the one it
        // was made of is gone (deleted after its image, as set).
        QVERIFY(kit.runBatch(JobEngine::NewImageTab, taken));
        QCOMPARE(ErrorLists::count(), 0);
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{QStringLiteral("Fine.dmg")});
        QMap<QByteArray, QByteArray> expected = before;
        expected.remove("Fine/");
        expected.remove("Fine/f.txt");
        QCOMPARE(rawTree(parent), expected);
    }

    // An image tool window takes the drag of an odd name too, to say why nothing is listed.
    void notUtf8IsRefusedAtAToolWindow()
    {
        RecordingAlerts alerts;
        const QByteArray parent = QFile::encodeName(kit.freshDir());
        auto tidy = qScopeGuard([parent] { removeRawTree(parent); });
        const QString made = kit.makeImage(QStringLiteral("made.dmg"));
        QVERIFY(writeRaw(parent + "/Disk\xff.dmg", TestEnv::readFile(made)));

        wind_ImageFormat *w = ImageFormatWindow();
        auto closeIt = qScopeGuard([w] { w->close(); });
        w->show();
        QMimeData odd;
        odd.setData(QStringLiteral("text/uri-list"), "file://" + parent + "/Disk%FF.dmg\r\n");
        QDragEnterEvent enter(QPoint(100, 150), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 150), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, TestEnv::kWaitMsec);
        const AlertRequest alert = alerts.taken().first();
        QCOMPARE(alert.message, GetStr(QStringLiteral("String.NameNotUTF8"), QStringLiteral("MainWindow")));
        QVERIFY(alert.explanation.contains(QFile::decodeName(parent) + QStringLiteral("/Disk")));
        QCOMPARE(w->list_ImageList->ListCount(), 0);
        QCOMPARE(kit.runs(), QList<QStringList>());
    }
};

QTEST_MAIN(TestDropNames)
#include "tst_dropnames.moc"
