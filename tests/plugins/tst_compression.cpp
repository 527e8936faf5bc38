// The gzip and bzip2 stream plug-ins through the bound forwarders: round trips checked
// by the system's own gzip and bzip2, close failures on a full disk, cleared handles
// and descriptors, and the zlib buffer calls.

#include "FolderItem.h"
#include "PluginBinding.h"
#include "PluginHost.h"
#include "TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Text, runs, zeros and noise, so that every kind of block occurs.
QByteArray mixedData(qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    QRandomGenerator rng(42);
    while (out.size() < size) {
        switch (rng.bounded(4)) {
        case 0:
            out += "The quick brown fox jumps over the lazy dog. 0123456789\n";
            break;
        case 1:
            out += QByteArray(int(rng.bounded(1, 4000)), char(rng.bounded(256)));
            break;
        case 2:
            out += QByteArray(2000, '\0');
            break;
        default: {
            QByteArray noise(int(rng.bounded(1, 3000)), Qt::Uninitialized);
            for (char &c : noise)
                c = char(rng.bounded(256));
            out += noise;
        }
        }
    }
    out.truncate(size);
    return out;
}

// The tool's decompressed output of a file, or a null array when it fails.
QByteArray systemDecompress(const QString &tool, const QString &file)
{
    QProcess p;
    p.start(tool, {QStringLiteral("-d"), QStringLiteral("-c"), file});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size()); }

} // namespace

class TestCompression : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gzipRoundTrip_data();
    void gzipRoundTrip();
    void bzip2RoundTrip_data();
    void bzip2RoundTrip();
    void notOpen();
    void closedHandleIsCleared();
    void openTruncates();
    void bzip2BlockSizes_data();
    void bzip2BlockSizes();
    void fullDisk();
    void noDescriptorLeaks();
    void foreignHandle();
    void bufferCalls();

private:
    QString path(const QString &name) const { return m_dir + QLatin1Char('/') + name; }
    TestEnv m_env;
    QString m_dir;
};

void TestCompression::initTestCase()
{
    QString missing;
    QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
    m_dir = m_env.makeDir(QStringLiteral("compress"));
}

void TestCompression::gzipRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("chunk");
    QTest::newRow("empty") << QByteArray() << 1024;
    QTest::newRow("short text") << QByteArray("hello, gzip\n") << 1024;
    QTest::newRow("3 MB mixed, 1,024,000-byte chunks") << mixedData(3 * 1024 * 1024) << 1024000;
    QTest::newRow("300 kB mixed, odd chunks") << mixedData(300 * 1024) << 7777;
}

void TestCompression::gzipRoundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(int, chunk);
    const QString file = path(QStringLiteral("round.gz"));
    {
        vqzlib z;
        QVERIFY(z.WriteOpen(FolderItem(file), "wb4"));
        QVERIFY(z.gzref() > 0);
        for (qsizetype i = 0; i < data.size(); i += chunk)
            QCOMPARE(z.Write(data.mid(i, chunk)), 0);
        z.Close();
        QCOMPARE(z.gzref(), 0);
    }
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), file), data.isNull() ? QByteArray("") : data);

    // And back through our own reader.
    vqzlib r;
    QVERIFY(r.ReadOpen(FolderItem(file), "rb"));
    QByteArray back;
    for (QByteArray part = r.Read(65536); !part.isEmpty(); part = r.Read(65536))
        back += part;
    QVERIFY(r.GetEOF());
    r.Close();
    QCOMPARE(r.gzref(), 0);
    QCOMPARE(back.size(), data.size());
    QVERIFY(back == data);
}

void TestCompression::bzip2RoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short text") << QByteArray("hello, bzip2\n");
    QTest::newRow("1 MB mixed") << mixedData(1024 * 1024);
}

void TestCompression::bzip2RoundTrip()
{
    QFETCH(QByteArray, data);
    const QString file = path(QStringLiteral("round.bz2"));
    {
        vqbzip2 b;
        QVERIFY(b.WriteOpen(FolderItem(file), 2));
        for (qsizetype i = 0; i < data.size(); i += 1024000)
            QCOMPARE(b.Write(data.mid(i, 1024000)), 0);
        b.WriteClose();
        QCOMPARE(b.bz2Ref(), 0);
    }
    QCOMPARE(TestEnv::readFile(file).left(4), QByteArray("BZh2"));
    QCOMPARE(systemDecompress(QStringLiteral("bzip2"), file), data.isNull() ? QByteArray("") : data);

    vqbzip2 r;
    QVERIFY(r.ReadOpen(FolderItem(file)));
    QByteArray back;
    for (QByteArray part = r.Read(100000, false); !part.isEmpty(); part = r.Read(100000, false))
        back += part;
    // After the last byte the stream gives nothing, not an error.
    QCOMPARE(r.Read(100, false), QByteArray());
    r.ReadClose();
    QCOMPARE(r.bz2Ref(), 0);
    QVERIFY(back == data);
}

