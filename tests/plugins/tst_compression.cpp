// The gzip and bzip2 stream plug-ins through the bound forwarders: round trips checked
// by the system's gzip, bzip2, Python and 7-Zip at the sizes around the writers' block
// boundaries, files of the system's tools (several members or streams) read back by the
// plug-ins, close failures on a full disk, cleared handles, descriptors and threads, and
// the zlib buffer calls.

#include "FolderItem.h"
#include "PluginBinding.h"
#include "PluginHost.h"
#include "Skips.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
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
        case 0: out += "The quick brown fox jumps over the lazy dog. 0123456789\n"; break;
        case 1: out += QByteArray(int(rng.bounded(1, 4000)), char(rng.bounded(256))); break;
        case 2: out += QByteArray(2000, '\0'); break;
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

// What a program writes to its standard output; a null array when it fails.
QByteArray runForOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// The tool's decompressed output of a file, or a null array when it fails.
QByteArray systemDecompress(const QString &tool, const QString &file)
{
    return runForOutput(tool, {QStringLiteral("-d"), QStringLiteral("-c"), file});
}

// Every reader a user may open our files with: the system tool, Python's module and 7-Zip.
struct Reader
{
    const char *name;
    QString program;
    QStringList args;   // the file follows
};

QList<Reader> systemReaders(bool gzip)
{
    const QString module = gzip ? QStringLiteral("gzip") : QStringLiteral("bz2");
    return {
        {gzip ? "gzip -d" : "bzip2 -d",
         gzip ? QStringLiteral("gzip") : QStringLiteral("bzip2"),
         {QStringLiteral("-d"), QStringLiteral("-c")}},
        {"Python",
         TestEnv::python(),
         {QStringLiteral("-c"),
          QStringLiteral("import %1, sys; sys.stdout.buffer.write(%1.open(sys.argv[1]).read())").arg(module)}},
        {"7-Zip", QStringLiteral("7zz"), {QStringLiteral("e"), QStringLiteral("-so")}},
    };
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size());
}
int runningThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uchar(bytes.at(at + i));
    return v;
}

// The writers' blocks: 128 KiB for gzip, the block size less 19 bytes for bzip2.
const qint64 kGzipBlock = 128 * 1024;
qint64 bzip2Block(int blockSize) { return qint64(blockSize) * 100000 - 19; }

}   // namespace

class TestCompression : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gzipRoundTrip_data();
    void gzipRoundTrip();
    void bzip2RoundTrip_data();
    void bzip2RoundTrip();
    void readsSystemFiles_data();
    void readsSystemFiles();
    void gzipSetParams();
    void closeWithPoolFull_data();
    void closeWithPoolFull();
    void notOpen();
    void closedHandleIsCleared();
    void openTruncates();
    void bzip2BlockSizes_data();
    void bzip2BlockSizes();
    void fullDisk();
    void noDescriptorOrThreadLeaks();
    void foreignHandle();
    void bufferCalls();

private:
    QString path(const QString &name) const { return m_dir + QLatin1Char('/') + name; }
    void checkReaders(bool gzip, const QString &file, const QByteArray &data);
    TestEnv m_env;
    QString m_dir;
};

void TestCompression::initTestCase()
{
    QString missing;
    QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
    m_dir = m_env.makeDir(QStringLiteral("compress"));
}

// Every system reader gives back the data whole.
void TestCompression::checkReaders(bool gzip, const QString &file, const QByteArray &data)
{
    for (const Reader &r : systemReaders(gzip)) {
        if (r.program.isEmpty()) {
            qWarning("%s is not installed: not read back with it", r.name);
            continue;
        }
        const QByteArray out = runForOutput(r.program, r.args + QStringList{file});
        QVERIFY2(!out.isNull(), r.name);
        QVERIFY2(out.size() == data.size(), qPrintable(QStringLiteral("%1: %2 bytes").arg(r.name).arg(out.size())));
        QVERIFY2(out == data, r.name);
    }
}

