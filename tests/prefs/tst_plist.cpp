// The property-list writer and reader.
#include "FileLock.h"
#include "GlobalModule.h"
#include "Skips.h"
#include "TestEnv.h"
#include "XMLDictionary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

#include <limits>

using namespace XMLDictionary;

Q_DECLARE_METATYPE(PlistValue)

namespace {

// Wraps a dict body in an XML declaration, an optional DOCTYPE and a plist root carrying the given
// version attribute. The docType text goes in verbatim between the declaration and the root. The
// body is not checked, so the keys and values tests use this to feed the reader raw fragments. For
// example, plist("<key>A</key><integer>1</integer>") gives a version "1.0" document whose one dict
// holds A.
QByteArray plist(const QByteArray &body, const QByteArray &version = "1.0", const QByteArray &docType = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + docType + "<plist version=\"" + version + "\">\n<dict>"
           + body + "</dict>\n</plist>\n";
}

bool ownerOnly(const QString &path)
{
    // The "user" bits mirror whoever asks; owner, group and other are the file's mode.
    const QFileDevice::Permissions mode = QFile::permissions(path) & QFileDevice::Permissions(0x7077);
    // Any execute bit, or any group or other bit, makes this false, so it proves the saved file
    // can be read and written by its owner alone.
    return mode == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Every kind the writer knows, including the ones it writes as false.
PlistDictRef everyType()
{
    // Insertion order matters: roundTrip compares the key order read back against this
    // dictionary's own order.
    auto d = PlistDict::create();
    d->insert(QStringLiteral("Integer"), PlistValue::integer(42));
    d->insert(QStringLiteral("Negative"), PlistValue::integer(-7));
    d->insert(QStringLiteral("Real"), PlistValue::real(2.0));
    d->insert(QStringLiteral("Quarter"), PlistValue::real(0.25));
    d->insert(QStringLiteral("MinusHalf"), PlistValue::real(-0.5));
    // The 250 milliseconds are not written; roundTrip expects the date back in whole seconds.
    d->insert(QStringLiteral("Date"), PlistValue::date(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 250), Qt::UTC)));
    // Mixes the three XML special characters, CR LF, a tab and two control characters below 0x20.
    // roundTrip expects \x01 and \x1f to be dropped and everything else to come back intact.
    d->insert(QStringLiteral("String"), PlistValue::string(QStringLiteral("a < b & c > d\r\nnext\tline\x01\x1f end")));
    d->insert(QStringLiteral("Empty"), PlistValue::string(QString()));
    QByteArray bytes;
    // i*7 passes 255 once i is above 36 and is cut down by the char cast, so the 100 bytes hold
    // values both below and above 0x80 and the base64 path sees the full byte range.
    for (int i = 0; i < 100; ++i)
        bytes.append(char(i * 7));
    d->insert(QStringLiteral("Data"), PlistValue::data(bytes));
    auto inner = PlistDict::create();
    inner->insert(QStringLiteral("Inner"), PlistValue::boolean(false));
    auto array = PlistArray::create();
    array->append(PlistValue::integer(1));
    array->append(PlistValue::string(QStringLiteral("two")));
    array->append(PlistValue::boolean(true));
    // An empty array and a dict inside the array check that containers nested in arrays are
    // written and read.
    array->append(PlistValue::array(PlistArray::create()));
    array->append(PlistValue::dict(inner));
    d->insert(QStringLiteral("Array"), PlistValue::array(array));
    auto deep = PlistDict::create();
    deep->insert(QStringLiteral("Deep"), PlistValue::integer(1));
    auto nested = PlistDict::create();
    nested->insert(QStringLiteral("Nested"), PlistValue::dict(deep));
    d->insert(QStringLiteral("Dict"), PlistValue::dict(nested));
    d->insert(QStringLiteral("EmptyDict"), PlistValue::dict(PlistDict::create()));
    d->insert(QStringLiteral("True"), PlistValue::boolean(true));
    d->insert(QStringLiteral("False"), PlistValue::boolean(false));
    // Null, File and Color are the kinds the writer puts out as false; roundTrip checks that each
    // reads back as boolean false.
    d->insert(QStringLiteral("Null"), PlistValue());
    d->insert(QStringLiteral("File"), PlistValue::file(FolderItem(QStringLiteral("/tmp"))));
    d->insert(QStringLiteral("Color"), PlistValue::color(PlistColor{0xFF8000}));
    // The same dictionary under two keys: written in full once, empty the second time.
    auto shared = PlistDict::create();
    shared->insert(QStringLiteral("S"), PlistValue::integer(5));
    d->insert(QStringLiteral("Shared"), PlistValue::dict(shared));
    // The same dictionary object is inserted a second time. roundTrip expects SharedAgain to read
    // back as a new empty dictionary.
    d->insert(QStringLiteral("SharedAgain"), PlistValue::dict(shared));
    // A key made of XML special characters checks that keys are escaped as well as values.
    d->insert(QStringLiteral("K&<>"), PlistValue::string(QStringLiteral("key escaped")));
    return d;
}

