/*
 * Reads one project folder as a set of coroutines. An opening is a fixed chain: build the context,
 * read the redaction stand, recheck the context against the folder, resolve the answer language.
 * The run guard is asked after the build, after the stand and at the end, and a run that no longer
 * holds yields no opening. The stand and the language can also be read alone, through the same
 * worker helpers as in the chain.
 */
#include "copilot/CopilotProjectReads.h"

#include "assistant/OutputLanguage.h"
#include "copilot/CopilotOverviewBuilder.h"
#include "support/EditFolder.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace lumvarde::copilot {

namespace {

// Both arguments come by value and the lambda copies them again, so the worker's read does not
// depend on the object that started it.
QCoro::Task<std::optional<project::RedactionStand>> readStandOnWorker(CopilotProjectReads::StandReader reader,
                                                                      QString editDir)
{
    QFuture<std::optional<project::RedactionStand>> reading =
        QtConcurrent::run([reader, editDir] { return reader(editDir); });
    std::optional<project::RedactionStand> stand = co_await reading;
    co_return stand;
}

QCoro::Task<QString> resolveLanguageOnWorker(QString editDir)
{
    QFuture<QString> resolving =
        QtConcurrent::run([editDir] { return assistant::OutputLanguage::resolve(editDir); });
    QString language = co_await resolving;
    co_return language;
}

} // namespace

CopilotProjectReads::CopilotProjectReads(QString editDir, QString sourcePath, ContextBuilder contextBuilder,
                                         StandReader standReader)
    : m_editDir(std::move(editDir)), m_sourcePath(std::move(sourcePath)),
      m_contextBuilder(std::move(contextBuilder)), m_standReader(std::move(standReader))
{
    // Calling an empty std::function throws, so a missing one is replaced here and the reads call
    // both unchecked.
    if (!m_contextBuilder)
        m_contextBuilder = &CopilotOverviewBuilder::buildWithStandardSeries;
    if (!m_standReader) {
        m_standReader = [](const QString &editDir) {
            return project::RedactionStand::read(editDir, support::EditFolder::name(support::EditFile::cut),
                                                 false);
        };
    }
}

QCoro::Task<std::optional<CopilotProjectReads::Opening>>
CopilotProjectReads::opening(bool frames, execution::RunGuard guard) const
{
    // Members are used only up to the first co_await; after it the chain works on locals and
    // parameters.
    const QString editDir = m_editDir;
    const StandReader standReader = m_standReader;
    QCoro::Task<CopilotContext> building = m_contextBuilder(editDir, m_sourcePath, frames);
    CopilotContext built = co_await std::move(building);
    if (!guard.still())
        co_return std::nullopt;

    Opening opening;
    QCoro::Task<std::optional<project::RedactionStand>> reading = readStandOnWorker(standReader, editDir);
    opening.stand = co_await std::move(reading);
    if (!guard.still())
        co_return std::nullopt;
    // No guard check follows the recheck itself; the one after the language covers both.
    QCoro::Task<CopilotContext> rechecking =
        CopilotOverviewBuilder::recheckedBeforeSendOnWorker(std::move(built), editDir);
    opening.context = co_await std::move(rechecking);
    QCoro::Task<QString> resolving = resolveLanguageOnWorker(editDir);
    opening.language = co_await std::move(resolving);
    if (!guard.still())
        co_return std::nullopt;
    co_return opening;
}

QCoro::Task<std::optional<project::RedactionStand>> CopilotProjectReads::stand() const
{
    return readStandOnWorker(m_standReader, m_editDir);
}

QCoro::Task<QString> CopilotProjectReads::language() const
{
    return resolveLanguageOnWorker(m_editDir);
}

} // namespace lumvarde::copilot
