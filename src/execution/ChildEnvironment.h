#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// What of the application's own environment a child process gets. The secrets it was started with
// (API keys, tokens, passwords, cloud credentials) reach no child by themselves, whatever the child:
// an engine step and its ffmpeg, a tool probe, the login shell, an assistant's command-line tool.
// A child is handed back by name only the keys its own step needs. The names are those the log
// redaction hides and the sign-in's browser never gets.
namespace lumvarde::execution::childenv {

// Whether a variable's name is that of a secret: it holds TOKEN, SECRET, PASSWORD or PASSWD, ends
// in KEY ("OPENAI_API_KEY", "STRIPE_KEY"), or begins with AWS_ (the cloud's whole sign-in).
[[nodiscard]] bool isSecretName(const QString &name);

// `environment` without the secrets isSecretName() names, except those `keep` names: a name, or a
// prefix ending in '*' ("AWS_*").
[[nodiscard]] QProcessEnvironment withoutSecrets(QProcessEnvironment environment,
                                                 const QStringList &keep = {});

// The application's own environment without its secrets, except those `keep` names.
[[nodiscard]] QProcessEnvironment inherited(const QStringList &keep = {});

} // namespace lumvarde::execution::childenv