// A value as the JSON that kPythonView prints for what Python's plistlib read.
QJsonValue typed(const PlistValue &v)
{
    // Wraps a value in a one-member object named after its kind. This is the shape the Python
    // script prints, so the two trees can be compared with a single QCOMPARE.
    const auto tagged = [](const char *kind, const QJsonValue &value) {
        return QJsonObject{{QLatin1String(kind), value}};
    };
    switch (v.kind()) {
    case PlistValue::Kind::Integer: return tagged("int", v.toInt());
    case PlistValue::Kind::Real: return tagged("real", v.toReal());
    // Converting to UTC with Qt::ISODate gives the "...T13:45:30Z" form that the script's strftime
    // pattern prints, as long as the date has whole seconds.
    case PlistValue::Kind::Date: return tagged("date", v.toDate().toUTC().toString(Qt::ISODate));
    case PlistValue::Kind::String: return tagged("string", v.toString());
    // Standard base64, the same encoding Python's b64encode produces, so data compares as text.
    case PlistValue::Kind::Data: return tagged("data", QString::fromLatin1(v.toData().toBase64()));
    case PlistValue::Kind::Bool: return tagged("bool", v.toBool());
    case PlistValue::Kind::Dict: {
        // Dictionaries become ordered [key, value] pair arrays rather than JSON objects, so key
        // order is part of the comparison. The script builds the same pairs from v.items().
        QJsonArray entries;
        const PlistDictRef d = v.toDict();
        for (int i = 0; i < d->count(); ++i)
            entries.append(QJsonArray{d->keyAt(i), typed(d->valueAt(i))});
        return tagged("dict", entries);
    }
    case PlistValue::Kind::Array: {
        QJsonArray items;
        const PlistArrayRef a = v.toArray();
        for (int i = 0; i < a->count(); ++i)
            items.append(typed(a->at(i)));
        return tagged("array", items);
    }
    // Any kind not listed above becomes "other" with an empty string, the same fallback the Python
    // script uses.
    default: return tagged("other", QString());
    }
}

// Loads argv[1] with plistlib, prints it as typed JSON and writes it back to argv[2].
const char *const kPythonView = R"(
import base64, datetime, json, plistlib, sys
def typed(v):
    if isinstance(v, bool): return {"bool": v}
    if isinstance(v, int): return {"int": v}
    if isinstance(v, float): return {"real": v}
    if isinstance(v, datetime.datetime): return {"date": v.strftime("%Y-%m-%dT%H:%M:%SZ")}
    if isinstance(v, str): return {"string": v}
    if isinstance(v, bytes): return {"data": base64.b64encode(v).decode()}
    if isinstance(v, dict): return {"dict": [[k, typed(x)] for k, x in v.items()]}
    if isinstance(v, list): return {"array": [typed(x) for x in v]}
    return {"other": ""}
with open(sys.argv[1], "rb") as f:
    d = plistlib.load(f)
with open(sys.argv[2], "wb") as f:
    plistlib.dump(d, f, sort_keys=False)
print(json.dumps(typed(d)))
)";

}   // namespace

// Qt Test suite for the property-list code. It checks the writer against a golden file and exact
// layouts, checks round trips through LoadXML, and has Python's plistlib read the output for
// comparison. It also runs table-driven reader cases for roots, key pairing, element values,
// malformed input and file save and load.
class tst_plist : public QObject
{
    Q_OBJECT
private:
    // Created once in initTestCase. It supplies the data folder, the home folder and makeDir paths
    // for the tests that use files.
    std::unique_ptr<TestEnv> env;

private slots:
    void initTestCase()
    {
        // Points the session bus variable at a socket that does not exist. It is set before
        // TestEnv is created, and child processes started later through QProcess inherit it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus");
        env = std::make_unique<TestEnv>();
    }

    void writerMatchesGoldenFile()
    {
        // The writer's output must match the stored file byte for byte; an empty golden file fails
        // on its own instead of being compared.
        const QByteArray golden = TestEnv::readFile(env->data() + QStringLiteral("/prefs/every_type.plist"));
        QVERIFY(!golden.isEmpty());
        QCOMPARE(ExportXMLString(*everyType()).toUtf8(), golden);
    }

