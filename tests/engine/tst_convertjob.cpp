// The convert job through the stand-in tool: command lines, names and the ".old" rule,
// the larger-output question, dates, resize and the post-steps' order.

#include "Differences.h"
#include "JobTestKit.h"
#include "Localization.h"

#include <QtTest>

class TestConvertJob : public QObject
{
    Q_OBJECT
private:
    // kit supplies the engine, the recording view, the log path and the temporary folders,
    // including the desktop where output lands unless ExtDirMode is 2.
    JobTestKit kit;

    // convert runs one ConvertDMG job on path through callJob and returns the job's result, 0 on
    // success; message and code, when given, receive the failure text and the detail code, as
    // oldRuleRoundTrip reads them (28 with "No space left on device").
    int convert(const QString &path, QString *message = nullptr, int *code = nullptr)
    {
        return callJob(*kit.engine, &JobEngine::ConvertDMG, path, message, code);
    }
    // Expected texts come from the same localized "Global" strings the job shows, so the checks
    // hold in any language.
    static QString global(const char *key) { return GetStr(QString::fromLatin1(key), QStringLiteral("Global")); }

private Q_SLOTS:
    void initTestCase() { kit.setUpCase(); }
    // QtTest calls init before and cleanup after every test function and every data row, so each
    // row gets the kit's per-test setup.
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

