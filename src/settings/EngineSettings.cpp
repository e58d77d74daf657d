/*
 * Describes where the engine comes from and checks the tools it needs. The contract part picks one
 * of two sets of texts, depending on whether the resolver finds a bundled engine. The model runs
 * the checks: showing the tab, a changed folder or a request to check again leads through
 * startRefresh() to refresh(), which fills the row list. A newer refresh supersedes the running
 * one, and a single-shot timer holds checks back while the folder is being typed. Hiding the tab
 * stops both the timer and the run.
 */
#include "settings/EngineSettings.h"

#include "execution/Preflight.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "support/Property.h"

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {

// Quiet time in milliseconds after the last folder change before the checks run.
constexpr int defaultRepoEditDebounceMs = 400;

} // namespace

EngineSettingsContract::Display EngineSettingsContract::Display::of(const execution::PathResolver &resolver)
{
    // A bundled engine wins whenever its root is found; the developer checkout is the fallback.
    if (const auto root = resolver.bundledEngineRoot())
        return included(*root);
    return developerRepo();
}

// Holds all texts of one mode together, so the hint, title, tooltip and popover lines read through
// the accessors below agree for the same display.
EngineSettingsContract::Texts EngineSettingsContract::texts(const Display &display)
{
    if (display.isIncluded()) {
        return {
            //: Engine tab: setup hint when the engine comes with the app
            tr("Bundled mode: no path needed. Everything is included in the app."),
            //: Engine tab: section title when the engine comes with the app
            tr("Cutting tools"),
            //: Engine tab: hover text of the section's information button (bundled engine)
            tr("The cutting tools are included in the app"),
            //: Engine tab: information popover line (bundled engine)
            {tr("The Python pipeline is included in the app; no separate repo needed.")},
        };
    }
    return {
        //: Engine tab: setup hint when the engine runs from a developer checkout
        tr("Development mode: choose the engine repo (folder of the Lumvarde source code)."),
        //: Engine tab: section title when the engine runs from a developer checkout
        tr("Engine repo"),
        //: Engine repo path tooltip (dev build)
        tr("Path to the Lumvarde engine repo"),
        {
            //: Engine tab: information popover line (developer checkout)
            tr("The folder with the Python pipeline (helpers/) and the ffmpeg tools."),
            //: Engine tab: information popover line (developer checkout)
            tr("Stored locally: not public."),
        },
    };
}

QString EngineSettingsContract::setupHint(const Display &display)
{
    return texts(display).setupHint;
}

QString EngineSettingsContract::repoSectionTitle(const Display &display)
{
    return texts(display).repoSectionTitle;
}

QString EngineSettingsContract::repoSectionTooltip(const Display &display)
{
    return texts(display).repoSectionTooltip;
}

QStringList EngineSettingsContract::repoPopoverLines(const Display &display)
{
    return texts(display).repoPopoverLines;
}

QString toolStatusIconName(const execution::PreflightCheck &check)
{
    // Success is looked at first, so whether a tool is required matters only on failure: a missing
    // required tool gets the cross, an optional one the minus.
    if (check.ok)
        return u"checkmark.circle.fill"_s;
    return check.required ? u"xmark.circle.fill"_s : u"minus.circle.fill"_s;
}

void ToolStatusListModel::setChecks(const QList<execution::PreflightCheck> &checks)
{
    // Rows are matched by name alone, so a check that goes from failed to ok counts as the same
    // row with new contents.
    replaceRows(m_checks, checks, [](const execution::PreflightCheck &a, const execution::PreflightCheck &b) {
        return a.name == b.name;
    });
}

int ToolStatusListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_checks.size());
}

QVariant ToolStatusListModel::data(const QModelIndex &index, int role) const
{
    // An index kept from a longer list can point past the end after the rows were replaced.
    if (!index.isValid() || index.row() >= m_checks.size())
        return {};
    const execution::PreflightCheck &check = m_checks[index.row()];
    switch (role) {
    case NameRole:
        return check.name;
    // Views that ask for the standard display role get the same text as displayName.
    case Qt::DisplayRole:
    case DisplayNameRole:
        return execution::PreflightCheck::displayName(check.name);
    case SummaryRole:
        return check.userFacingSummary();
    case DetailRole:
        return check.detail;
    case OkRole:
        return check.ok;
    case RequiredRole:
        return check.required;
    case IconNameRole:
        return toolStatusIconName(check);
    case TechnicalNameRole:
        return execution::PreflightCheck::technicalName(check.name);
    default:
        return {};
    }
}

QHash<int, QByteArray> ToolStatusListModel::roleNames() const
{
    // These are the names QML delegates use. A role added here also needs its case in data(), or
    // it yields an empty value.
    return {
        {NameRole, "name"},
        {DisplayNameRole, "displayName"},
        {SummaryRole, "summary"},
        {DetailRole, "detail"},
        {OkRole, "ok"},
        {RequiredRole, "required"},
        {IconNameRole, "iconName"},
        {TechnicalNameRole, "technicalName"},
    };
}

