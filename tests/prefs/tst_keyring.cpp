// The password through a real Secret Service; tests/prefs/with_keyring.sh starts a
// private one (ctest -R prefs/keyring). Run on its own, this test skips.
#include "GlobalModule.h"
#include "Localization.h"
#include "OwnEntries.h"
#include "PluginBinding.h"
#include "PrefsFile.h"
#include "RecordingAlerts.h"
#include "SecretStore.h"
#include "Skips.h"
#include "SpecialFolder.h"
#include "TestEnv.h"
#include "WSIC8bitCodec.h"
#include "XMLDictionary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

namespace {

PrefsLoadResult restart()
{
    ReleaseSettingsRecords();
    LoadSettingsRecords();
    return ReadPrefs();
}

// The same, once the password read from the store has arrived.
PrefsLoadResult restartWithPassword()
{
    const PrefsLoadResult r = restart();
    QTest::qWaitFor([] { return !PasswordPending(); }, 60000);
    return r;
}

QString filePass()
{
    PlistDict d;
    XMLDictionary::LoadXML(d, PrefsFile::currentFile());
    return d.value(QStringLiteral("kxApp.Pass")).toString();
}

QString storedPassword()
{
    QString p;
    return SecretStore::readPassword(&p) == SecretStore::Status::Ok ? p : QStringLiteral("<none>");
}

}   // namespace

