#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// What of the application's own environment a child process gets: the names on the list of what
// children need (support::environment::isListed: the path, home, locale, display and runtime
// folders, the libraries' and the application's own settings), whatever the child: an engine step
// and its ffmpeg, a tool probe, the login shell, an assistant's command-line tool. Any other
// variable the application was started with (API keys, tokens, passwords, cloud credentials,
// whatever their names) reaches a child only when its step names it.
namespace lumvarde::execution::childenv {

// Whether a variable's name is that of a secret (support::environment::isSecretName): such a name
// is never on the list.
[[nodiscard]] bool isSecretName(const QString &name);

// `environment` with only the listed names and those `keep` names: a name, or a prefix ending in
// '*' ("AWS_*").
[[nodiscard]] QProcessEnvironment listedOnly(QProcessEnvironment environment, const QStringList &keep = {});

// The application's own environment with only the listed names, and the variables `keep` names
// as the application was started with them.
[[nodiscard]] QProcessEnvironment inherited(const QStringList &keep = {});

} // namespace lumvarde::execution::childenv