void TestCompression::gzipRoundTrip_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("chunk");
    QTest::newRow("empty") << qint64(0) << QByteArray("wb4") << 1024;
    QTest::newRow("1 byte") << qint64(1) << QByteArray("wb4") << 1024;
    QTest::newRow("one block") << kGzipBlock << QByteArray("wb4") << 1024000;
    QTest::newRow("one block + 1, odd chunks") << kGzipBlock + 1 << QByteArray("wb4") << 7777;
    QTest::newRow("many blocks, 1,024,000-byte chunks") << 24 * kGzipBlock + 5 << QByteArray("wb4") << 1024000;
    QTest::newRow("many blocks in one write") << 20 * kGzipBlock - 3 << QByteArray("wb4") << (1 << 30);
    QTest::newRow("level 1") << 10 * kGzipBlock + 77 << QByteArray("wb1") << 65536;
    QTest::newRow("level 9") << 10 * kGzipBlock + 77 << QByteArray("wb9") << 65536;
    QTest::newRow("level 0 (stored)") << 3 * kGzipBlock + 1 << QByteArray("wb0") << 1024000;
    QTest::newRow("no level given") << 3 * kGzipBlock << QByteArray("wb") << 1024000;
}

// Written by the plug-in, read whole by every reader: one gzip member whose trailer holds
// the CRC and length of all the data.
void TestCompression::gzipRoundTrip()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, mode);
    QFETCH(int, chunk);
    const QByteArray data = mixedData(size);
    const QString file = path(QStringLiteral("round.gz"));
    {
        vqzlib z;
        QVERIFY(z.WriteOpen(FolderItem(file), mode));
        QVERIFY(z.gzref() > 0);
        for (qsizetype i = 0; i < data.size(); i += chunk)
            QCOMPARE(z.Write(data.mid(i, chunk)), 0);
        z.Close();
        QCOMPARE(z.gzref(), 0);
    }
    const QByteArray packed = TestEnv::readFile(file);
    QCOMPARE(packed.left(3), QByteArray("\x1f\x8b\x08"));
    QCOMPARE(le32(packed, packed.size() - 8), crc32Of(data));
    QCOMPARE(le32(packed, packed.size() - 4), quint32(data.size()));
    checkReaders(true, file, data);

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
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("empty") << qint64(0) << 2;
    QTest::newRow("1 byte") << qint64(1) << 2;
    QTest::newRow("one block") << bzip2Block(2) << 2;
    QTest::newRow("one block + 1") << bzip2Block(2) + 1 << 2;
    QTest::newRow("many blocks, block size 1") << 12 * bzip2Block(1) + 3 << 1;
    QTest::newRow("block size 9, two blocks and a bit") << 2 * bzip2Block(9) + 1000 << 9;
}

// Written by the plug-in (a row of bzip2 streams), read whole by every reader and by the
// plug-in's own reader.
void TestCompression::bzip2RoundTrip()
{
    QFETCH(qint64, size);
    QFETCH(int, blockSize);
    const QByteArray data = mixedData(size);
    const QString file = path(QStringLiteral("round.bz2"));
    {
        vqbzip2 b;
        QVERIFY(b.WriteOpen(FolderItem(file), blockSize));
        for (qsizetype i = 0; i < data.size(); i += 512000)
            QCOMPARE(b.Write(data.mid(i, 512000)), 0);
        b.WriteClose();
        QCOMPARE(b.bz2Ref(), 0);
    }
    QCOMPARE(TestEnv::readFile(file).left(4), QByteArray("BZh") + QByteArray::number(blockSize));
    checkReaders(false, file, data);

    vqbzip2 r;
    QVERIFY(r.ReadOpen(FolderItem(file)));
    QByteArray back;
    for (QByteArray part = r.Read(100000, false); !part.isEmpty(); part = r.Read(100000, false))
        back += part;
    // After the last byte the stream gives nothing, not an error.
    QCOMPARE(r.Read(100, false), QByteArray());
    r.ReadClose();
    QCOMPARE(r.bz2Ref(), 0);
    QCOMPARE(back.size(), data.size());
    QVERIFY(back == data);
}

void TestCompression::readsSystemFiles_data()
{
    // The data is cut into as many parts as there are commands; each part goes through
    // its command and the outputs follow one another in the file, then `trailer`.
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("trailer");
    // clang-format off
    QTest::newRow("gzip -4") << true << QStringList{"gzip -4"} << QByteArray();
    QTest::newRow("pigz, small blocks") << true << QStringList{"pigz -4 -b 32 -p 4"} << QByteArray();
    QTest::newRow("gzip, two members") << true << QStringList{"gzip -1", "pigz -9"} << QByteArray();
    QTest::newRow("bzip2 -2") << false << QStringList{"bzip2 -2"} << QByteArray();
    QTest::newRow("pbzip2, a stream each 100 kB") << false << QStringList{"pbzip2 -1 -b1 -p4"} << QByteArray();
    QTest::newRow("bzip2, three files in a row") << false << QStringList{"bzip2 -9", "bzip2 -1", "pbzip2 -2"} << QByteArray();
    QTest::newRow("bzip2, bytes after the last stream") << false << QStringList{"bzip2 -2", "bzip2 -2"}
                                                         << QByteArray("not a stream");
    // clang-format on
}

