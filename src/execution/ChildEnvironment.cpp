#include "execution/ChildEnvironment.h"

using namespace Qt::StringLiterals;

namespace lumvarde::execution::childenv {

bool isSecretName(const QString &name)
{
    const QString upper = name.toUpper();
    return upper.contains(u"TOKEN"_s) || upper.contains(u"SECRET"_s) || upper.contains(u"PASSWORD"_s) ||
           upper.contains(u"PASSWD"_s) || upper.endsWith(u"KEY"_s) || upper.startsWith(u"AWS_"_s);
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

QProcessEnvironment withoutSecrets(QProcessEnvironment environment, const QStringList &keep)
{
    const QStringList names = environment.keys();
    for (const QString &name : names) {
        if (isSecretName(name) && !kept(name, keep))
            environment.remove(name);
    }
    return environment;
}

QProcessEnvironment inherited(const QStringList &keep)
{
    return withoutSecrets(QProcessEnvironment::systemEnvironment(), keep);
}

} // namespace lumvarde::execution::childenv