void TestCompression::notOpen()
{
    vqzlib z;
    QCOMPARE(z.gzref(), 0);
    QCOMPARE(z.Write("abc"), -255);
    QCOMPARE(z.Read(10), QByteArray());
    QCOMPARE(z.GetEOF(), false);
    QCOMPARE(z.SetParams(5, 0), false);
    z.Close();
    QCOMPARE(z.gzref(), 0);

    vqbzip2 b;
    QCOMPARE(b.bz2Ref(), 0);
    QCOMPARE(b.Write("abc"), -255);
    QCOMPARE(b.Read(10, false), QByteArray());
    b.WriteClose();
    b.ReadClose();

    // A failed open leaves nothing open.
    QVERIFY(!z.WriteOpen(FolderItem(m_env.home() + QStringLiteral("/no/such/dir/x.gz")), "wb4"));
    QCOMPARE(z.gzref(), 0);
    QVERIFY(!b.ReadOpen(FolderItem(m_env.home() + QStringLiteral("/missing.bz2"))));
    QCOMPARE(b.bz2Ref(), 0);
}

void TestCompression::closedHandleIsCleared()
{
    const QString file = path(QStringLiteral("closed.gz"));
    vqzlib z;
    QVERIFY(z.WriteOpen(FolderItem(file), "wb4"));
    QCOMPARE(z.Write("data"), 0);
    z.Close();
    QCOMPARE(z.Write("more"), -255);
    z.Close();   // a second close is harmless
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), file), QByteArray("data"));
    // The object can be opened again.
    QVERIFY(z.WriteOpen(FolderItem(file), "wb4"));
    QCOMPARE(z.Write("again"), 0);
    z.Close();
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), file), QByteArray("again"));

    const QString bfile = path(QStringLiteral("closed.bz2"));
    vqbzip2 b;
    QVERIFY(b.WriteOpen(FolderItem(bfile), 2));
    QCOMPARE(b.Write("data"), 0);
    b.WriteClose();
    QCOMPARE(b.Write("more"), -255);
    b.WriteClose();
    QCOMPARE(systemDecompress(QStringLiteral("bzip2"), bfile), QByteArray("data"));
}

void TestCompression::openTruncates()
{
    const QString file = path(QStringLiteral("existing.gz"));
    TestEnv::writeFile(file, QByteArray(100000, 'o'));
    vqzlib z;
    QVERIFY(z.WriteOpen(FolderItem(file), "wb4"));
    z.Close();
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), file), QByteArray(""));
    // A write on a stream opened for reading takes nothing and says so.
    QVERIFY(z.ReadOpen(FolderItem(file), "rb"));
    QVERIFY(z.Write("x") != 0);
    z.Close();
}

void TestCompression::bzip2BlockSizes_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("opens");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("9") << 9 << true;
    QTest::newRow("10") << 10 << false;
}

void TestCompression::bzip2BlockSizes()
{
    QFETCH(int, blockSize);
    QFETCH(bool, opens);
    const QString file = path(QStringLiteral("blocks-%1.bz2").arg(blockSize));
    vqbzip2 b;
    QCOMPARE(b.WriteOpen(FolderItem(file), blockSize), opens);
    QCOMPARE(b.bz2Ref() > 0, opens);
    if (!opens) {
        QCOMPARE(b.Write("x"), -255);
        QVERIFY(!QFile::exists(file));
        return;
    }
    b.WriteClose();
    QCOMPARE(TestEnv::readFile(file).left(4), QByteArray("BZh") + QByteArray::number(blockSize));
}

void TestCompression::fullDisk()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    const FolderItem full(QStringLiteral("/dev/full"));

    // A short write stays in the stream's buffers: the failure shows at the close.
    vqzlib z;
    QVERIFY(z.WriteOpen(full, "wb4"));
    QCOMPARE(z.Write("a little data"), 0);
    z.Close();
    QVERIFY2(z.gzref() < 0, qPrintable(QString::number(z.gzref())));
    QCOMPARE(z.Write("x"), -255);

    // A large write fails at once, and the close keeps reporting it.
    vqzlib big;
    QVERIFY(big.WriteOpen(full, "wb4"));
    QVERIFY(big.Write(mixedData(4 * 1024 * 1024)) != 0);
    big.Close();
    QVERIFY(big.gzref() < 0);

    vqbzip2 b;
    QVERIFY(b.WriteOpen(full, 2));
    QCOMPARE(b.Write("a little data"), 0);
    b.WriteClose();
    QVERIFY2(b.bz2Ref() < 0, qPrintable(QString::number(b.bz2Ref())));

    vqbzip2 bbig;
    QVERIFY(bbig.WriteOpen(full, 2));
    int status = 0;
    const QByteArray chunk = mixedData(1024 * 1024);
    for (int i = 0; i < 8 && status == 0; ++i)
        status = bbig.Write(chunk);
    bbig.WriteClose();
    QVERIFY(status != 0 || bbig.bz2Ref() < 0);
    QVERIFY(bbig.bz2Ref() < 0);
}