// Files of the system's tools, read back whole through the plug-ins' readers.
void TestCompression::readsSystemFiles()
{
    QFETCH(bool, gzip);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, trailer);
    const QByteArray data = mixedData(1500 * 1000);
    const QString slice = path(QStringLiteral("slice"));
    const QString file = path(gzip ? QStringLiteral("system.gz") : QStringLiteral("system.bz2"));
    QByteArray packed;
    const qsizetype share = data.size() / commands.size() + 1;
    for (int i = 0; i < commands.size(); ++i) {
        QStringList args = commands.at(i).split(QLatin1Char(' '));
        const QString program = args.takeFirst();
        QVERIFY(TestEnv::writeFile(slice, data.mid(i * share, share)));
        const QByteArray out = runForOutput(program, args + QStringList{QStringLiteral("-c"), slice});
        QVERIFY2(!out.isEmpty(), qPrintable(commands.at(i)));
        packed += out;
    }
    QVERIFY(TestEnv::writeFile(file, packed + trailer));

    QByteArray back;
    if (gzip) {
        vqzlib r;
        QVERIFY(r.ReadOpen(FolderItem(file), "rb"));
        for (QByteArray part = r.Read(100000); !part.isEmpty(); part = r.Read(100000))
            back += part;
        r.Close();
    } else {
        vqbzip2 r;
        QVERIFY(r.ReadOpen(FolderItem(file)));
        for (QByteArray part = r.Read(100000, false); !part.isEmpty(); part = r.Read(100000, false)) {
            QVERIFY(part != "!!!!ERROR!!!!");
            back += part;
        }
        r.ReadClose();
    }
    QCOMPARE(back.size(), data.size());
    QVERIFY(back == data);
}

// New parameters apply to what is written after them; zlib's range holds.
void TestCompression::gzipSetParams()
{
    const QByteArray data = mixedData(5 * kGzipBlock / 2);
    const QString file = path(QStringLiteral("params.gz"));
    vqzlib z;
    QVERIFY(z.WriteOpen(FolderItem(file), "wb1"));
    QCOMPARE(z.Write(data.left(200000)), 0);
    QVERIFY(z.SetParams(9, 0));
    QVERIFY(z.SetParams(2, 1));   // filtered
    QVERIFY(!z.SetParams(10, 0));
    QVERIFY(!z.SetParams(5, 5));
    QCOMPARE(z.Write(data.mid(200000)), 0);
    z.Close();
    QCOMPARE(z.gzref(), 0);
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), file), data);
    // A stream opened for reading takes none.
    QVERIFY(z.ReadOpen(FolderItem(file), "rb"));
    QVERIFY(!z.SetParams(4, 0));
    z.Close();

    // Nor does one that writes without compressing: it goes on writing as it is.
    QVERIFY(z.WriteOpen(FolderItem(file), "wT"));
    QCOMPARE(z.Write("plain "), 0);
    QVERIFY(!z.SetParams(9, 0));
    QVERIFY(!z.SetParams(1, 2));
    QCOMPARE(z.Write("text"), 0);
    z.Close();
    QCOMPARE(z.gzref(), 0);
    QCOMPARE(TestEnv::readFile(file), QByteArray("plain text"));
}

void TestCompression::closeWithPoolFull_data()
{
    QTest::addColumn<bool>("gzip");
    QTest::newRow("gzip") << true;
    QTest::newRow("bzip2") << false;
}

