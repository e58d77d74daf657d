/*
 * Drives AnomalyJudgeModel against the engine client and edit folder of a RerunFixture, without a
 * window. Each test builds its own Setup, awaits run() to its end and then reads the arguments the
 * fixture recorded, the model's state and the number of reload callbacks. A claim in EDLWriteGate
 * on the edit folder makes run() refuse, so the test that takes one releases it again before it
 * checks the outcome.
 */
#include "RerunFixture.h"
#include "TestMain.h"

#include "cut/AnomalyJudgeModel.h"
#include "project/EDLWriteGate.h"

#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

class AnomalyJudgeModelTest : public QObject
{
    Q_OBJECT

private:
    struct Setup
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        // Declared before the model, which receives a plain pointer to it: members are destroyed
        // in reverse order, so the model goes first.
        std::unique_ptr<AnomalyRowModel> rows;
        preferences::Settings::InterviewIntensity intensity =
            preferences::Settings::InterviewIntensity::balanced;
        std::unique_ptr<AnomalyJudgeModel> model;
        int reloads = 0;

        Setup()
        {
            rows = std::make_unique<AnomalyRowModel>(
                project::EDL::decode(cuts::bytes(cuts::document(cuts::threeSegments()))).value(),
                fixture.folder());
            // The intensity is passed as a callback that reads the field at call time, so a test
            // can change it between two runs. The callback captures this, so a Setup has to stay
            // where it was built.
            model = std::make_unique<AnomalyJudgeModel>(
                fixture.client(), fixture.folder(), u"/videos/talk.mov"_s, EngineClient::CutGrade::standard(),
                rows.get(), [this] { return intensity; }, 0.02, registry);
            model->setOnReloaded([this]() -> QCoro::Task<> {
                ++reloads;
                co_return;
            });
        }
    };

private Q_SLOTS:
    void runSendsTheJudgeFlagsAndTheCurrentIntensity()
    {
        Setup setup;
        test::await(setup.model->run());
        QStringList arguments = setup.fixture.lastArguments();
        // Only the tail is compared; the arguments before these five are left open.
        QCOMPARE(arguments.mid(arguments.size() - 5),
                 QStringList({u"--zero-cloud"_s, u"--anomaly-guard"_s, u"--anomaly-judge"_s,
                              u"--interview-intensity"_s, u"balanced"_s}));
        QVERIFY(!arguments.contains(u"--content-profile"_s));
        QCOMPARE(setup.model->stateKind(), AnomalyJudgeModel::StateKind::Succeeded);
        QCOMPARE(setup.reloads, 1);
        setup.intensity = preferences::Settings::InterviewIntensity::high;
        test::await(setup.model->run());
        QCOMPARE(setup.fixture.lastArguments().last(), u"high"_s);
    }

    void unreadableJudgedCutFails()
    {
        Setup setup;
        // A lone opening brace is not complete JSON, so the result cannot be parsed.
        QVERIFY(test::writeFile(setup.fixture.control(u"next.edl.json"_s), "{"));
        test::await(setup.model->run());
        QCOMPARE(setup.model->stateKind(), AnomalyJudgeModel::StateKind::Failed);
        const auto *helper = setup.model->state().error()->as<EngineError::Helper>();
        QVERIFY(helper);
        QVERIFY(helper->message->startsWith(u"Anomaly suggestions could not be loaded: "_s));
        // The reload callback runs once even though the run ends in Failed.
        QCOMPARE(setup.reloads, 1);
    }

    void refusedRunStartsNothingAndDoesNotReload()
    {
        Setup setup;
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(setup.fixture.editDir(), run);
        test::await(setup.model->run());
        project::EDLWriteGate::release(setup.fixture.editDir(), run);
        QCOMPARE(setup.model->errorText(), u"Waits until the automatic cut is done."_s);
        QVERIFY(setup.fixture.runs().isEmpty());
        QCOMPARE(setup.reloads, 0);
    }
};

LUMVARDE_TEST(AnomalyJudgeModelTest)
#include "AnomalyJudgeModelTest.moc"
