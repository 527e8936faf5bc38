// Loading the plug-in libraries and binding the application's table of entry points;
// the notification and HI-command plug-ins, which reach the desktop through the host.

#include "Alerts.h"
#include "Attention.h"
#include "Bundle.h"
#include "InstalledFake.h"
#include "PluginBinding.h"
#include "PluginHost.h"
#include "RecordingAlerts.h"
#include "TestEnv.h"

#include <QDir>
#include <QtTest>

#include <unistd.h>

class TestBinding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingLibrary();
    void cutLibrary_data();
    void cutLibrary();
    void bindsAll();
    void registrations();
    void attentionRequest();
    void alertHoldsAttention();
    void characterPalette_data();
    void characterPalette();

private:
    TestEnv m_env;
};

void TestBinding::initTestCase() {}

void TestBinding::missingLibrary()
{
    // A bundle whose plug-ins folder lacks vqMenu and holds a file that is no library.
    const QString root = m_env.makeDir(QStringLiteral("Partial"));
    QDir().mkpath(root + QStringLiteral("/Resources"));
    QDir().mkpath(root + QStringLiteral("/plugins"));
    const QDir real(Bundle::main().pluginsPath());
    for (const QString &lib : real.entryList(QDir::Files)) {
        if (!lib.startsWith(QLatin1String("vqMenu")))
            QVERIFY(QFile::copy(real.filePath(lib), root + QStringLiteral("/plugins/") + lib));
    }
    TestEnv::writeFile(root + QStringLiteral("/plugins/vqBroken.so"), "not a library");
    Bundle::main().setRoot(root);

    QString missing;
    QVERIFY(!InitPluginEntrypoints(&missing));
    QCOMPARE(missing, QStringLiteral("vqProcHICmd(type as String) as Integer"));
    QVERIFY(!PluginEntrypointsBound());
    // The unbound member gives its failure value; the others work.
    QCOMPARE(vqProcHICmd("chrp"), -1);
    QVERIFY(!GetXPath(FolderItem(root)).isEmpty());

    Bundle::main().setRoot(m_env.bundle());
}

void TestBinding::cutLibrary_data()
{
    QTest::addColumn<qint64>("length");
    // An interrupted copy: the header and part of the code, or the header alone.
    QTest::newRow("40,000 bytes") << qint64(40000);
    QTest::newRow("3,000 bytes") << qint64(3000);
}

void TestBinding::cutLibrary()
{
    // Loading such a file would end the process with SIGBUS.
    QFETCH(qint64, length);
    const QString root = m_env.makeDir(QStringLiteral("Cut-%1").arg(length));
    QDir().mkpath(root + QStringLiteral("/Resources"));
    const QString plugins = root + QStringLiteral("/plugins/");
    QDir().mkpath(plugins);
    const QDir real(Bundle::main().pluginsPath());
    for (const QString &lib : real.entryList(QDir::Files))
        QVERIFY(QFile::copy(real.filePath(lib), plugins + lib));
    QFile cut(plugins + QStringLiteral("vqzlib.so"));
    QVERIFY(cut.size() > length);
    QVERIFY(cut.resize(length));

    QStringList errors;
    QCOMPARE(PluginHost::instance().loadFolder(plugins, &errors), real.entryList(QDir::Files).size() - 1);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(QLatin1String("vqzlib.so: ")), qPrintable(errors[0]));

    // The start-up finds the library's members missing, as for a library not there.
    Bundle::main().setRoot(root);
    QString missing;
    QVERIFY(!InitPluginEntrypoints(&missing));
    QCOMPARE(missing, QStringLiteral("vqzlibUncompress(data as String, size As UInt32) as String"));
    Bundle::main().setRoot(m_env.bundle());
}

void TestBinding::bindsAll()
{
    QString missing = QStringLiteral("unchanged");
    QVERIFY(InitPluginEntrypoints(&missing));
    QVERIFY(missing.isEmpty());
    QVERIFY(PluginEntrypointsBound());
}

void TestBinding::registrations()
{
    PluginHost &host = PluginHost::instance();
    // Instance data sizes as the class records declare them.
    QCOMPARE(host.instanceDataSize("vqzlib"), 4);
    QCOMPARE(host.instanceDataSize("vqbzip2"), 4);
    QCOMPARE(host.instanceDataSize("vqNotification"), 38);
    QCOMPARE(host.instanceDataSize("FolderItem"), -1);   // an extension, not a class
    // Registered but not bound by the application.
    for (const char *decl : {"FolderItem.GetHqxName() as String", "FolderItem.FSRename(Name As String) As Integer",
                             "vqFindFolder(kind as String) as FolderItem",
                             "vqzlibCompress(data as String, level As Integer) as String", "vqPluginVers() as String"})
        QVERIFY2(host.lookup(decl), decl);
    // Declaration texts match byte for byte, letter case included.
    QVERIFY(!host.lookup("FolderItem.GetXPath() As String"));
    QVERIFY(!host.lookup("vqzlib.write(data As String) As Integer"));
}

void TestBinding::attentionRequest()
{
    struct Recorder : InstalledFake<AttentionPresenter>
    {
        QList<bool> calls;
        void attentionChanged(bool raised) override { calls << raised; }
    };
    auto hook = std::make_unique<Recorder>();
    {
        vqNotification outer;
        QCOMPARE(Attention::activeCount(), 1);
        outer.Open();   // stands already: not raised twice
        QCOMPARE(Attention::activeCount(), 1);
        {
            vqNotification inner;
            QCOMPARE(Attention::activeCount(), 2);
        }
        QCOMPARE(Attention::activeCount(), 1);
        outer.Close();
        QCOMPARE(Attention::activeCount(), 0);
        outer.Open();
        QCOMPARE(Attention::activeCount(), 1);
    }
    QCOMPARE(Attention::activeCount(), 0);
    const QList<bool> calls = hook->calls;
    hook.reset();
    // The hook hears the first raise and the last withdrawal only.
    QCOMPARE(calls, (QList<bool>{true, false, true, false}));
}

void TestBinding::alertHoldsAttention()
{
    struct Presenter : RecordingAlerts
    {
        int standing = -1;
        int present(const AlertRequest &r) override
        {
            standing = Attention::activeCount();
            return RecordingAlerts::present(r);
        }
    } presenter;
    StdAlert(1, 0, QStringLiteral("Message"), QStringLiteral("Explanation"), nullptr);
    QCOMPARE(presenter.standing, 1);
    QCOMPARE(Attention::activeCount(), 0);
}

void TestBinding::characterPalette_data()
{
    QTest::addColumn<QString>("program");   // a program put on PATH, "" for none
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("status");
    QTest::newRow("gucharmap installed") << "gucharmap" << QByteArray("chrp") << 0;
    QTest::newRow("kcharselect installed") << "kcharselect" << QByteArray("chrp") << 0;
    QTest::newRow("no character map") << "" << QByteArray("chrp") << -9874;
    QTest::newRow("other command") << "gucharmap" << QByteArray("abcd") << -9874;
}

void TestBinding::characterPalette()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, command);
    QFETCH(int, status);
    const QString bin = m_env.makeDir(QStringLiteral("bin-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    if (!program.isEmpty())
        QVERIFY(QFile::link(QStringLiteral("/bin/true"), bin + QLatin1Char('/') + program));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin));
    const int got = vqProcHICmd(command);
    qputenv("PATH", savedPath);
    QCOMPARE(got, status);
}

QTEST_GUILESS_MAIN(TestBinding)
#include "tst_binding.moc"
