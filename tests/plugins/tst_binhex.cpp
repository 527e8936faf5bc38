// The BinHex 4.0 header reader: the exported GetBinHexHeader and the file-item method
// GetHqxName built on it.

#include "Bundle.h"
#include "FolderItem.h"
#include "PluginBinding.h"
#include "PluginHost.h"
#include "TestEnv.h"

#include <QLibrary>
#include <QtTest>

namespace {

using GetBinHexHeaderFn = int32_t (*)(const char *, unsigned char *, uint32_t);

// The 64 characters that encode() picks from by six-bit value, so index 0 through 63 each give one
// character.
const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// CRC-16 with polynomial 0x1021, starting from 0 and taking each byte's high bit first (the XMODEM
// form); withCrc() puts its result after the header.
quint16 crcXmodem(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char ch : bytes) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// The decoded header: length byte, name, version, type, creator, flags, fork lengths.
QByteArray headerBytes(const QByteArray &name, int lengthByte = -1)
{
    QByteArray h;
    // The length byte counts the name unless lengthByte overrides it; every shown caller keeps the
    // default.
    h += char(lengthByte < 0 ? name.size() : lengthByte);
    h += name;
    // One zero byte after the name, then 8 bytes for type and creator, 2 flag bytes and two 4-byte
    // big-endian fork lengths. For "Read Me.txt" that is 1+11+1+8+2+4+4 = 31 bytes.
    h += '\0';
    h += "TEXTttxt";
    h += QByteArray(2, '\0');
    h += QByteArray::fromHex("00000010");   // data fork: 16 bytes
    h += QByteArray(4, '\0');
    return h;
}

QByteArray withCrc(const QByteArray &header, bool corrupt = false)
{
    quint16 crc = crcXmodem(header);
    // 0x0101 flips the low bit of both CRC bytes, so the check fails whichever byte the reader
    // compares first.
    if (corrupt)
        crc ^= 0x0101;
    // High byte first.
    return header + char(crc >> 8) + char(crc & 0xFF);
}

// Run-length step: 0x90 becomes 0x90 0x00; `runs` turns four equal bytes into b 0x90 4.
QByteArray runLength(const QByteArray &in, bool runs)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char b = in.at(i);
        // Only runs of exactly four are packed, and never of 0x90 itself. "aaaab" becomes a 0x90 4
        // b, and a fifth equal byte is copied as it is.
        if (runs && b != char(0x90) && i + 3 < in.size() && in.at(i + 1) == b && in.at(i + 2) == b
            && in.at(i + 3) == b) {
            out += b;
            out += char(0x90);
            out += char(4);
            i += 3;
            continue;
        }
        out += b;
        // A literal 0x90 is followed by 0, so the reader does not take it as a run marker.
        if (b == char(0x90))
            out += '\0';
    }
    return out;
}

// Six-bit characters, 64 to a line.
QByteArray encode(const QByteArray &bytes)
{
    QByteArray chars;
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const quint32 a = quint8(bytes.at(i));
        // Missing bytes of a last partial group count as zero. Only the characters that cover real
        // bits are written: 4 bytes give 4+2 = 6 characters.
        const quint32 b = i + 1 < bytes.size() ? quint8(bytes.at(i + 1)) : 0;
        const quint32 c = i + 2 < bytes.size() ? quint8(bytes.at(i + 2)) : 0;
        const quint32 v = (a << 16) | (b << 8) | c;
        chars += kAlphabet[(v >> 18) & 63];
        chars += kAlphabet[(v >> 12) & 63];
        if (i + 1 < bytes.size())
            chars += kAlphabet[(v >> 6) & 63];
        if (i + 2 < bytes.size())
            chars += kAlphabet[v & 63];
    }
    QByteArray lines;
    for (qsizetype i = 0; i < chars.size(); i += 64)
        lines += chars.mid(i, 64) + "\r\n";
    return lines;
}

const QByteArray kBanner = "(This file must be converted with BinHex 4.0)\r\n\r\n";

// A whole file: banner, ":", the header and a small data fork, ":".
QByteArray hqxFile(const QByteArray &decoded, bool runs = false)
{
    // The 18 'x' bytes stand after the header's CRC, covering the 16-byte data fork the header
    // declares and two more.
    return kBanner + ':' + encode(runLength(decoded + QByteArray(18, 'x'), runs)) + ":\r\n";
}

}   // namespace