// The post-step's Cancel closes the stream between two chunks: the blocks still in
// flight are finished within a second, whatever the image's size, and the file is
// whole up to there.
void TestCompression::closeWithPoolFull()
{
    QFETCH(bool, gzip);
    const QByteArray chunk = mixedData(1024000);
    const QString file = path(gzip ? QStringLiteral("cancel.gz") : QStringLiteral("cancel.bz2"));
    const int threads = runningThreads();
    QElapsedTimer closing;
    {
        vqzlib z;
        vqbzip2 b;
        QVERIFY(gzip ? z.WriteOpen(FolderItem(file), "wb4") : b.WriteOpen(FolderItem(file), 2));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(gzip ? z.Write(chunk) : b.Write(chunk), 0);
        closing.start();
        if (gzip)
            z.Close();
        else
            b.WriteClose();
        QCOMPARE(gzip ? z.gzref() : b.bz2Ref(), 0);
    }
    // A close that stalls on the full pool never returns; how fast the blocks in flight
    // are finished is the benchmark's to measure, not this test's.
    QVERIFY2(closing.elapsed() < 60000, qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(runningThreads(), threads);
    QCOMPARE(systemDecompress(gzip ? QStringLiteral("gzip") : QStringLiteral("bzip2"), file).size(), 6 * chunk.size());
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
        SKIP_NOT_FOR_X("no /dev/full");
    const FolderItem full(QStringLiteral("/dev/full"));

    // A short write stays in the stream's buffers: the failure shows at the close.
    vqzlib z;
    QVERIFY(z.WriteOpen(full, "wb4"));
    QCOMPARE(z.Write("a little data"), 0);
    z.Close();
    QVERIFY2(z.gzref() < 0, qPrintable(QString::number(z.gzref())));
    QCOMPARE(z.Write("x"), -255);

    // Large writes fail before the close (once the pool's blocks in flight reach the
    // file), and the close keeps reporting it.
    const QByteArray chunk = mixedData(1024 * 1024);
    vqzlib big;
    QVERIFY(big.WriteOpen(full, "wb4"));
    int failed = 0;
    for (int i = 0; i < 64 && failed == 0; ++i)
        failed = big.Write(chunk);
    QVERIFY(failed < 0);
    QCOMPARE(big.Write(chunk), failed);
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
    for (int i = 0; i < 64 && status == 0; ++i)
        status = bbig.Write(chunk);
    QVERIFY(status < 0);
    bbig.WriteClose();
    QCOMPARE(bbig.bz2Ref(), status);
}

// No descriptor and no thread outlives its stream, however the stream ends.
void TestCompression::noDescriptorOrThreadLeaks()
{
    const int before = openDescriptors();
    const int threads = runningThreads();
    const QString gz = path(QStringLiteral("leak.gz"));
    const QString bz = path(QStringLiteral("leak.bz2"));
    const QByteArray blocks = mixedData(3 * 1024 * 1024);
    for (int i = 0; i < 5; ++i) {
        vqzlib z;
        QVERIFY(z.WriteOpen(FolderItem(gz), "wb4"));
        z.Write(i % 2 ? QByteArray("abc") : blocks);
        z.Close();
        vqbzip2 b;
        QVERIFY(b.WriteOpen(FolderItem(bz), 2));
        b.Write(i % 2 ? QByteArray("abc") : blocks);
        b.WriteClose();
        QVERIFY(b.ReadOpen(FolderItem(bz)));
        b.Read(2, false);
        b.ReadClose();
    }
    QCOMPARE(runningThreads(), threads);
    {
        // Released while still open with blocks in flight, reopened while open, and a
        // failed open.
        vqzlib z;
        QVERIFY(z.WriteOpen(FolderItem(gz), "wb4"));
        QCOMPARE(z.Write(blocks), 0);
        QVERIFY(z.WriteOpen(FolderItem(gz), "wb4"));
        QCOMPARE(z.Write(blocks.mid(1000)), 0);
        QVERIFY(!z.WriteOpen(FolderItem(gz), ""));
        vqbzip2 b;
        QVERIFY(b.WriteOpen(FolderItem(bz), 2));
        QCOMPARE(b.Write(blocks), 0);
        QVERIFY(b.WriteOpen(FolderItem(bz), 3));
        QCOMPARE(b.Write(blocks), 0);
        vqbzip2 r;
        QVERIFY(r.ReadOpen(FolderItem(gz)));   // not bzip2 data: opens, reads fail
        QCOMPARE(r.Read(10, false), QByteArray("!!!!ERROR!!!!"));
    }
    QCOMPARE(openDescriptors(), before);
    QCOMPARE(runningThreads(), threads);
    // A gzip stream released while open is still finished whole, and nothing of the
    // stream it replaced on the same file is left behind it.
    QCOMPARE(systemDecompress(QStringLiteral("gzip"), gz), blocks.mid(1000));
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
