// Jobs whose paths cannot be had. The path plug-in is left unbound here, so every path
// comes back empty: each job ends with 25002 before the tool runs and gives a source that
// gave way its name back. The image-to-ISO job included, which would otherwise write
// into the root folder.

#include "JobTestKit.h"

#include <QtTest>

class TestPathFailure : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;
    using Job = int (JobEngine::*)(const FolderItem &, QString &, int &);

private Q_SLOTS:
    void initTestCase()
    {
        kit.env = std::make_unique<TestEnv>();
        kit.logPath = kit.env->home() + QStringLiteral("/hdiutil.log");
        StandInTool::logTo(kit.logPath);
        QVERIFY(!PluginEntrypointsBound());
    }
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

    void everyJob_data()
    {
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::newRow("new image") << 0 << "Photos" << true;
        QTest::newRow("folder to ISO") << 1 << "Photos" << true;
        QTest::newRow("convert, own folder") << 2 << "Disk.dmg" << false;
        QTest::newRow("image to ISO, own folder") << 3 << "Disk.iso" << false;
        QTest::newRow("segment, own folder") << 4 << "Disk.dmg" << false;
    }

    void everyJob()
    {
        QFETCH(int, job);
        QFETCH(QString, name);
        QFETCH(bool, folder);
        const Job jobs[] = {&JobEngine::CreateDMG, &JobEngine::CreateISO, &JobEngine::ConvertDMG,
                            &JobEngine::ConvertISO, &JobEngine::SegmentDMG};
        const QString dir = kit.freshDir();
        const QString src = folder ? kit.makeFolder(name) : kit.makeImage(name, QStringLiteral("UDRW"), 3000, dir);
        kxApp->ExtDirMode = 2;
        kxMake->Format = job == 1 ? 15 : 0;
        kxConv->Format = job == 3 ? 15 : 0;
        kxSegm->SegmentMode = 1;
        kxSegm->SegmentCnt = QStringLiteral("2");
        QString message;
        int code = 0;
        QCOMPARE((kit.engine.get()->*jobs[job])(FolderItem(src), message, code), 25002);
        QVERIFY(kit.runs().isEmpty());
        QVERIFY(JobTestKit::exists(src));
        if (!folder)
            QCOMPARE(JobTestKit::entries(dir), QStringList{name});
        QVERIFY(!JobTestKit::exists(QStringLiteral("/Disk.iso")));
    }

    void resizeUsesThePathAsItComes()
    {
        // The resize step does not test the path: the tool fails on it, and says so.
        const QString image = kit.makeImage(QStringLiteral("Grow.dmg"));
        const int r = kit.engine->ResizeDMG(FolderItem(image), 10, 1);
        QVERIFY(r > 0 && r < 1000);
        QCOMPARE(kit.lastRun(),
                 (QStringList{QStringLiteral("resize"), QStringLiteral("-size"), QStringLiteral("10m"), QString()}));
    }
};

QTEST_GUILESS_MAIN(TestPathFailure)
#include "tst_pathfailure.moc"