class TestBinHex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void header_data();
    void header();
    void smallBuffer();
    void nullArguments();
    void hqxName();

private:
    QString write(const QString &name, const QByteArray &content);
    TestEnv m_env;
    // Kept as a member so the library stays loaded, and m_read stays callable, for every test
    // function.
    QLibrary m_lib;
    GetBinHexHeaderFn m_read = nullptr;
};

void TestBinHex::initTestCase()
{
    QString missing;
    // The plug-ins must be bound first. A failure prints the declaration that is missing.
    QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
    // The reader is a plain exported symbol of the library, beside the registration.
    m_lib.setFileName(Bundle::main().pluginsPath() + QStringLiteral("/vqfolderItem"));
    QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
    m_read = reinterpret_cast<GetBinHexHeaderFn>(m_lib.resolve("GetBinHexHeader"));
    QVERIFY(m_read);
}

QString TestBinHex::write(const QString &name, const QByteArray &content)
{
    const QString path = m_env.makeDir(QStringLiteral("hqx")) + QLatin1Char('/') + name;
    TestEnv::writeFile(path, content);
    return path;
}

void TestBinHex::header_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("name");

    const QByteArray name = "Read Me.txt";
    const QByteArray valid = withCrc(headerBytes(name));
    // clang-format off
    QTest::newRow("with banner") << hqxFile(valid) << 0 << name;
    // No banner, and the bytes after the header ("abc") are not the declared fork. The reader
    // still returns the header, so it stops once the header and its CRC are read.
    QTest::newRow("colon first") << QByteArray(':' + encode(valid + "abc") + ':') << 0 << name;
    // A name of 31 or 63 bytes is accepted, but a name of 0, 64 or 255 bytes gets the same code as
    // a file with no colon.
    QTest::newRow("name of 31 bytes") << hqxFile(withCrc(headerBytes(QByteArray(31, 'n')))) << 0
                                      << QByteArray(31, 'n');
    QTest::newRow("name of 63 bytes") << hqxFile(withCrc(headerBytes(QByteArray(63, 'm')))) << 0
                                      << QByteArray(63, 'm');
    QTest::newRow("name of 0 bytes") << hqxFile(withCrc(headerBytes(QByteArray()))) << 32073 << QByteArray();
    QTest::newRow("name of 64 bytes") << hqxFile(withCrc(headerBytes(QByteArray(64, 'o')))) << 32073 << QByteArray();
    QTest::newRow("name of 255 bytes") << hqxFile(withCrc(headerBytes(QByteArray(255, 'z')))) << 32073
                                       << QByteArray();
    QTest::newRow("bad crc") << hqxFile(withCrc(headerBytes(name), true)) << 32173 << QByteArray();
    // clang-format on

    const QByteArray runs = "aaaab\x90"
                            "c";
    // The name passes through the run-length step with runs on: four 'a' bytes become one run, and
    // the name's 0x90 is escaped.
    QTest::newRow("run-length bytes") << hqxFile(withCrc(headerBytes(runs)), true) << 0 << runs;

    QByteArray eightBitAfterColon = hqxFile(valid);
    // Places the three bytes right after the first two encoded characters, inside the first line.
    eightBitAfterColon.insert(eightBitAfterColon.indexOf(':') + 3, "\xA5\xFF\t");
    // clang-format off
    QTest::newRow("8-bit bytes after the colon are skipped") << eightBitAfterColon << 0 << name;
    QTest::newRow("8-bit byte before the colon") << QByteArray("\xC3\xA9 " + hqxFile(valid)) << 32073 << QByteArray();
    // 4100 bytes of text push the colon past the first 4096 bytes, and then it is not found.
    QTest::newRow("colon after the first 4096 bytes") << QByteArray(QByteArray(4100, 'a') + hqxFile(valid)) << 32073
                                                      << QByteArray();
    QTest::newRow("no colon") << QByteArray("plain text\r\n") << 32073 << QByteArray();
    QTest::newRow("empty file") << QByteArray() << 32073 << QByteArray();
    // clang-format on

    const QByteArray encoded = encode(valid);
    // clang-format off
    QTest::newRow("cut off by the end of the file") << QByteArray(':' + encoded.left(encoded.size() / 2)) << -39
                                                    << QByteArray();
    // The encoded header is 33 bytes, 44 characters plus CRLF, so 46 in all. Dropping 6 leaves 40
    // characters, which decode to 30 bytes: this cuts into the header's last byte and its CRC. A
    // half (23 characters) with no closing colon gives -39 instead.
    QTest::newRow("cut off by a colon before the crc") << QByteArray(':' + encoded.left(encoded.size() - 6) + ':')
                                                       << 32073 << QByteArray();
    // clang-format on
}

