#include "TestMain.h"
#include "TestSupport.h"

#include "preferences/Settings.h"
#include "settings/ClientSecretPicker.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using lumvarde::preferences::Settings;
using lumvarde::settings::ClientSecretPicker;
using lumvarde::support::UserDefaults;
using lumvarde::test::readFile;
using lumvarde::test::TempDir;
using lumvarde::test::writeFile;

namespace {

struct SecretFixture
{
    TempDir dir;
    const QString picked = dir.filePath(u"Downloads/client_secret_123.json"_s);
    const QString destination = dir.filePath(u"data/Lumvarde/client_secret.json"_s);
    std::unique_ptr<lumvarde::preferences::Settings> settings;

    SecretFixture()
    {
        const QString store = dir.filePath(u"settings.json"_s);
        writeFile(store, "{}");
        settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                     [] { return false; });
        writeFile(picked, R"({"installed":{"client_id":"a"}})");
    }
    ~SecretFixture()
    {
        settings.reset();
        // The folder goes only after the settings' last write.
        UserDefaults::waitForPendingWrites();
    }
    [[nodiscard]] std::optional<QString> storedPath() const
    {
        return settings->publishing()->youtubeClientSecretPath();
    }
};

int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class ClientSecretPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePickedFileIsInstalledPrivatelyAndItsCopyStored()
    {
        SecretFixture f;
        QCOMPARE(ClientSecretPicker::install(f.picked, f.settings.get(), f.destination), std::nullopt);
        QCOMPARE(readFile(f.destination), readFile(f.picked));
        QCOMPARE(modeOf(f.destination), 0600);
        QCOMPARE(modeOf(QFileInfo(f.destination).absolutePath()), 0700);
        QCOMPARE(f.storedPath(), f.destination);
        QVERIFY(QFile::exists(f.picked));
        // Only the copy and nothing half-written lies in the folder.
        QCOMPARE(QDir(QFileInfo(f.destination).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"client_secret.json"_s});
    }

    void aNewPickReplacesTheOldCopyAndTightensIt()
    {
        SecretFixture f;
        writeFile(f.destination, "old");
        QFile::setPermissions(f.destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QCOMPARE(ClientSecretPicker::install(f.picked, f.settings.get(), f.destination), std::nullopt);
        QCOMPARE(readFile(f.destination), readFile(f.picked));
        QCOMPARE(modeOf(f.destination), 0600);
    }

    void pickingTheInstalledCopyKeepsIt()
    {
        SecretFixture f;
        QCOMPARE(ClientSecretPicker::install(f.picked, f.settings.get(), f.destination), std::nullopt);
        const QByteArray installed = readFile(f.destination);
        QCOMPARE(ClientSecretPicker::install(f.destination, f.settings.get(), f.destination), std::nullopt);
        QCOMPARE(readFile(f.destination), installed);
        QCOMPARE(f.storedPath(), f.destination);
    }

    void failuresNameTheReasonAndKeepSettingAndCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no data folder") << u"none"_s << u"Lumvarde's data folder is not reachable."_s;
        QTest::newRow("folder cannot be made") << u"blocked"_s << u"Copy failed: "_s;
        QTest::newRow("picked file unreadable") << u"unreadable"_s << u"Copy failed: "_s;
    }
    void failuresNameTheReasonAndKeepSettingAndCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, prefix);
        SecretFixture f;
        f.settings->publishing()->setYoutubeClientSecretPath(u"/earlier/client_secret.json"_s);
        std::optional<QString> destination = f.destination;
        QString picked = f.picked;
        if (kind == u"none"_s) {
            destination.reset();
        } else if (kind == u"blocked"_s) {
            // A file where the folder should be.
            writeFile(f.dir.filePath(u"data"_s), "not a folder");
        } else {
            picked = f.dir.filePath(u"Downloads/missing.json"_s);
        }
        const std::optional<QString> message =
            ClientSecretPicker::install(picked, f.settings.get(), destination);
        QVERIFY(message);
        QVERIFY2(message->startsWith(prefix), qPrintable(*message));
        QVERIFY(message->size() > prefix.size() || prefix.endsWith(u'.'));
        QCOMPARE(f.storedPath(), u"/earlier/client_secret.json"_s);
    }

    void aFailedCopyKeepsTheEarlierOne()
    {
        SecretFixture f;
        writeFile(f.destination, "earlier");
        const std::optional<QString> message =
            ClientSecretPicker::install(f.dir.filePath(u"missing.json"_s), f.settings.get(), f.destination);
        QVERIFY(message);
        QCOMPARE(readFile(f.destination), QByteArray("earlier"));
    }

    void theMessageFollowsTheLastPanel()
    {
        SecretFixture f;
        ClientSecretPicker picker(f.settings.get(), std::nullopt);
        picker.use(QUrl::fromLocalFile(f.picked));
        QCOMPARE(picker.message(), u"Lumvarde's data folder is not reachable."_s);
        picker.cancel();
        QVERIFY(picker.message().isEmpty());

        ClientSecretPicker working(f.settings.get(), f.destination);
        working.use(QUrl::fromLocalFile(f.picked));
        QVERIFY(working.message().isEmpty());
        QCOMPARE(f.storedPath(), f.destination);
    }
};

LUMVARDE_TEST(ClientSecretPickerTest)
#include "ClientSecretPickerTest.moc"
