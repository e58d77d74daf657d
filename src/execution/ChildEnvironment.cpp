#include "execution/ChildEnvironment.h"

#include "support/ProcessEnvironment.h"

namespace lumvarde::execution::childenv {

bool isSecretName(const QString &name)
{
    return support::environment::isSecretName(name);
}

namespace {

bool kept(const QString &name, const QStringList &keep)
{
    for (const QString &entry : keep) {
        if (entry.endsWith(u'*') ? name.startsWith(entry.chopped(1)) : name == entry)
            return true;
    }
    return false;
}

} // namespace

QProcessEnvironment listedOnly(QProcessEnvironment environment, const QStringList &keep)
{
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        if (!support::environment::isListed(name) && !kept(name, keep))
            environment.remove(name);
    }
    return environment;
}

QProcessEnvironment inherited(const QStringList &keep)
{
    // The whole environment, as the application was started with it: the process's own holds no
    // more than the listed names once main() has sealed it.
    return listedOnly(support::environment::whole(), keep);
}

} // namespace lumvarde::execution::childenv