void TestBinHex::header()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QByteArray, name);
    const QString path = write(QStringLiteral("case.hqx"), file);

    // The caller's buffer: exactly 256 bytes before a guard area that must stay intact.
    QByteArray buffer(256 + 64, char(0x5A));
    // Only 256 of the 320 bytes are offered. The last 64 show any write past that limit.
    const int got = m_read(QFile::encodeName(path).constData(), reinterpret_cast<unsigned char *>(buffer.data()), 256);
    QCOMPARE(got, result);
    if (result == 0) {
        QCOMPARE(int(quint8(buffer.at(0))), int(name.size()));
        QCOMPARE(buffer.mid(1, name.size()), name);
        // On success only the length byte and the name are written; the version byte and
        // everything after the name stay as they were.
        QCOMPARE(buffer.mid(1 + name.size()), QByteArray(256 + 64 - 1 - name.size(), char(0x5A)));
    } else {
        // Failure leaves the buffer as it was.
        QCOMPARE(buffer, QByteArray(256 + 64, char(0x5A)));
    }
}

void TestBinHex::smallBuffer()
{
    // A 40-byte name needs 41 bytes: the length byte and the name.
    const QString path = write(QStringLiteral("long.hqx"), hqxFile(withCrc(headerBytes(QByteArray(40, 'q')))));
    QByteArray buffer(64, char(0x5A));
    // Too small a buffer fails before anything is written, so the guard bytes stay whole.
    QCOMPARE(m_read(QFile::encodeName(path).constData(), reinterpret_cast<unsigned char *>(buffer.data()), 20), -50);
    QCOMPARE(buffer, QByteArray(64, char(0x5A)));
    QCOMPARE(m_read(QFile::encodeName(path).constData(), reinterpret_cast<unsigned char *>(buffer.data()), 41), 0);
    QCOMPARE(buffer.mid(1, 40), QByteArray(40, 'q'));
}

void TestBinHex::nullArguments()
{
    unsigned char buffer[256];
    // A null path gives -50, the same code as a short buffer. A path that does not exist gives
    // -43.
    QCOMPARE(m_read(nullptr, buffer, sizeof buffer), -50);
    QCOMPARE(m_read("/nonexistent/file.hqx", buffer, sizeof buffer), -43);
}

void TestBinHex::hqxName()
{
    using F = REALstring (*)(REALfolderItem);
    // Lookup needs the declaration text byte for byte.
    auto getHqxName = reinterpret_cast<F>(PluginHost::instance().lookup("FolderItem.GetHqxName() as String"));
    QVERIFY(getHqxName);
    auto call = [&](const QString &path) {
        // Wraps the path as the plug-in's file-item object. takeString turns the returned string
        // into bytes.
        auto item = PluginHost::folderItemObject(FolderItem(path));
        return PluginHost::takeString(getHqxName(item.get()));
    };
    QCOMPARE(call(write(QStringLiteral("good.hqx"), hqxFile(withCrc(headerBytes("Image.dmg"))))),
             QByteArray("Image.dmg"));
    // A bad CRC gives an empty name, the same as a file that is missing.
    QCOMPARE(call(write(QStringLiteral("bad.hqx"), hqxFile(withCrc(headerBytes("Image.dmg"), true)))), QByteArray());
    QCOMPARE(call(m_env.home() + QStringLiteral("/missing.hqx")), QByteArray());
}

QTEST_GUILESS_MAIN(TestBinHex)
#include "tst_binhex.moc"
