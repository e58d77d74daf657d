#pragma once

#include "TestSupport.h"

#include "execution/ProcessSpawn.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What every child the application starts is given, recorded at the one place that starts them,
// while secrets of every shape the application might have been started with are in its
// environment under values no child may see.
namespace lumvarde::test {

class SpawnRecorder
{
public:
    struct Child
    {
        QString program;
        QStringList arguments;
        QStringList environment;
    };

    SpawnRecorder()
    {
        for (const char *name : kCanaries)
            m_canaries.push_back(std::make_unique<EnvironmentOverride>(name, QByteArray("canary-") + name));
        execution::spawn::setObserver([this](const execution::spawn::Request &request) {
            const QMutexLocker lock(&m_mutex);
            m_children.append({request.executablePath, request.arguments, request.environment});
        });
    }
    ~SpawnRecorder() { execution::spawn::setObserver(nullptr); }
    SpawnRecorder(const SpawnRecorder &) = delete;
    SpawnRecorder &operator=(const SpawnRecorder &) = delete;

    [[nodiscard]] QList<Child> children() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_children;
    }

    // "<program> <arguments>: NAME=value" for each secret a child was given.
    [[nodiscard]] QStringList leaks() const
    {
        QStringList found;
        for (const Child &child : children()) {
            for (const QString &entry : child.environment) {
                if (entry.contains(QStringLiteral("canary-")))
                    found << child.program + u' ' + child.arguments.join(u' ') + QStringLiteral(": ") + entry;
            }
        }
        return found;
    }

    // Whether a child was started whose arguments hold `argument`.
    [[nodiscard]] bool started(const QString &argument) const
    {
        for (const Child &child : children()) {
            if (child.arguments.contains(argument))
                return true;
        }
        return false;
    }

private:
    // Keys no step of these journeys needs (an image generation would be handed its own).
    static constexpr const char *kCanaries[] = {
        "HF_TOKEN",          "GITHUB_TOKEN",        "AWS_SECRET_ACCESS_KEY",
        "AWS_ACCESS_KEY_ID", "REPLICATE_API_TOKEN", "STRIPE_SECRET",
        "DATABASE_PASSWORD", "OPENAI_API_KEY",      "ANTHROPIC_API_KEY"};

    std::vector<std::unique_ptr<EnvironmentOverride>> m_canaries;
    mutable QMutex m_mutex;
    QList<Child> m_children;
};

} // namespace lumvarde::test