EngineSettingsModel::EngineSettingsModel(preferences::Settings *settings, execution::PathResolver resolver,
                                         PreflightRun preflight, QObject *parent)
    : QObject(parent), m_settings(settings), m_resolver(std::move(resolver)),
      m_preflight(std::move(preflight)), m_checks(new ToolStatusListModel(this)),
      m_refresh(new execution::Run(this))
{
    // Calling start() again restarts a single-shot timer. At 400 ms, changes at 0, 300 and 600 ms
    // give one run at about 1000 ms.
    m_repoEditDebounce.setSingleShot(true);
    m_repoEditDebounce.setInterval(defaultRepoEditDebounceMs);
    connect(&m_repoEditDebounce, &QTimer::timeout, this, &EngineSettingsModel::startRefresh);
    // Settings may be null; the paths then read as empty and setting a folder does nothing.
    if (m_settings) {
        connect(m_settings->engine(), &preferences::EnginePreferences::repoPathChanged, this, [this] {
            Q_EMIT repoPathChanged();
            // Typing changes the folder with every key; the checks run once the typing pauses.
            if (m_shown)
                m_repoEditDebounce.start();
        });
        // A new engine path only updates the shown detail; it does not start the checks again.
        connect(m_settings->engine(), &preferences::EnginePreferences::enginePathChanged, this,
                &EngineSettingsModel::runtimeDetailChanged);
    }
}

EngineSettingsModel::~EngineSettingsModel()
{
    // Asks a check still running to stop, as its result has nowhere to go any more.
    m_refresh->cancel();
}

EngineSettingsModel::PreflightRun EngineSettingsModel::standardPreflight(execution::PathResolver resolver)
{
    // The closure owns the resolver and builds a Preflight from it on each call, so it can be run
    // any number of times.
    return [resolver = std::move(resolver)](QString repoPath, QString uvLaunchPath,
                                            support::CancellationToken cancellation) {
        return execution::Preflight::standard(resolver).run(std::move(repoPath), std::move(uvLaunchPath),
                                                            std::move(cancellation));
    };
}

void EngineSettingsModel::setRepoEditDebounce(int milliseconds)
{
    m_repoEditDebounce.setInterval(milliseconds);
}

EngineSettingsContract::Display EngineSettingsModel::display() const
{
    // Worked out from the resolver on each call and not cached.
    return EngineSettingsContract::Display::of(m_resolver);
}

QString EngineSettingsModel::runtimeDetail() const
{
    // The bundled interpreter takes precedence; the path from the settings shows only without one.
    if (const auto interpreter = m_resolver.bundledInterpreter())
        return *interpreter;
    return m_settings ? m_settings->engine()->enginePath() : QString();
}

QString EngineSettingsModel::repoPath() const
{
    return m_settings ? m_settings->engine()->repoPath() : QString();
}

void EngineSettingsModel::setRepoPath(const QString &path)
{
    // No signal is sent here: it comes from the preferences through the constructor's connection,
    // which also starts the typing delay while the tab is shown.
    if (m_settings)
        m_settings->engine()->setRepoPath(path);
}

QString EngineSettingsModel::chooseConfirmTitle()
{
    //: NSOpenPanel confirm button
    return tr("Use");
}

void EngineSettingsModel::shown()
{
    // Set first, because folder changes start the timer only while this is true.
    m_shown = true;
    // Rows of an earlier visit would otherwise pass for current results until the new checks end.
    m_checks->setChecks({});
    // The display and the detail depend on the resolver, which sends no change signal, so both are
    // announced again at each showing.
    Q_EMIT displayChanged();
    Q_EMIT runtimeDetailChanged();
    startRefresh();
}

void EngineSettingsModel::hidden()
{
    m_shown = false;
    m_repoEditDebounce.stop();
    m_refresh->cancel();
    // The cancelled refresh leaves before its own setProbing(false), so the mark has to be cleared
    // here.
    setProbing(false);
}

void EngineSettingsModel::checkAgain()
{
    // A repeated request is ignored while checks run, whereas a changed folder replaces them
    // because their input is out of date.
    if (m_isProbing)
        return;
    startRefresh();
}

void EngineSettingsModel::useChosenFolder(const QUrl &folder)
{
    if (!folder.isLocalFile() || !m_settings)
        return;
    const QString path = folder.toLocalFile();
    // Choosing the current folder again changes nothing and starts no checks.
    if (path.isEmpty() || path == m_settings->engine()->repoPath())
        return;
    // The change signal runs the constructor's handler during this call, so the timer is already
    // active below if the tab is shown. While it is hidden the timer stays off, and shown() does
    // the checks later.
    m_settings->engine()->setRepoPath(path);
    // A chosen folder is final: no reason to wait as for typing.
    if (m_repoEditDebounce.isActive()) {
        m_repoEditDebounce.stop();
        startRefresh();
    }
}

void EngineSettingsModel::startRefresh()
{
    // A delay still pending would start a second, needless run after this one.
    m_repoEditDebounce.stop();
    // Fire and forget: the coroutine keeps itself going, and drops its result when superseded.
    support::detach(refresh());
}

QCoro::Task<> EngineSettingsModel::refresh()
{
    // The older run is told to stop before the new one begins, so two sets of checks do not
    // compete longer than needed.
    m_refresh->cancel();
    const execution::RunGuard guard = m_refresh->begin();
    setProbing(true);

    // Both paths are read once before the wait; edits made during it belong to the next refresh.
    const QString repo = repoPath();
    const QString uv = m_settings ? m_settings->engine()->enginePath() : QString();
    // The guard's token links the checks to this run, so a later cancel() can reach them.
    QCoro::Task<execution::PreflightResult> running = m_preflight(repo, uv, guard.token());
    const execution::PreflightResult result = co_await std::move(running);
    // succeed() both ends the run and tells whether it was still the current one. On false, a
    // newer refresh or hidden() is in charge of the rows and the probing mark, so neither is
    // touched.
    if (!guard.succeed())
        co_return;
    qCInfo(Log::engine) << "engine checks:" << result.checks.size()
                        << "rows, all required ok:" << result.allRequiredOK();
    // Rows are filled before probing ends, so the tab does not look finished with an old or empty
    // list.
    m_checks->setChecks(result.checks);
    setProbing(false);
}

} // namespace lumvarde::settings

#include "moc_EngineSettings.cpp"
