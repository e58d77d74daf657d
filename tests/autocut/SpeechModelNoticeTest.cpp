/*
 * Checks how the speech model is found on disk, when its loading line appears, and how the jobs
 * panel asks for it. The path and presence tests pass in a map of variables, a home folder and,
 * for presence, a system model folder, so each case states its own inputs. The path cases are the
 * base for the presence tests, which point HF_HUB_CACHE at a temporary folder and build the model
 * there step by step. The panel test replaces the probe and so needs no model.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "autocut/JobsPanelModel.h"
#include "autocut/SpeechModelNotice.h"

#include <QAtomicInt>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lumvarde;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;

using Env = SpeechModelNotice::Environment;

class SpeechModelNoticeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Together the rows fix an order: HF_HUB_CACHE beats HUGGINGFACE_HUB_CACHE, which beats
    // HF_HOME. The first two name the hub folder itself, while HF_HOME gets "/hub" appended and
    // XDG_CACHE_HOME gets "/huggingface/hub".
    void hubCachePath_data()
    {
        QTest::addColumn<Env>("environment");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("cache");
        QTest::newRow("nothing set, no HOME")
            << Env{} << u"/home/ann"_s << u"/home/ann/.cache/huggingface/hub"_s;
        // The trailing slash must not double: "/h/" gives "/h/.cache", not "/h//.cache".
        QTest::newRow("HOME wins over the argument")
            << Env{{u"HOME"_s, u"/h/"_s}} << u"/home/ann"_s << u"/h/.cache/huggingface/hub"_s;
        QTest::newRow("HOME is the root")
            << Env{{u"HOME"_s, u"/"_s}} << u"/x"_s << u"/.cache/huggingface/hub"_s;
        QTest::newRow("XDG with a trailing slash")
            << Env{{u"XDG_CACHE_HOME"_s, u"/c/"_s}} << u"/x"_s << u"/c/huggingface/hub"_s;
        // $HOME expands from the map, giving "/h", and not from the home argument "/x".
        QTest::newRow("HF_HOME with braces")
            << Env{{u"HOME"_s, u"/h"_s}, {u"HF_HOME"_s, u"${HOME}/hf"_s}} << u"/x"_s << u"/h/hf/hub"_s;
        QTest::newRow("HF_HOME without braces")
            << Env{{u"HOME"_s, u"/h"_s}, {u"HF_HOME"_s, u"$HOME/hf"_s}} << u"/x"_s << u"/h/hf/hub"_s;
        QTest::newRow("unknown variable stays")
            << Env{{u"HF_HOME"_s, u"$NOPE/hf"_s}} << u"/x"_s << u"$NOPE/hf/hub"_s;
        // The map holds no HOME here, so the tilde falls back to the home argument.
        QTest::newRow("HF_HOME with a tilde") << Env{{u"HF_HOME"_s, u"~/hf"_s}} << u"/x"_s << u"/x/hf/hub"_s;
        // This holds only while no account of that name exists on the machine.
        QTest::newRow("unknown user stays")
            << Env{{u"HF_HOME"_s, u"~no-such-user-here/hf"_s}} << u"/x"_s << u"~no-such-user-here/hf/hub"_s;
        QTest::newRow("legacy hub cache")
            << Env{{u"HUGGINGFACE_HUB_CACHE"_s, u"/legacy"_s}, {u"HF_HOME"_s, u"/hf"_s}} << u"/x"_s
            << u"/legacy"_s;
        QTest::newRow("HF_HUB_CACHE first") << Env{{u"HUGGINGFACE_HUB_CACHE"_s, u"/legacy"_s},
                                                   {u"HF_HUB_CACHE"_s, u"$HOME/hub2"_s},
                                                   {u"HOME"_s, u"/h"_s}}
                                            << u"/x"_s << u"/h/hub2"_s;
    }

    void hubCachePath()
    {
        QFETCH(Env, environment);
        QFETCH(QString, home);
        // QTEST fetches the expected "cache" column itself, so it has no QFETCH.
        QTEST(SpeechModelNotice::hubCachePath(environment, home), "cache");
    }

    void aModelNeedsASnapshot()
    {
        QTemporaryDir dir;
        const Env env{{u"HF_HUB_CACHE"_s, dir.path()}};
        // Never created, so a true result below can only come from the hub folder.
        const QString noSystemModel = dir.filePath(u"no-system-model"_s);
        QVERIFY(!SpeechModelNotice::isModelCached(env, u"/x"_s, noSystemModel));
        const QString snapshots = dir.filePath(u"models--mlx-community--whisper-large-v3-turbo/snapshots"_s);
        QVERIFY(QDir().mkpath(snapshots));
        QVERIFY(!SpeechModelNotice::isModelCached(env, u"/x"_s, noSystemModel)); // empty: not cached
        // An empty snapshot folder is enough: the check asks for an entry under snapshots, not for
        // model files.
        QVERIFY(QDir().mkpath(snapshots + u"/abc123"_s));
        QVERIFY(SpeechModelNotice::isModelCached(env, u"/x"_s, noSystemModel));
    }

    // The model the bundled engine transcribes with is installed with the system's packages.
    void theEnginesInstalledModelIsOnThisComputer()
    {
        QTemporaryDir dir;
        // The hub folder is never made, so only the installed model can turn the answer true.
        const Env env{{u"HF_HUB_CACHE"_s, dir.filePath(u"hub"_s)}};
        const QString model = dir.filePath(u"en-us"_s);
        // The acoustic files sit in an inner en-us folder, the language model and dictionary one
        // level above it.
        QVERIFY(QDir().mkpath(model + u"/en-us"_s));
        for (const QString &name : {u"en-us/mdef"_s, u"en-us/means"_s, u"en-us.lm.bin"_s})
            QVERIFY(lumvarde::test::writeFile(model + u'/' + name, "model"));
        QVERIFY(!SpeechModelNotice::isModelCached(env, u"/x"_s, model)); // no dictionary yet
        QVERIFY(lumvarde::test::writeFile(model + u"/cmudict-en-us.dict"_s, "hello HH AH L OW"));
        QVERIFY(SpeechModelNotice::isModelCached(env, u"/x"_s, model));
        QCOMPARE(QString::fromUtf16(SpeechModelNotice::kSystemModelFolder),
                 u"/usr/share/pocketsphinx/model/en-us"_s);
    }

    void lineShowsOnlyWhileTheModelLoads_data()
    {
        QTest::addColumn<int>("stage"); // -1: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("visible");
        QTest::newRow("loading model")
            << int(pipeline::PipelineStage::Transcribe) << u"loading model"_s << true;
        QTest::newRow("other case") << int(pipeline::PipelineStage::Transcribe) << u"Loading model"_s
                                    << false;
        QTest::newRow("other stage") << int(pipeline::PipelineStage::CleanTranscript) << u"loading model"_s
                                     << false;
        // Even the right message must stay hidden when no stage is known.
        QTest::newRow("no stage") << -1 << u"loading model"_s << false;
        QTest::newRow("no message") << int(pipeline::PipelineStage::Transcribe) << QString() << false;
    }

    void lineShowsOnlyWhileTheModelLoads()
    {
        QFETCH(int, stage);
        QFETCH(QString, message);
        QFETCH(bool, visible);
        const auto s =
            stage < 0 ? std::nullopt : std::optional<pipeline::PipelineStage>(pipeline::PipelineStage(stage));
        // Only a null string becomes "no message"; an empty but non-null one would be passed on as
        // a message.
        const auto m = message.isNull() ? std::nullopt : std::optional<QString>(message);
        QCOMPARE(SpeechModelNotice::statusLineVisible(s, m), visible);
        // Nothing is downloaded in this build: the line promises no download.
        QVERIFY(!SpeechModelNotice::statusLine(false).contains(u"download"_s, Qt::CaseInsensitive));
        QVERIFY(SpeechModelNotice::statusLine(true).contains(u"already on this computer"_s));
    }

    void thePanelAsksOnceAndOffTheGuiThread()
    {
        JobsPanelModel panel;
        // Atomic because the probe writes these from another thread while the test reads them.
        QAtomicInt calls;
        QAtomicInt onGuiThread;
        QThread *gui = QThread::currentThread();
        panel.setSpeechModelProbe([&] {
            calls.fetchAndAddOrdered(1);
            if (QThread::currentThread() == gui)
                onGuiThread.storeRelaxed(1);
            return true;
        });
        // Both calls come before the event loop runs again, so the second arrives without the
        // first answer having been delivered through it.
        panel.shown();
        panel.shown();
        // The probe runs in its own time, so this keeps processing events until the count is 1 or
        // the wait times out.
        QTRY_COMPARE(calls.loadRelaxed(), 1);
        QCOMPARE(onGuiThread.loadRelaxed(), 0);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
LUMVARDE_TEST(SpeechModelNoticeTest)
#include "SpeechModelNoticeTest.moc"