    // Each row gives a stored format row with its options, and the format code, output name and
    // trailing arguments the tool must get; commandLine expects convert, the source, -format and
    // the code, -o and the desktop path, then the tail split on '|'.
    void commandLine_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("sys1050");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tail");   // the arguments after the output path
        // The tail when neither a level key nor encryption is added.
        const QString plain = QStringLiteral("-puppetstrings|-verbose");
        // clang-format off
        QTest::newRow("read/write") << int(FormatRow::ReadWrite) << 8 << false << true << 0 << "UDRW" << "Disk.dmg" << plain;
        QTest::newRow("read-only") << int(FormatRow::ReadOnly) << 8 << false << true << 0 << "UDRO" << "Disk.dmg" << plain;
        QTest::newRow("ADC") << int(FormatRow::ADC) << 8 << false << true << 0 << "UDCO" << "Disk.dmg" << plain;
        // Only zlib gets -imagekey, and it comes before the tool's fixed -puppetstrings and
        // -verbose.
        QTest::newRow("zlib level 5") << int(FormatRow::Zlib) << 5 << false << true << 0 << "UDZO" << "Disk.dmg"
                                      << "-imagekey|zlib-level=5|-puppetstrings|-verbose";
        // A stored level of 0 is sent as zlib-level=8, not as 0.
        QTest::newRow("zlib level 0 reads as Better") << int(FormatRow::Zlib) << 0 << false << true << 0 << "UDZO" << "Disk.dmg"
                                                      << "-imagekey|zlib-level=8|-puppetstrings|-verbose";
        // Bzip2 ignores the stored level 5 and gets no -imagekey at all.
        QTest::newRow("bzip2 has no level") << int(FormatRow::Bzip2) << 5 << false << true << 0 << "UDBZ" << "Disk.dmg" << plain;
        // The output extension follows the format: .cdr for the master row, .sparseimage and
        // .sparsebundle for the sparse rows, .dmg for the rest.
        QTest::newRow("master") << int(FormatRow::DVDCDMaster) << 0 << false << true << 0 << "UDTO" << "Disk.cdr" << plain;
        QTest::newRow("sparse") << int(FormatRow::Sparse) << 0 << false << true << 0 << "SPARSE" << "Disk.sparseimage" << plain;
        QTest::newRow("sparse bundle") << int(FormatRow::SparseBundle) << 0 << false << true << 0 << "UDSB" << "Disk.sparsebundle" << plain;
        // The old rows keep codes of their own; they are compared exactly, letter case included.
        QTest::newRow("old read-only") << int(FormatRow::ReadOnlyOld) << 0 << false << true << 0 << "UDRo" << "Disk.dmg" << plain;
        QTest::newRow("old ADC") << int(FormatRow::ADCOld) << 0 << false << true << 0 << "UDCo" << "Disk.dmg" << plain;
        QTest::newRow("NDIF row") << int(FormatRow::NDIFOld) << 0 << false << true << 0 << "IPOD" << "Disk.dmg" << plain;
        // With sys1050 set, method 1 gives AES-256, and the encryption arguments follow the zlib
        // key rather than precede it.
        QTest::newRow("AES-256 after the level") << int(FormatRow::Zlib) << 2 << true << true << 1 << "UDZO" << "Disk.dmg"
                                                 << "-imagekey|zlib-level=2|-encryption|AES-256|-stdinpass|-puppetstrings|-verbose";
        QTest::newRow("AES-128") << int(FormatRow::ReadOnly) << 0 << true << true << 0 << "UDRO" << "Disk.dmg"
                                 << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        // Without sys1050 no method name is sent, but -encryption and -stdinpass still are.
        QTest::newRow("older system: no method") << int(FormatRow::ReadOnly) << 0 << true << false << 1 << "UDRO" << "Disk.dmg"
                                                 << "-encryption|-stdinpass|-puppetstrings|-verbose";
        // A method outside the known ones, here 5, falls back to AES-128 as method 0 does.
        QTest::newRow("method 5 reads as AES-128") << int(FormatRow::ReadOnly) << 0 << true << true << 5 << "UDRO" << "Disk.dmg"
                                                   << "-encryption|AES-128|-stdinpass|-puppetstrings|-verbose";
        // clang-format on
    }

    void commandLine()
    {
        QFETCH(int, row);
        // Recording the row lets everyFormatRowHadALine find format rows that no data line
        // covered.
        kit.commandLineRows.insert(row);
        QFETCH(int, level);
        QFETCH(bool, encrypt);
        QFETCH(bool, sys1050);
        QFETCH(int, method);
        QFETCH(QString, code);
        QFETCH(QString, output);
        QFETCH(QString, tail);
        // The source sits in the kit's default folder, so the output goes to the desktop and the
        // source is never renamed.
        const QString src = kit.makeImage(QStringLiteral("Disk.toast"));
        QVERIFY(!src.isEmpty());
        kxConv->Format = row;
        kxConv->CompLevel = level;
        kxApp->Encrypt = encrypt;
        kxApp->Pass = QStringLiteral("se cret\"$(x)`y`");
        kxApp->CryptoMethod = method;
        gIsSys1050 = sys1050;
        // Without encryption no password is expected, so no scenario is set.
        if (encrypt)
            StandInTool::setScenario("convert@-stdinpass=expectpass:se cret\"$(x)`y`");
        QCOMPARE(convert(src), 0);
        QStringList expected{QStringLiteral("convert"), src,
                             QStringLiteral("-format"), code,
                             QStringLiteral("-o"),      kit.desktop() + QLatin1Char('/') + output};
        expected += tail.split(QLatin1Char('|'));
        QCOMPARE(kit.lastRun(), expected);
        // The password must not reach the log, even though it was passed to the tool.
        QVERIFY(!TestEnv::readFile(kit.logPath).contains("se cret"));
        QVERIFY(JobTestKit::exists(kit.desktop() + QLatin1Char('/') + output));
        QVERIFY(JobTestKit::exists(src));
        // An empty last step is what a run that went through all its post-steps leaves behind,
        // unlike the discarded run in largerOutput.
        QCOMPARE(kit.view->values(QStringLiteral("step")).last(), QString());
    }

    // A format row added without its line in commandLine_data fails here.
    void everyFormatRowHadALine() { kit.verifyEveryFormatRowHadALine("commandLine_data of tst_convertjob"); }

    // The rows come from the kit, each with a stored format value under "stored".
    void noFormatFailsFirst_data() { JobTestKit::noFormatRows(); }

    // The item fails with its own text before anything is named, renamed or run: an empty
    // format would make the tool read "-o" as the format.
    void noFormatFailsFirst()
    {
        QFETCH(int, stored);
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        // Removing the log leaves it holding only what this test's calls write.
        QFile::remove(kit.logPath);
        kxConv->Format = stored;
        kxApp->ExtDirMode = 2;   // the output would take the source's name
        // The single job fails with 25013; the batch run below must report the same failure for
        // the item.
        QCOMPARE(convert(src), 25013);
        QVERIFY(kit.runBatch(JobEngine::ConvertTab, {FolderItem(src)}));
        kit.verifyNoFormatFailure(QStringLiteral("Disk.dmg"));
        // The source is neither renamed to its ".old" name nor joined by any output.
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("Disk.dmg")});
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
    }

    // Encryption with no password fails the item in its own words before the source gives
    // way or the tool runs.
    void noPasswordFailsFirst()
    {
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        // The source's bytes are kept to prove it was neither rewritten nor renamed and restored
        // with other content.
        const QByteArray original = TestEnv::readFile(src);
        QFile::remove(kit.logPath);
        kxConv->Format = FormatRow::ReadOnly;
        kxApp->ExtDirMode = 2;   // the output would take the source's name
        JobTestKit::encryptWithoutPassword();
        // 25014 is returned without the tool being run.
        QCOMPARE(convert(src), 25014);
        QVERIFY(kit.runBatch(JobEngine::ConvertTab, {FolderItem(src)}));
        kit.verifyNoPasswordFailure(QStringLiteral("Disk.dmg"));
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("Disk.dmg")});
        QCOMPARE(TestEnv::readFile(src), original);
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList());
    }

    void oldRuleRoundTrip()
    {
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        const QByteArray original = TestEnv::readFile(src);
        // With ExtDirMode 2 the output is written beside the source under the source's name, so
        // the source is first renamed to its ".old" name and the tool reads it from there.
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadOnly;

        // The source gives way; after a success it keeps its ".old" name.
        QCOMPARE(convert(src), 0);
        QCOMPARE(JobTestKit::entries(dir), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.old.dmg")}));
        QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/Disk.old.dmg")), original);
        // Argument 1 of the last run, right after "convert", is the renamed source, not Disk.dmg.
        QCOMPARE(kit.lastRun().value(1), dir + QStringLiteral("/Disk.old.dmg"));

        // Again on the new Disk.dmg: Disk.old.dmg is taken, so it becomes Disk.old1.dmg.
        const QByteArray converted = TestEnv::readFile(src);
        // The second pass uses another format and level on the output of the first.
        kxConv->Format = FormatRow::Zlib;
        kxConv->CompLevel = 5;
        QCOMPARE(convert(src), 0);
        QCOMPARE(JobTestKit::entries(dir), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.old.dmg"),
                                                        QStringLiteral("Disk.old1.dmg")}));
        // Disk.old1.dmg holds the first conversion's output, not the original.
        QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/Disk.old1.dmg")), converted);

        // A failed run deletes what it began and gives the source its name back.
        const QByteArray before = TestEnv::readFile(src);
        StandInTool::setScenario("convert=halfwrite-fail");
        QString message;
        int code = 0;
        // The job returns 1, and the tool's detail code and message come through to the caller.
        QCOMPARE(convert(src, &message, &code), 1);
        QCOMPARE(code, 28);
        QCOMPARE(message, QStringLiteral("No space left on device"));
        // No partial output is left and no Disk.old2.dmg remains: the source has been renamed back
        // to Disk.dmg.
        QCOMPARE(JobTestKit::entries(dir), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.old.dmg"),
                                                        QStringLiteral("Disk.old1.dmg")}));
        QCOMPARE(TestEnv::readFile(src), before);

        // No output although the tool succeeded: the name comes back too.
        StandInTool::setScenario("convert=nooutput");
        // The tool reports success but writes nothing; the job returns 25004 and still restores
        // the source's name.
        QCOMPARE(convert(src), 25004);
        QCOMPARE(TestEnv::readFile(src), before);
        QVERIFY(!JobTestKit::exists(dir + QStringLiteral("/Disk.old2.dmg")));
    }

    void failureNamesTheSourceAsItIsNamed_data()
    {
        QTest::addColumn<bool>("segmented");   // in three pieces, else whole
        // An empty "said" means the image is damaged instead of a scripted message being returned.
        QTest::addColumn<QString>("said");     // the tool's message (%1 the folder); "": the data is damaged
        QTest::addColumn<QString>("shown");    // the job's message begins so
        // clang-format off
        QTest::newRow("damaged image") << false << "" << "the image \"%1/Urlaub.dmg\" is damaged: its data does not match its checksum";
        // The tool names the piece by its ".old" name, while the job's message names it as it is
        // called after the rename back: Urlaub.003.dmgpart.
        QTest::newRow("a piece by its name alone") << true << "its piece \"Urlaub.old.003.dmgpart\" cannot be read" << "its piece \"Urlaub.003.dmgpart\" cannot be read";
        // Paths to the image and to a piece are rewritten the same way, each occurrence of %1
        // being the folder.
        QTest::newRow("the image and a piece by path") << true << "%1/Urlaub.old.dmg and %1/Urlaub.old.002.dmgpart differ." << "%1/Urlaub.dmg and %1/Urlaub.002.dmgpart differ.";
        // Only whole names are rewritten: "Mein Urlaub.old.dmg" and "Urlaub.old.dmgs" stay, while
        // the quoted "Urlaub.old.dmg" becomes "Urlaub.dmg".
        QTest::newRow("names that only end alike stay") << false << "\"%1/Mein Urlaub.old.dmg\" is not \"Urlaub.old.dmg\", nor Urlaub.old.dmgs" << "\"%1/Mein Urlaub.old.dmg\" is not \"Urlaub.dmg\", nor Urlaub.old.dmgs";
        // clang-format on
    }

    // Converted beside itself into a format of its own name, the source gives way under its
    // ".old" name and gets its name back when the run fails: the failure names it, and its
    // pieces, as they are named in the folder then.
    void failureNamesTheSourceAsItIsNamed()
    {
        QFETCH(bool, segmented);
        QFETCH(QString, said);
        QFETCH(QString, shown);
        const QString dir = kit.freshDir();
        QString src;
        QStringList there{QStringLiteral("Urlaub.dmg")};
        if (segmented) {
            // The image is built from the Fotos folder in three pieces, Urlaub.dmg plus two
            // .dmgpart files, all of which must be back under their names afterwards.
            src = StandInTool::segmentedImage(kit.makeFolder(QStringLiteral("Fotos")),
                                              dir + QStringLiteral("/Urlaub.dmg"), 3);
            there << QStringLiteral("Urlaub.002.dmgpart") << QStringLiteral("Urlaub.003.dmgpart");
            // Sorted so the comparison matches the order of the folder listing.
            there.sort();
        } else {
            src = kit.makeImage(QStringLiteral("Urlaub.dmg"), QStringLiteral("UDRW"), 3000, dir);
        }
        QVERIFY(!src.isEmpty());
        if (said.isEmpty()) {
            // One byte of the photos' data changed: the checksum no longer holds.
            QFile f(src);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Offset 1024 lies inside the image's data; the byte is XORed with 0x5a, so it always
            // differs from before.
            QVERIFY(f.seek(1024));
            // peek reads without moving the position, so the write replaces that same byte.
            const char c = f.peek(1).at(0);
            QVERIFY(f.write(QByteArray(1, char(c ^ 0x5a))) == 1);
            f.close();
        } else {
            StandInTool::setScenario("convert=fail:1:5:" + QString(said).replace(QLatin1String("%1"), dir).toUtf8());
        }
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadOnly;
        QString message;
        QCOMPARE(convert(src, &message), 1);
        // The message only has to begin with the expected text; what the job appends after it is
        // not checked.
        QVERIFY2(message.startsWith(shown.replace(QLatin1String("%1"), dir)), qPrintable(message));
        COMPARE_ENTRIES(JobTestKit::entries(dir), there);
        // The first convert run read Urlaub.old.dmg, so the rename happened before the failure
        // that undid it.
        QVERIFY(kit.runsOf(QStringLiteral("convert")).value(0).contains(dir + QStringLiteral("/Urlaub.old.dmg")));
    }

    void otherFolderKeepsTheSourceName()
    {
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"));
        // A file with the output's name already on the desktop makes the job pick "Disk 1.dmg" and
        // leave that file's content alone.
        TestEnv::writeFile(kit.desktop() + QStringLiteral("/Disk.dmg"), "taken");
        kxConv->Format = FormatRow::ReadOnly;
        QCOMPARE(convert(src), 0);
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Disk 1.dmg")));
        QCOMPARE(TestEnv::readFile(kit.desktop() + QStringLiteral("/Disk.dmg")), QByteArray("taken"));
        // With the output in another folder, the source stays where it is, unrenamed.
        QVERIFY(JobTestKit::exists(src));
    }

    void sparseBundleGivesWay()
    {
        const QString dir = kit.freshDir();
        // A sparse bundle is a folder, so the ".old" rename and the restore must work on a folder
        // too.
        const QString src = kit.makeImage(QStringLiteral("Disk.sparsebundle"), QStringLiteral("UDSB"), 3000, dir);
        QVERIFY(QFileInfo(src).isDir());
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::SparseBundle;
        kxConv->CheckSize = true;   // a folder on both sides: the check must not fail on it
        QCOMPARE(convert(src), 0);
        QVERIFY(QFileInfo(dir + QStringLiteral("/Disk.old.sparsebundle")).isDir());
        QVERIFY(QFileInfo(src).isDir());
    }

    void largerOutput_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("Save") << true;
        QTest::newRow("Don't Save") << false;
    }

    void largerOutput()
    {
        QFETCH(bool, keep);
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        const QByteArray original = TestEnv::readFile(src);
        kxApp->ExtDirMode = 2;
        // MoveTrash decides whether the ".old" source goes to the trash once the kept result has
        // passed its post-steps.
        kxApp->MoveTrash = true;
        kxConv->Format = FormatRow::ReadWrite;
        kxConv->CheckSize = true;
        kit.view->keepLarger = keep;
        StandInTool::setScenario("convert=larger");
        QCOMPARE(convert(src), 0);

        const QStringList asked = kit.view->values(QStringLiteral("askLarger"));
        // The question is asked exactly once, recorded as the title, '|' and the message with %0
        // replaced by the source's file name.
        QCOMPARE(asked.size(), 1);
        QString message = global("String.FileSizebigger.Message");
        message.replace(QLatin1String("%0"), QStringLiteral("Disk.dmg"));
        QCOMPARE(asked.first(), global("String.FileSizebigger.Title") + QLatin1Char('|') + message);
        if (keep) {
            // Kept: the post-steps go on and the source goes to the trash.
            QVERIFY(TestEnv::readFile(src).size() > original.size());
            QVERIFY(!JobTestKit::exists(dir + QStringLiteral("/Disk.old.dmg")));
            QVERIFY(JobTestKit::exists(kit.trashFiles() + QStringLiteral("/Disk.old.dmg")));
            QCOMPARE(kit.view->values(QStringLiteral("step")).last(), QString());
        } else {
            // Discarded: no output, the source has its name back, nothing else ran.
            QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("Disk.dmg")});
            QCOMPARE(TestEnv::readFile(src), original);
            // Not even the trash folder exists, so nothing was moved there.
            QVERIFY(!JobTestKit::exists(kit.trashFiles()));
            // The last step is still the converting step: no post-step started after the discard.
            QVERIFY(kit.view->values(QStringLiteral("step")).last().startsWith(global("String.ConvertingImage")));
        }
    }

    void noQuestionWhenNotLargerOrNotAsked()
    {
        // Read-only from read/write holds the same data: not larger, no question.
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 200000);
        kxConv->Format = FormatRow::ReadOnly;
        kxConv->CheckSize = true;
        QCOMPARE(convert(src), 0);
        // The sizes are compared in whole kilobytes, rounded down; for example 204850 and 204900
        // bytes both give 200, so differences under a kilobyte do not count as larger.
        QVERIFY(QFileInfo(kit.desktop() + QStringLiteral("/Disk.dmg")).size() / 1024 <= QFileInfo(src).size() / 1024);
        QVERIFY(!kit.view->has(QStringLiteral("askLarger")));

        // Larger, but the check is off.
        kxConv->CheckSize = false;
        StandInTool::setScenario("convert=larger");
        QCOMPARE(convert(src), 0);
        // The first output still holds Disk.dmg on the desktop, so this one is named "Disk 1.dmg".
        QVERIFY(QFileInfo(kit.desktop() + QStringLiteral("/Disk 1.dmg")).size() > QFileInfo(src).size());
        QVERIFY(!kit.view->has(QStringLiteral("askLarger")));
    }

    void modificationDateCopied()
    {
        const QString src = kit.makeImage(QStringLiteral("Dated.dmg"));
        // A fixed UTC moment, compared in UTC below, so the local time zone does not matter.
        const QDateTime when = QDateTime::fromString(QStringLiteral("2001-02-03T04:05:06Z"), Qt::ISODate);
        QVERIFY(FolderItem(src).setModificationDate(when));
        kxConv->Format = FormatRow::ReadOnly;
        kxConv->SetDate = true;
        QCOMPARE(convert(src), 0);
        QCOMPARE(QFileInfo(kit.desktop() + QStringLiteral("/Dated.dmg")).lastModified().toUTC(), when);

        kxConv->SetDate = false;
        QCOMPARE(convert(src), 0);
        // With SetDate off, the output keeps the time of its own writing, not the source's date.
        QVERIFY(QFileInfo(kit.desktop() + QStringLiteral("/Dated 1.dmg")).lastModified().toUTC() != when);
    }

    void resizeStep_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("unit");
        // The size argument is ImageSize followed by the unit letter, here 20 and "m".
        QTest::addColumn<QString>("size");     // the logged size argument, empty: no resize run
        QTest::addColumn<QString>("output");   // the image the resize runs on
        // clang-format off
        QTest::newRow("read/write") << int(FormatRow::ReadWrite) << 1 << "20m" << "Disk.dmg";
        QTest::newRow("sparse") << int(FormatRow::Sparse) << 1 << "20m" << "Disk.sparseimage";
        QTest::newRow("sparse bundle") << int(FormatRow::SparseBundle) << 1 << "20m" << "Disk.sparsebundle";
        QTest::newRow("read-only: none") << int(FormatRow::ReadOnly) << 1 << "" << "";
        QTest::newRow("zlib: none") << int(FormatRow::Zlib) << 1 << "" << "";
        // Units outside the known range, 9 or -1, are sent as megabytes, the same as unit 1.
        QTest::newRow("unit 9 reads as MB, as the window shows it") << int(FormatRow::ReadWrite) << 9 << "20m" << "Disk.dmg";
        QTest::newRow("unit -1 reads as MB") << int(FormatRow::Sparse) << -1 << "20m" << "Disk.sparseimage";
        // clang-format on
    }

    void resizeStep()
    {
        QFETCH(int, row);
        QFETCH(int, unit);
        QFETCH(QString, size);
        QFETCH(QString, output);
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"));
        kxConv->Format = row;
        // A level is set so the zlib row has one, although only the resize run is checked.
        kxConv->CompLevel = 5;
        kxConv->SetImageSize = true;
        kxConv->ImageSize = 20;
        kxConv->SizeMode = unit;
        QCOMPARE(convert(src), 0);
        const QList<QStringList> resizes = kit.runsOf(QStringLiteral("resize"));
        if (size.isEmpty()) {
            QVERIFY(resizes.isEmpty());
        } else {
            QCOMPARE(resizes.size(), 1);
            // The two arguments right after the tool's verb are -size and the size.
            QCOMPARE(resizes.first().mid(1, 2), (QStringList{QStringLiteral("-size"), size}));
            // The last argument is the output on the desktop, never the source.
            QCOMPARE(resizes.first().last(), kit.desktop() + QLatin1Char('/') + output);
        }
    }

    void failedPostStepKeepsTheSource_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("resize");
        QTest::addColumn<bool>("internet");
        QTest::addColumn<int>("result");
        // clang-format off
        QTest::newRow("resize fails") << QByteArray("resize=fail:1:5:Resource busy") << true << false << 25010;
        QTest::newRow("internet-enable fails") << QByteArray("internet-enable=fail:1:5:Input/output error") << false
                                               << true << 25005;
        // clang-format on
    }

    void failedPostStepKeepsTheSource()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, resize);
        QFETCH(bool, internet);
        QFETCH(int, result);
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        kxApp->ExtDirMode = 2;
        kxApp->MoveTrash = true;
        kxConv->Format = FormatRow::ReadWrite;
        // Only the step under test is turned on, so the scenario's failure is the one that ends
        // the job.
        kxConv->SetImageSize = resize;
        kxConv->ImageSize = 10;
        kxConv->SizeMode = 1;
        kxConv->InternetEnabled = internet;
        StandInTool::setScenario(scenario);
        QCOMPARE(convert(src), result);
        // The output stays, the source keeps its ".old" name and is not thrown away.
        QCOMPARE(JobTestKit::entries(dir), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.old.dmg")}));
        // Although MoveTrash is on, a failed post-step leaves the source out of the trash.
        QVERIFY(!JobTestKit::exists(kit.trashFiles() + QStringLiteral("/Disk.old.dmg")));
    }

    // After a success the source keeps its ".old" name, also when the compression has
    // taken the image's own name away.
    void oldNameStaysAfterACompressedSuccess()
    {
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadOnly;
        // The compressed output takes Disk.dmg.gz, and nothing restores the source's name
        // afterwards.
        kxConv->GZAfterConvert = true;
        QCOMPARE(convert(src), 0);
        QCOMPARE(JobTestKit::entries(dir),
                 (QStringList{QStringLiteral("Disk.dmg.gz"), QStringLiteral("Disk.old.dmg")}));
    }

    void compressionThenTrash()
    {
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"));
        kxConv->Format = FormatRow::ReadOnly;
        kxConv->GZAfterConvert = true;
        kxConv->BZ2AfterConvert = true;   // gzip wins
        kxApp->MountImage = true;         // nothing mounts when a compression follows
        kxApp->MoveTrash = true;
        QCOMPARE(convert(src), 0);
        // Only the compressed file is left on the desktop; the plain output is gone.
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{QStringLiteral("Disk.dmg.gz")});
        QVERIFY(!kit.view->has(QStringLiteral("open")));
        QVERIFY(!JobTestKit::exists(src));
        // The source lived in another folder, so it was never renamed and reaches the trash as
        // Disk.dmg.
        QVERIFY(JobTestKit::exists(kit.trashFiles() + QStringLiteral("/Disk.dmg")));
        QVERIFY(kit.view->values(QStringLiteral("step")).contains(global("String.Compressing")));

        // Mount only without compression.
        const QString other = kit.makeImage(QStringLiteral("Other.dmg"));
        kxConv->GZAfterConvert = false;
        kxConv->BZ2AfterConvert = false;
        kxApp->MoveTrash = false;
        QCOMPARE(convert(other), 0);
        // Without compression and with MountImage still on from above, the output is opened
        // exactly once.
        QCOMPARE(kit.view->values(QStringLiteral("open")), QStringList{kit.desktop() + QStringLiteral("/Other.dmg")});
    }

    void cancelDuringTheRun()
    {
        const QString dir = kit.freshDir();
        const QString src = kit.makeImage(QStringLiteral("Disk.dmg"), QStringLiteral("UDRW"), 3000, dir);
        const QByteArray original = TestEnv::readFile(src);
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadOnly;
        StandInTool::setScenario("convert=hang");
        CancelWhen cancel([this] { return !kit.runsOf(QStringLiteral("convert")).isEmpty(); });
        const int result = convert(src);
        // The cancel has to come in time, or the hanging run would make result meaningless.
        QVERIFY(cancel.inTime());
        QCOMPARE(result, 25003);
        // A cancelled run restores the source's name and leaves no partial output.
        QCOMPARE(JobTestKit::entries(dir), QStringList{QStringLiteral("Disk.dmg")});
        QCOMPARE(TestEnv::readFile(src), original);
    }

    void batchRoutesByRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("read-only: convert") << int(FormatRow::ReadOnly) << ".dmg";
        // The Joliet row does not go to convert but to make-hybrid, and its output ends in .iso.
        QTest::newRow("Joliet: make-hybrid") << int(FormatRow::Joliet) << ".iso";
    }

    void batchRoutesByRow()
    {
        QFETCH(int, row);
        QFETCH(QString, suffix);
        const QString a = kit.makeImage(QStringLiteral("One.dmg"));
        const QString b = kit.makeImage(QStringLiteral("Two.dmg"));
        // Broken.dmg sits in a folder of its own and holds text instead of an image.
        const QString broken = kit.freshDir() + QStringLiteral("/Broken.dmg");
        TestEnv::writeFile(broken, "not an image");
        kxConv->Format = row;
        StandInTool::setScenario("@Broken=fail:1:22:Invalid argument");
        auto view = kit.view;
        // The batch runs One, then Broken, then Two, all reporting to the same recorded view.
        kit.engine->startBatch(JobEngine::ConvertTab, {FolderItem(a), FolderItem(broken), FolderItem(b)},
                               [view] { return view; });
        // waitForIdle waits up to 30 seconds for the batch to finish.
        QVERIFY(kit.engine->waitForIdle(30000));
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/One") + suffix));
        // The failure in the middle does not stop the item after it.
        QVERIFY(JobTestKit::exists(kit.desktop() + QStringLiteral("/Two") + suffix));
        QStringList names, texts;
        ErrorLists::snapshot(&names, &texts);
        // Only the failed item is listed in the error lists, under its file name.
        QCOMPARE(names, QStringList{QStringLiteral("Broken.dmg")});
        // The detail code, two blanks and the tool's message.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QLatin1String("22  ")) && texts.first().size() > 4,
                 qPrintable(texts.first()));
    }

    // A source that does not exist fails with 25001.
    void missingSource() { QCOMPARE(convert(kit.env->home() + QStringLiteral("/nothing.dmg")), 25001); }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestConvertJob)
#include "tst_convertjob.moc"