    void writerLaysOutEmptyAndSelfContainingDictionaries()
    {
        // Even an empty dictionary gets the declaration, the DOCTYPE and a dict element with its
        // own opening and closing lines.
        PlistDict empty;
        QCOMPARE(ExportXMLString(empty),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n<dict>\n</dict>\n</plist>\n"));

        // The dictionary contains itself. The export must end, and the inner occurrence is written
        // as an empty dict instead of being followed again.
        auto self = PlistDict::create();
        self->insert(QStringLiteral("A"), PlistValue::integer(1));
        self->insert(QStringLiteral("Me"), PlistValue::dict(self));
        const QString text = ExportXMLString(*self);
        // Cleared right after the export and before any check, so a failing QVERIFY cannot return
        // early with the dictionary still holding itself.
        self->clear();   // break the cycle
        // Entries are indented with one tab per level. The self entry appears as an empty dict
        // whose closing tag comes directly before the outer one.
        QVERIFY(text.contains(QStringLiteral("\t<key>Me</key>\n\t<dict>\n\t</dict>\n</dict>")));
    }

    // The rules shown by these rows: a leading zero is left out, whole numbers keep ".0", at most
    // 15 fractional digits are written, and large values are written in full without an exponent.
    void realFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("two") << 2.0 << "2.0";
        QTest::newRow("quarter") << 0.25 << ".25";
        QTest::newRow("minus half") << -0.5 << "-.5";
        QTest::newRow("one and a half") << 1.5 << "1.5";
        QTest::newRow("1.25") << 1.25 << "1.25";
        QTest::newRow("zero") << 0.0 << ".0";
        QTest::newRow("negative whole") << -12.0 << "-12.0";
        // 1/3 shows the cut at 15 fractional digits: ".333333333333333".
        QTest::newRow("15 places") << 1.0 / 3.0 << ".333333333333333";
        // A tiny negative value that rounds to zero gives ".0" with no minus sign.
        QTest::newRow("rounds to zero") << -1e-20 << ".0";
        QTest::newRow("large") << 1e20 << "100000000000000000000.0";
    }
    void realFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatReal(value), text);
    }

    // Whatever a string holds, the output is well-formed and reads back the same,
    // less the characters XML 1.0 cannot carry.
    void writerEscapesEveryCharacter()
    {
        // Every code unit below 0x80, then a noncharacter (0xFFFE) and a lone surrogate. Last
        // comes a character outside the BMP, a CDATA end marker and a literal "&amp;", which has
        // to be escaped again rather than passed through.
        QString all;
        for (char16_t c = 0; c < 0x80; ++c)
            all += QChar(c);
        all += QChar(0xFFFE);
        all += QChar(0xD800);   // a lone surrogate
        all += QStringLiteral("\U0001F600 ]]> &amp;");
        PlistDict d;
        // The same text is used as key and as value, so the escaping and filtering of keys are
        // tested along with those of values.
        d.insert(all, PlistValue::string(all));
        const QString text = ExportXMLString(d);

        // Reading to the end with QXmlStreamReader checks well-formedness separately from LoadXML,
        // which might accept what a strict parser refuses.
        QXmlStreamReader r(text);
        while (!r.atEnd())
            r.readNext();
        QVERIFY2(!r.hasError(), qPrintable(r.errorString()));

        // Of the characters below 0x20, only tab, LF and CR are expected back. 0xFFFE and the lone
        // surrogate are also left out of the expected text, while the emoji survives as a
        // surrogate pair.
        QString expected;
        for (char16_t c = 0; c < 0x80; ++c) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                expected += QChar(c);
        }
        expected += QStringLiteral("\U0001F600 ]]> &amp;");
        PlistDict back;
        QVERIFY(LoadXML(back, text.toUtf8()));
        // A single expected key shows that the key went through the same filtering as the value.
        QCOMPARE(back.keys(), QStringList{expected});
        QCOMPARE(back.value(expected).toString(), expected);
    }

    void roundTrip()
    {
        auto d = everyType();
        PlistDict back;
        QVERIFY(LoadXML(back, ExportXMLString(*d).toUtf8()));
        // These keys hold values that must come back equal to what was written. The others are
        // checked one by one below because the writer changes them.
        for (const QString &key :
             {QStringLiteral("Integer"), QStringLiteral("Negative"), QStringLiteral("Real"), QStringLiteral("Quarter"),
              QStringLiteral("MinusHalf"), QStringLiteral("Empty"), QStringLiteral("Data"), QStringLiteral("Array"),
              QStringLiteral("Dict"), QStringLiteral("EmptyDict"), QStringLiteral("True"), QStringLiteral("False"),
              QStringLiteral("Shared"), QStringLiteral("K&<>")})
            QVERIFY2(back.value(key) == d->value(key), qPrintable(key));
        // Dates are written in whole seconds.
        QCOMPARE(back.value(QStringLiteral("Date")),
                 PlistValue::date(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC)));
        // Control characters are dropped; the carriage return survives.
        QCOMPARE(back.value(QStringLiteral("String")).toString(), QStringLiteral("a < b & c > d\r\nnext\tline end"));
        // Each of these kinds is written as false, so the reader sees boolean false.
        for (const char *key : {"Null", "File", "Color"})
            QCOMPARE(back.value(QLatin1String(key)), PlistValue::boolean(false));
        // SharedAgain was written as an empty dict, so it comes back as a separate empty
        // dictionary, not as a second reference to Shared.
        QCOMPARE(back.value(QStringLiteral("SharedAgain")), PlistValue::dict(PlistDict::create()));
        // Key order survives the round trip, including the keys whose values changed.
        QCOMPARE(back.keys(), d->keys());
        d->clear();
    }

    // Python's plistlib reads what we write as we read it, every kind included, and we
    // read what it writes back the same way.
    void otherReadersAgree()
    {
        // Needs python3; the test is skipped when it is not there.
        SKIP_WITHOUT_PROGRAM(QStringLiteral("/usr/bin/python3"));
        const QString python = TestEnv::python();
        auto d = everyType();
        // An invalid date is added on top of everyType. Whatever the writer puts out for it must
        // be read the same way by plistlib and by LoadXML.
        d->insert(QStringLiteral("NoDate"), PlistValue::date(QDateTime()));
        const QString dir = env->makeDir(QStringLiteral("plistlib"));
        const QString ours = dir + QStringLiteral("/ours.plist"), theirs = dir + QStringLiteral("/theirs.plist");
        QVERIFY(SaveXML(*d, FolderItem(ours)));
        QProcess p;
        // The script reads ours, writes its own version to theirs, and prints the typed JSON of
        // what it read.
        p.start(python, {QStringLiteral("-c"), QLatin1String(kPythonView), ours, theirs});
        // Waits up to 30 seconds; a run that does not finish fails the test.
        QVERIFY(p.waitForFinished(30000));
        // On failure the script's stderr becomes the test message.
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QJsonValue seen = QJsonDocument::fromJson(p.readAllStandardOutput()).object();

        auto back = PlistDict::create();
        QVERIFY(LoadXML(*back, FolderItem(ours)));
        // The comparison is against what LoadXML read back, not against d, so kinds the writer
        // turns into false compare as booleans on both sides.
        const QJsonValue ourView = typed(PlistValue::dict(back));
        QCOMPARE(seen, ourView);
        // Finds the Date entry by position: both sides keep key order, so its index in back's keys
        // is also its index in the pair array. Element 1 of the pair is the typed value.
        const QString date = seen[QStringLiteral("dict")]
                                 .toArray()
                                 .at(back->keys().indexOf(QStringLiteral("Date")))
                                 .toArray()
                                 .at(1)[QStringLiteral("date")]
                                 .toString();
        // strftime leaves out milliseconds, so this confirms that the file holds 13:45:30 in UTC.
        QCOMPARE(date, QStringLiteral("2024-02-29T13:45:30Z"));

        // plistlib writes line ends for carriage returns; everything else comes back as it was.
        auto again = PlistDict::create();
        QVERIFY(LoadXML(*again, FolderItem(theirs)));
        // The replacement acts on the JSON escape sequences inside string values. Of the values
        // written, only String holds a CR.
        const auto text = [](const QJsonValue &v) {
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson())
                .replace(QStringLiteral("\\r\\n"), QStringLiteral("\\n"));
        };
        QCOMPARE(text(typed(PlistValue::dict(again))), text(ourView));
        d->clear();
        back->clear();
        again->clear();
    }

    // Other readers take four-digit years only, counted in UTC; a date outside them is
    // written as false rather than as an element they refuse.
    void datesOtherReadersAccept_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("python");   // what plistlib reads
        // clang-format off
        QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
                                << "<date>0001-01-01T00:00:00Z</date>" << "0001-01-01T00:00:00";
        // The last moment of year 9999 in UTC is still written as a date.
        QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)
                                   << "<date>9999-12-31T23:59:59Z</date>" << "9999-12-31T23:59:59";
        // Year 10000 needs five digits, so the writer puts out false.
        QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC) << "<false/>" << "False";
        QTest::newRow("before year 1") << QDateTime(QDate(-1, 12, 31), QTime(12, 0), Qt::UTC) << "<false/>" << "False";
        // 23:00 at UTC-2 is 01:00 UTC on 1 January of year 10000. The year is judged in UTC, so
        // this date is written as false.
        QTest::newRow("year 9999 here, 10000 in UTC")
            << QDateTime(QDate(9999, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, -2 * 3600) << "<false/>" << "False";
        // 00:30 at UTC+1 is 23:30 UTC on the day before 1 January of year 1, which is out of
        // range, so the date is written as false.
        QTest::newRow("year 1 here, before it in UTC")
            << QDateTime(QDate(1, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, 3600) << "<false/>" << "False";
        // clang-format on
    }
    void datesOtherReadersAccept()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, element);
        QFETCH(QString, python);
        PlistDict d;
        d.insert(QStringLiteral("D"), PlistValue::date(date));
        // Checks the exact element that follows the key: one tab of indent and a newline after it.
        QVERIFY(ExportXMLString(d).contains(QStringLiteral("<key>D</key>\n\t") + element + QLatin1Char('\n')));
        const QString file = env->makeDir(QStringLiteral("dates")) + QStringLiteral("/d.plist");
        QVERIFY(SaveXML(d, FolderItem(file)));
        PlistDict back;
        QVERIFY(LoadXML(back, FolderItem(file)));
        // Dates written as false read back as boolean false. Dates that are accepted must read
        // back equal to the original, and every accepted row here is already in UTC.
        QCOMPARE(back.value(QStringLiteral("D")),
                 element == QLatin1String("<false/>") ? PlistValue::boolean(false) : PlistValue::date(date));

        // The skip comes after the in-process checks, so those still run on machines without
        // python3.
        SKIP_WITHOUT_PROGRAM(QStringLiteral("/usr/bin/python3"));
        const QString python3 = TestEnv::python();
        QProcess p;
        p.start(python3, {QStringLiteral("-c"),
                          QStringLiteral("import plistlib, sys\n"
                                         "v = plistlib.load(open(sys.argv[1], 'rb'))['D']\n"
                                         "print(v.isoformat() if hasattr(v, 'isoformat') else v)"),
                          file});
        // Waits up to 60 seconds for the interpreter.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), python);
    }

    void roots_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("entries");
        const QByteArray entry = "<key>A</key><integer>1</integer>";
        // clang-format off
        QTest::newRow("plist 1.0") << plist(entry) << true << 1;
        // "1" is accepted as well as "1.0", so the version is compared as a number, not as text.
        QTest::newRow("plist 1") << plist(entry, "1") << true << 1;
        QTest::newRow("plist without version") << QByteArray("<plist><dict>" + entry + "</dict></plist>") << true << 1;
        // 1.05 is above 1.0 and is refused along with 1.1 and 2.
        QTest::newRow("plist 1.05") << plist(entry, "1.05") << false << 0;
        QTest::newRow("plist 1.1") << plist(entry, "1.1") << false << 0;
        QTest::newRow("plist 2") << plist(entry, "2") << false << 0;
        // "1e400" overflows to infinity and is refused.
        QTest::newRow("plist huge version") << plist(entry, "1e400") << false << 0;
        QTest::newRow("plist nan version") << plist(entry, "nan") << false << 0;
        // A version that does not parse as a number is accepted, unlike "nan".
        QTest::newRow("plist non-numeric version") << plist(entry, "abc") << true << 1;
        // A plist root must hold a dict; an array, or only whitespace and a comment, is refused.
        QTest::newRow("plist holding an array") << QByteArray("<plist><array><integer>1</integer></array></plist>")
                                               << false << 0;
        QTest::newRow("plist holding whitespace and a comment") << QByteArray("<plist>\n\t<!-- x -->\n</plist>")
                                                               << false << 0;
        // Only the first dict under plist is read; the second one's B never appears.
        QTest::newRow("plist holding two dicts")
            << QByteArray("<plist><dict>" + entry + "</dict><dict><key>B</key><true/></dict></plist>") << true << 1;
        // Comments, processing instructions and whitespace before the dict are skipped.
        QTest::newRow("comment before the dict")
            << QByteArray("<plist><!-- c --><?pi x?>\n<dict>" + entry + "</dict></plist>") << true << 1;
        QTest::newRow("dict root") << QByteArray("<dict>" + entry + "</dict>") << true << 1;
        // A bare dict root accepts a version up to 1.1, above the 1.0 limit for plist roots; 1.2
        // is refused.
        QTest::newRow("dict root 1.1") << QByteArray("<dict version=\"1.1\">" + entry + "</dict>") << true << 1;
        QTest::newRow("dict root 1.2") << QByteArray("<dict version=\"1.2\">" + entry + "</dict>") << false << 0;
        // An array root is accepted, but its values have no keys, so nothing is stored.
        QTest::newRow("array root drops keyless values")
            << QByteArray("<array><integer>1</integer><string>x</string></array>") << true << 0;
        QTest::newRow("other root read as a dictionary") << QByteArray("<foo>" + entry + "</foo>") << true << 1;
        // clang-format on
    }
    void roots()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, accepted);
        QFETCH(int, entries);
        PlistDict d;
        // A refused document must also leave d with no entries, so the two checks together cover
        // partial reads.
        QCOMPARE(LoadXML(d, xml), accepted);
        QCOMPARE(d.count(), entries);
        if (entries)
            QCOMPARE(d.value(QStringLiteral("A")), PlistValue::integer(1));
    }

    // The key rules, each as the entries the body of one "dict" gives.
    void keys_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");   // "key=value;..." in key order
        // A key directly after another key drops both keys and the value that follows. Only C,
        // which has a proper pair, survives.
        QTest::newRow("two keys then a value") << QByteArray("<key>A</key><key>B</key><integer>1</integer>"
                                                             "<key>C</key><integer>2</integer>")
                                               << "C=2";
        // The stray integer 9 has no key and is dropped; A and B stay paired with their own
        // values.
        QTest::newRow("value without key") << QByteArray("<key>A</key><integer>1</integer><integer>9</integer>"
                                                         "<key>B</key><integer>2</integer>")
                                           << "A=1;B=2";
        // The unknown element clears the pending key, so the integer after it has no key, and B
        // pairs normally.
        QTest::newRow("unknown element forgets the key")
            << QByteArray("<key>A</key><bogus>1</bogus><integer>1</integer><key>B</key><true/>") << "B=true";
        QTest::newRow("key as last element") << QByteArray("<key>A</key><integer>1</integer><key>B</key>") << "A=1";
        QTest::newRow("duplicate keys: the later wins")
            << QByteArray("<key>A</key><integer>1</integer><key>A</key><string>x</string>") << "A=x";
        QTest::newRow("empty key is a key") << QByteArray("<key></key><integer>3</integer>") << "=3";
        QTest::newRow("text and comments between elements")
            << QByteArray("junk<key>A</key> more <!-- c --><integer>1</integer>") << "A=1";
        // The inner dict is read to its end so its key X does not leak into the outer one; with no
        // key of its own, it is then dropped.
        QTest::newRow("keyless dict is read and dropped")
            << QByteArray("<dict><key>X</key><integer>1</integer></dict><key>A</key><false/>") << "A=false";
        // The null element's content is ignored, and a Null value is stored under A.
        QTest::newRow("null is stored") << QByteArray("<key>A</key><null>ignored</null>") << "A=null";
        // Inside an array, key elements are skipped and only values are collected.
        QTest::newRow("keys inside an array are ignored")
            << QByteArray("<key>A</key><array><key>k</key><integer>1</integer><integer>2</integer></array>")
            << "A=[1,2]";
    }
    void keys()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        PlistDict d;
        QVERIFY(LoadXML(d, plist(body)));
        QStringList parts;
        // Turns the result into "key=value" parts in dictionary order, joined by ';', to match the
        // expected column.
        for (int i = 0; i < d.count(); ++i) {
            const PlistValue v = d.valueAt(i);
            QString s;
            switch (v.kind()) {
            case PlistValue::Kind::Integer: s = QString::number(v.toInt()); break;
            case PlistValue::Kind::String: s = v.toString(); break;
            case PlistValue::Kind::Bool: s = v.toBool() ? QStringLiteral("true") : QStringLiteral("false"); break;
            case PlistValue::Kind::Null: s = QStringLiteral("null"); break;
            case PlistValue::Kind::Array: {
                QStringList items;
                // Array items are shown as integers only, which is all the array rows hold.
                for (int j = 0; j < v.toArray()->count(); ++j)
                    items << QString::number(v.toArray()->at(j).toInt());
                s = QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
                break;
            }
            default: s = QStringLiteral("?");
            }
            parts << d.keyAt(i) + QLatin1Char('=') + s;
        }
        QCOMPARE(parts.join(QLatin1Char(';')), expected);
    }

    void readerMergesIntoTarget()
    {
        auto existing = PlistDict::create();
        existing->insert(QStringLiteral("Old"), PlistValue::integer(1));
        existing->insert(QStringLiteral("Both"), PlistValue::integer(1));
        PlistDict target;
        // Sub points to an existing dictionary object so the test can check whether the reader
        // fills that object or swaps in a new one.
        target.insert(QStringLiteral("Sub"), PlistValue::dict(existing));
        target.insert(QStringLiteral("NotADict"), PlistValue::integer(5));
        target.insert(QStringLiteral("Keep"), PlistValue::string(QStringLiteral("kept")));
        target.insert(QStringLiteral("Replace"), PlistValue::integer(1));

        // Loading merges into the target's existing content. A dict arriving for a key that
        // already holds a dict is merged into that object. A dict arriving for a key that holds
        // another kind replaces it. Untouched keys remain, and scalars are overwritten even when
        // their kind changes.
        QVERIFY(LoadXML(target, plist("<key>Sub</key><dict><key>Both</key><integer>2</integer>"
                                      "<key>New</key><integer>3</integer></dict>"
                                      "<key>NotADict</key><dict><key>X</key><true/></dict>"
                                      "<key>Replace</key><string>r</string>")));
        // Merged into the very dictionary that was there.
        QCOMPARE(target.value(QStringLiteral("Sub")).toDict(), existing);
        // Existing keys keep their places, Both takes its new value in place, and the new key is
        // appended after them.
        QCOMPARE(existing->keys(), (QStringList{QStringLiteral("Old"), QStringLiteral("Both"), QStringLiteral("New")}));
        QCOMPARE(existing->value(QStringLiteral("Both")), PlistValue::integer(2));
        const PlistDictRef replaced = target.value(QStringLiteral("NotADict")).toDict();
        QVERIFY(replaced);
        QCOMPARE(replaced->keys(), QStringList{QStringLiteral("X")});
        QCOMPARE(target.value(QStringLiteral("Keep")), PlistValue::string(QStringLiteral("kept")));
        QCOMPARE(target.value(QStringLiteral("Replace")), PlistValue::string(QStringLiteral("r")));
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<PlistValue>("value");
        const auto i = [](qint32 v) { return PlistValue::integer(v); };
        const auto s = [](const char *v) { return PlistValue::string(QString::fromUtf8(v)); };
        // clang-format off
        QTest::newRow("integer") << QByteArray("<integer>-17</integer>") << i(-17);
        // Leading blanks are skipped, and parsing stops at the first character that is not a
        // digit, so " 12abc" gives 12.
        QTest::newRow("integer with blanks and junk") << QByteArray("<integer> 12abc</integer>") << i(12);
        // No digits at all gives 0.
        QTest::newRow("integer not a number") << QByteArray("<integer>abc</integer>") << i(0);
        QTest::newRow("integer empty") << QByteArray("<integer/>") << i(0);
        // "-3.9" gives -3: parsing stops at the point, so the value is cut toward zero, not
        // rounded.
        QTest::newRow("integer fraction") << QByteArray("<integer>-3.9</integer>") << i(-3);
        // Values beyond qint32 are clamped to its maximum or minimum instead of wrapping.
        QTest::newRow("integer huge") << QByteArray("<integer>99999999999999999999999</integer>")
                                      << i(std::numeric_limits<qint32>::max());
        QTest::newRow("integer huge negative") << QByteArray("<integer>-99999999999</integer>")
                                               << i(std::numeric_limits<qint32>::min());
        // Only a sign and digits make the number.
        QTest::newRow("integer plus sign") << QByteArray("<integer>+12</integer>") << i(12);
        // "-1e400" gives -1, because only the sign and the digit before 'e' are read.
        QTest::newRow("integer exponent") << QByteArray("<integer>-1e400</integer>") << i(-1);
        QTest::newRow("integer inf") << QByteArray("<integer>inf</integer>") << i(0);
        QTest::newRow("integer minus infinity") << QByteArray("<integer>-Infinity</integer>") << i(0);
        QTest::newRow("integer nan") << QByteArray("<integer>nan</integer>") << i(0);
        // "0x10" gives 0: parsing stops at the x, so hex is not understood.
        QTest::newRow("integer hexadecimal") << QByteArray("<integer>0x10</integer>") << i(0);
        // 2147483648 is one above the qint32 maximum and clamps to 2147483647.
        QTest::newRow("integer 2^31") << QByteArray("<integer>2147483648</integer>") << i(2147483647);
        // A thousand digits still clamp to the maximum, so accumulating them must not overflow.
        QTest::newRow("integer thousand digits") << QByteArray("<integer>" + QByteArray(1000, '9') + "</integer>")
                                                 << i(std::numeric_limits<qint32>::max());
        QTest::newRow("real") << QByteArray("<real>-.5</real>") << PlistValue::real(-0.5);
        QTest::newRow("real exponent") << QByteArray("<real>1.5e3</real>") << PlistValue::real(1500);
        // A real beyond the double range reads as positive infinity.
        QTest::newRow("real overflow") << QByteArray("<real>1e400</real>")
                                       << PlistValue::real(std::numeric_limits<double>::infinity());
        QTest::newRow("string keeps whitespace") << QByteArray("<string>  two\n lines \t</string>")
                                                 << s("  two\n lines \t");
        QTest::newRow("string entities") << QByteArray("<string>&lt;&amp;&gt;&#13;&#x41;</string>") << s("<&>\rA");
        // Child elements inside a string are kept as their markup text, attributes and empty
        // elements included.
        QTest::newRow("string with child element") << QByteArray("<string>a<b x=\"1\">c</b><e/>d</string>")
                                                   << s("a<b x=\"1\">c</b><e/>d");
        // CDATA content is kept, including its spaces, without the markers.
        QTest::newRow("string with CDATA") << QByteArray("<string><![CDATA[ <x> ]]></string>") << s(" <x> ");
        QTest::newRow("empty string") << QByteArray("<string/>") << s("");
        // Whitespace and line breaks inside data are ignored before base64 decoding.
        QTest::newRow("data on indented lines") << QByteArray("<data>\n\t\taGVs\n\t\tbG8=\n\t</data>")
                                                << PlistValue::data("hello");
        // A character outside the base64 alphabet is skipped, not treated as an error.
        QTest::newRow("data with junk") << QByteArray("<data>aGVs*bG8=</data>") << PlistValue::data("hello");
        QTest::newRow("date") << QByteArray("<date>2024-02-29T13:45:30Z</date>")
                              << PlistValue::date(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC));
        // The reader keeps milliseconds, although the writer drops them.
        QTest::newRow("date with milliseconds") << QByteArray("<date>2024-02-29T13:45:30.250Z</date>")
                                                << PlistValue::date(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 250), Qt::UTC));
        // A date that cannot be parsed gives a default PlistValue.
        QTest::newRow("not a date") << QByteArray("<date>yesterday</date>") << PlistValue();
        // Content inside true is ignored.
        QTest::newRow("true with content") << QByteArray("<true>no</true>") << PlistValue::boolean(true);
        QTest::newRow("color") << QByteArray("<color>FF8000</color>") << PlistValue::color(PlistColor{0xFF8000});
        // A file element naming a path that does not exist reads as a default PlistValue; the next
        // row names /tmp and gets a file value.
        QTest::newRow("file that is not there") << QByteArray("<file>L25vL3N1Y2g=</file>") << PlistValue();
        QTest::newRow("file") << QByteArray("<file>L3RtcA==</file>") << PlistValue::file(FolderItem("/tmp"));
        // clang-format on
    }
    void values()
    {
        QFETCH(QByteArray, element);
        QFETCH(PlistValue, value);
        PlistDict d;
        QVERIFY(LoadXML(d, plist("<key>V</key>" + element)));
        // Rows that expect a default PlistValue need this check: it proves the key was stored, not
        // just absent.
        QVERIFY(d.contains(QStringLiteral("V")));
        QCOMPARE(d.value(QStringLiteral("V")), value);
    }

    // None of these may crash, hang or add anything to the target.
    void malformedAndHostile_data()
    {
        QTest::addColumn<QByteArray>("xml");
        const QByteArray good = "<key>A</key><integer>1</integer>";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not xml") << QByteArray("hello");
        QTest::newRow("unclosed") << QByteArray("<plist><dict>" + good);
        QTest::newRow("broken at the end") << QByteArray(plist(good) + "<extra>");
        QTest::newRow("mismatched tags") << QByteArray("<plist><dict>" + good + "</plist></dict>");
        // Each row must make LoadXML return false. The reference to an undeclared entity and the
        // character reference &#0;, which XML 1.0 forbids, are parse errors.
        QTest::newRow("undeclared entity") << plist("<key>A</key><string>&nope;</string>");
        QTest::newRow("invalid character reference") << plist("<key>A</key><string>&#0;</string>");
        QByteArray deep = "<plist><dict><key>A</key><integer>1</integer><key>D</key>";
        // A hundred thousand unclosed arrays: the reader has to stop without running out of stack.
        for (int i = 0; i < 100000; ++i)
            deep += "<array>";
        QTest::newRow("deep nesting, unclosed") << deep;
        QByteArray closed = "<plist><dict><key>A</key><integer>1</integer><key>D</key>";
        for (int i = 0; i < 100000; ++i)
            closed += "<array>";
        // Well-formed, but far deeper than maxNestingDepth, so it must be refused rather than
        // read.
        for (int i = 0; i < 100000; ++i)
            closed += "</array>";
        QTest::newRow("deep nesting") << QByteArray(closed + "</dict></plist>");
        // Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1000, d
        // 10000 and e 100000. The reader must refuse it instead of building the expanded text.
        QTest::newRow("entity expansion")
            << plist("<key>A</key><string>&e;</string>", "1.0",
                     "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                     "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>");
    }
    void malformedAndHostile()
    {
        QFETCH(QByteArray, xml);
        PlistDict d;
        // Before must come through unchanged. Rows such as the deep ones store A=1 before failing,
        // so nothing read before a failure may reach the target.
        d.insert(QStringLiteral("Before"), PlistValue::integer(7));
        QVERIFY(!LoadXML(d, xml));
        QCOMPARE(d.keys(), QStringList{QStringLiteral("Before")});
        QCOMPARE(d.value(QStringLiteral("Before")), PlistValue::integer(7));
    }

    void nestingWithinTheLimitReads()
    {
        // plist, dict and the value's own level count too.
        const int levels = maxNestingDepth() - 3;
        QByteArray xml = "<plist><dict><key>D</key>";
        for (int i = 0; i < levels; ++i)
            xml += "<array>";
        for (int i = 0; i < levels; ++i)
            xml += "</array>";
        xml += "</dict></plist>";
        PlistDict d;
        QVERIFY(LoadXML(d, xml));
        QCOMPARE(d.value(QStringLiteral("D")).kind(), PlistValue::Kind::Array);
    }

    void entitiesAreNotFetched()
    {
        // Both entities are declared in the DOCTYPE. The SYSTEM one names a real file, and the
        // internal one is plain text.
        const QString secret = env->home() + QStringLiteral("/secret.txt");
        QVERIFY(TestEnv::writeFile(secret, "do not read"));
        const QByteArray xml = plist("<key>A</key><string>&x;&small;</string>", "1.0",
                                     "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + QFile::encodeName(secret)
                                         + "\"><!ENTITY small \"ok\">]>");
        PlistDict d;
        // Loading still succeeds. A ends up as "ok": only the internal entity expands, and the
        // external one adds nothing from the file.
        QVERIFY(LoadXML(d, xml));
        QCOMPARE(d.value(QStringLiteral("A")).toString(), QStringLiteral("ok"));
    }

    void saveAndLoadFiles()
    {
        const QString path = env->makeDir(QStringLiteral("files")) + QStringLiteral("/a.plist");
        const FolderItem file(path);
        auto d = everyType();
        QVERIFY(SaveXML(*d, file));
        // The saved file holds exactly the UTF-8 of ExportXMLString.
        QCOMPARE(TestEnv::readFile(path), ExportXMLString(*d).toUtf8());
        // The file is created readable and writable by its owner only.
        QVERIFY(ownerOnly(path));
        PlistDict back;
        QVERIFY(LoadXML(back, file));
        QCOMPARE(back.value(QStringLiteral("Data")), d->value(QStringLiteral("Data")));

        // A locked file is not replaced, although the folder would allow the rename.
        const QByteArray before = TestEnv::readFile(path);
        // With the file locked, SaveXML must return false and leave the bytes as they were. The
        // lock must still be set afterwards, and it is removed at the end.
        QVERIFY(FileLock::setLocked(file, true));
        PlistDict other;
        other.insert(QStringLiteral("X"), PlistValue::integer(1));
        QVERIFY(!SaveXML(other, file));
        QCOMPARE(TestEnv::readFile(path), before);
        QVERIFY(FileLock::isLocked(file));
        QVERIFY(FileLock::setLocked(file, false));

        // A folder that does not exist makes saving fail.
        QVERIFY(!SaveXML(other, FolderItem(env->home() + QStringLiteral("/no/such/folder/a.plist"))));
        PlistDict none;
        // A missing file and a folder both make loading fail, while a default FolderItem throws
        // NilObjectException. In none of these cases does anything get added to none.
        QVERIFY(!LoadXML(none, FolderItem(env->home() + QStringLiteral("/missing.plist"))));
        QVERIFY(!LoadXML(none, FolderItem(env->home())));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, LoadXML(none, FolderItem()));
        QCOMPARE(none.count(), 0);
        d->clear();
    }
};

// Runs the suite with a core application and no GUI.
QTEST_GUILESS_MAIN(tst_plist)
#include "tst_plist.moc"