class tst_keyring : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QUILLOW_TEST_SECRET_SERVICE") != QLatin1String("1"))
            SKIP_NOT_FOR_X("needs the private Secret Service of tests/prefs/with_keyring.sh (ctest -R prefs/keyring)");
        env = std::make_unique<TestEnv>();
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        gIsSys1050 = true;
    }

    void init()
    {
        SKIP_WHEN_OWN_ENTRY();
        QDir(SpecialFolder::Preferences().path()).removeRecursively();
        ReleaseSettingsRecords();
        LoadSettingsRecords();
    }

    void passwordSurvivesARestartOutsideTheFile()
    {
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::FirstStart);
        const QString password = QStringLiteral("kéyring sécret");
        sharedSettingsValue([&] { return kxApp->Pass = password; });
        QElapsedTimer t;
        t.start();
        QVERIFY(SavePrefs());
        // The store's own time-out is 30 s: a save that ran into it took the wrong path.
        QVERIFY2(t.elapsed() < 20000, qPrintable(QStringLiteral("the secret store took %1 ms").arg(t.elapsed())));
        QVERIFY(SecretStore::available());
        QCOMPARE(storedPassword(), password);
        QCOMPARE(filePass(), QString());
        QVERIFY(!TestEnv::readFile(PrefsFile::currentFile().path()).contains(password.toUtf8()));

        QCOMPARE(restartWithPassword().status, PrefsLoadResult::Loaded);
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), password);

        // Clearing the password removes it from the store.
        sharedSettingsValue([] { return kxApp->Pass = QString(); });
        QVERIFY(SavePrefs());
        QString p;
        QCOMPARE(SecretStore::readPassword(&p), SecretStore::Status::NotFound);
        restartWithPassword();
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QString());
    }

    void encodedPasswordInAFileMovesToTheStore()
    {
        const QByteArray encoded = EncodeStoredPassword(QStringLiteral("from an old file")).toLatin1();
        QDir().mkpath(SpecialFolder::Preferences().path());
        QVERIFY(TestEnv::writeFile(PrefsFile::currentFile().path(),
                                   "<plist version=\"1.0\"><dict><key>kxApp.Pass</key><string>" + encoded
                                       + "</string></dict></plist>"));
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::Loaded);
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QStringLiteral("from an old file"));
        QCOMPARE(storedPassword(), QStringLiteral("from an old file"));

        QVERIFY(SavePrefs());
        QCOMPARE(filePass(), QString());
        QVERIFY(!TestEnv::readFile(PrefsFile::currentFile().path()).contains(encoded));
        restartWithPassword();
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QStringLiteral("from an old file"));
        QCOMPARE(SecretStore::deletePassword(), SecretStore::Status::Ok);
    }

    // A save that does not wait for the store lands before every later save: one that waits
    // for its answer, and one that puts back the password the store held before it.
    void savesThatDoNotWaitKeepTheirOrder()
    {
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::FirstStart);
        const auto setPass = [](const QString &p) { sharedSettingsValue([&] { return kxApp->Pass = p; }); };
        int answered = 0;
        setPass(QStringLiteral("premier été"));
        SavePrefsThen([&](bool written) { answered += written; });
        setPass(QStringLiteral("second 写真"));
        QVERIFY(SavePrefs());
        QCOMPARE(answered, 1);
        QCOMPARE(storedPassword(), QStringLiteral("second 写真"));

        setPass(QStringLiteral("troisième"));
        SavePrefsThen([&](bool written) { answered += written; });
        setPass(QStringLiteral("second 写真"));
        SavePrefsThen([&](bool written) { answered += written; });
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 30000);
        QCOMPARE(storedPassword(), QStringLiteral("second 写真"));

        setPass(QString());
        SavePrefsThen([&](bool written) { answered += written; });
        QTRY_COMPARE_WITH_TIMEOUT(answered, 4, 30000);
        QCOMPARE(storedPassword(), QStringLiteral("<none>"));
    }

    // The keyring is held still past the bus's time-out, as one waiting to be unlocked, while
    // "pw-A B" is saved: that call fails late, and the keyring, let go, carries it out by
    // itself. The field changed back to the stored "pw-A" is asked of the store again, by the
    // next save or at the end of the run: the keyring must not keep the password given up.
    void lateFailureIsAskedAgain_data()
    {
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("next save") << false;
        QTest::newRow("end of the run") << true;
    }
    void lateFailureIsAskedAgain()
    {
        QFETCH(bool, atTheEnd);
        const pid_t keyring = pid_t(qEnvironmentVariableIntValue("QUILLOW_TEST_KEYRING_PID"));
        QVERIFY2(keyring > 0, "with_keyring.sh names the keyring's process");
        RecordingAlerts alerts;
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::FirstStart);
        const auto setPass = [](const QString &p) { sharedSettingsValue([&] { return kxApp->Pass = p; }); };
        setPass(QStringLiteral("pw-A"));
        QVERIFY(SavePrefs());
        QCOMPARE(storedPassword(), QStringLiteral("pw-A"));

        setPass(QStringLiteral("pw-A B"));
        QVERIFY(::kill(keyring, SIGSTOP) == 0);
        auto resume = qScopeGuard([keyring] { ::kill(keyring, SIGCONT); });
        bool answered = false;
        QElapsedTimer t;
        t.start();
        SavePrefsThen([&](bool) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 90000);
        const qint64 silent = t.elapsed();
        ::kill(keyring, SIGCONT);
        QVERIFY2(silent > 5000, qPrintable(QStringLiteral("the held keyring answered in %1 ms").arg(silent)));
        QVERIFY(SecretStore::available());
        // The keyring took the call it was sent before it stopped.
        QCOMPARE(storedPassword(), QStringLiteral("pw-A B"));
        // The person learns that the password is not stored yet.
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 10000);
        QCOMPARE(alerts.taken().value(0).message,
                 GetStr(QStringLiteral("String.PasswordNotStoredLate.Title"), QStringLiteral("Global")));

        setPass(QStringLiteral("pw-A"));
        if (atTheEnd)
            FinishSecretStore();
        else
            QVERIFY(SavePrefs());
        QCOMPARE(storedPassword(), QStringLiteral("pw-A"));
        QCOMPARE(alerts.count(), 0);
    }

    // Started while the keyring says nothing, the load does not wait for the stored password:
    // it arrives in the records once the keyring answers. Meanwhile the empty password is not
    // taken for the stored one: a save leaves the store alone.
    void startUpDoesNotWaitForThePassword()
    {
        const pid_t keyring = pid_t(qEnvironmentVariableIntValue("QUILLOW_TEST_KEYRING_PID"));
        QVERIFY2(keyring > 0, "with_keyring.sh names the keyring's process");
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::FirstStart);
        sharedSettingsValue([] { return kxApp->Pass = QStringLiteral("déjà là"); });
        QVERIFY(SavePrefs());

        QVERIFY(::kill(keyring, SIGSTOP) == 0);
        auto resume = qScopeGuard([keyring] { ::kill(keyring, SIGCONT); });
        QElapsedTimer t;
        t.start();
        QCOMPARE(restart().status, PrefsLoadResult::Loaded);
        const qint64 loading = t.elapsed();
        QObject waiter;
        bool told = false;
        AfterPasswordRead(&waiter, [&] { told = true; });
        const bool pending = PasswordPending();
        const QString early = sharedSettingsValue([] { return kxApp->Pass; });
        t.restart();
        const bool saved = SavePrefs();
        const qint64 saving = t.elapsed();
        ::kill(keyring, SIGCONT);
        QVERIFY2(loading < 5000, qPrintable(QStringLiteral("the load waited %1 ms for the keyring").arg(loading)));
        QVERIFY2(pending && !told, "the password counted as read while the keyring said nothing");
        QCOMPARE(early, QString());
        QVERIFY(saved);
        QVERIFY2(saving < 5000, qPrintable(QStringLiteral("the save waited %1 ms for the keyring").arg(saving)));

        QTRY_VERIFY_WITH_TIMEOUT(told, 30000);
        QVERIFY(!PasswordPending());
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QStringLiteral("déjà là"));
        QCOMPARE(storedPassword(), QStringLiteral("déjà là"));
        QCOMPARE(SecretStore::deletePassword(), SecretStore::Status::Ok);
    }

    // A keyring that says nothing past the time-out at start-up: the password does not
    // arrive, the person is told why, and a save of the empty field leaves the stored one.
    void passwordNotReadIsTold()
    {
        const pid_t keyring = pid_t(qEnvironmentVariableIntValue("QUILLOW_TEST_KEYRING_PID"));
        QVERIFY2(keyring > 0, "with_keyring.sh names the keyring's process");
        RecordingAlerts alerts;
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::FirstStart);
        sharedSettingsValue([] { return kxApp->Pass = QStringLiteral("encore là"); });
        QVERIFY(SavePrefs());

        QVERIFY(::kill(keyring, SIGSTOP) == 0);
        auto resume = qScopeGuard([keyring] { ::kill(keyring, SIGCONT); });
        QCOMPARE(restart().status, PrefsLoadResult::Loaded);
        QObject waiter;
        bool answered = false;
        AfterPasswordRead(&waiter, [&] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 90000);
        ::kill(keyring, SIGCONT);
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QString());
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, 10000);
        QCOMPARE(alerts.taken().value(0).message,
                 GetStr(QStringLiteral("String.PasswordNotRead.Title"), QStringLiteral("Global")));
        QVERIFY(SavePrefs());
        QCOMPARE(storedPassword(), QStringLiteral("encore là"));
        QCOMPARE(SecretStore::deletePassword(), SecretStore::Status::Ok);
    }
};

QTEST_GUILESS_MAIN(tst_keyring)
#include "tst_keyring.moc"