void TestCompression::noDescriptorLeaks()
{
    const int before = openDescriptors();
    const QString gz = path(QStringLiteral("leak.gz"));
    const QString bz = path(QStringLiteral("leak.bz2"));
    for (int i = 0; i < 5; ++i) {
        vqzlib z;
        QVERIFY(z.WriteOpen(FolderItem(gz), "wb4"));
        z.Write("abc");
        z.Close();
        vqbzip2 b;
        QVERIFY(b.WriteOpen(FolderItem(bz), 2));
        b.Write("abc");
        b.WriteClose();
        QVERIFY(b.ReadOpen(FolderItem(bz)));
        b.Read(2, false);
        b.ReadClose();
    }
    {
        // Released while still open, reopened while open, and a failed open.
        vqzlib z;
        QVERIFY(z.WriteOpen(FolderItem(gz), "wb4"));
        QVERIFY(z.WriteOpen(FolderItem(gz), "wb4"));
        QVERIFY(!z.WriteOpen(FolderItem(gz), ""));
        vqbzip2 b;
        QVERIFY(b.WriteOpen(FolderItem(bz), 2));
        QVERIFY(b.WriteOpen(FolderItem(bz), 3));
        vqbzip2 r;
        QVERIFY(r.ReadOpen(FolderItem(gz)));   // not bzip2 data: opens, reads fail
        QCOMPARE(r.Read(10, false), QByteArray("!!!!ERROR!!!!"));
    }
    QCOMPARE(openDescriptors(), before);
}

void TestCompression::foreignHandle()
{
    const QString file = path(QStringLiteral("owner.gz"));
    vqzlib owner;
    QVERIFY(owner.WriteOpen(FolderItem(file), "wb4"));
    vqzlib other;
    other.setGzref(owner.gzref());
    // Another object's handle is no stream of this one.
    QCOMPARE(other.Write("intruder"), -255);
    other.Close();
    QCOMPARE(owner.Write("owner"), 0);
    owner.Close();
    QCOMPARE(owner.gzref(), 0);
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), file), QByteArray("owner"));
}

void TestCompression::bufferCalls()
{
    using Compress = REALstring (*)(REALstring, int32_t);
    auto compress = reinterpret_cast<Compress>(
        PluginHost::instance().lookup("vqzlibCompress(data as String, level As Integer) as String"));
    QVERIFY(compress);
    auto zlibCompress = [&](const QByteArray &d, int level) {
        REALstringStruct s = PluginHost::borrowString(d);
        return PluginHost::takeString(compress(&s, level));
    };

    const QByteArray data = mixedData(200000);
    const QByteArray packed = zlibCompress(data, 6);
    QVERIFY(!packed.isEmpty());
    QCOMPARE(vqzlibUncompress(packed, quint32(data.size())), data);
    QCOMPARE(vqzlibUncompress(packed, quint32(data.size() + 100)), data);
    QCOMPARE(vqzlibUncompress(packed, quint32(data.size() - 1)), QByteArray());
    QCOMPARE(vqzlibUncompress("not zlib data", 1000), QByteArray());
    QCOMPARE(qUncompress(QByteArray::fromHex("00030d40") + packed), data);   // Qt reads the zlib format too

    // Even nothing compresses to a valid stream.
    const QByteArray empty = zlibCompress(QByteArray(), 6);
    QVERIFY(!empty.isEmpty());
    QCOMPARE(vqzlibUncompress(empty, 10), QByteArray());
    QCOMPARE(zlibCompress("abc", 42), QByteArray());   // a level zlib refuses

    // Incompressible data still fits the output buffer.
    QByteArray noise(100000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char &c : noise)
        c = char(rng.bounded(256));
    QCOMPARE(vqzlibUncompress(zlibCompress(noise, 9), quint32(noise.size())), noise);
}

QTEST_GUILESS_MAIN(TestCompression)
#include "tst_compression.moc"
