#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment of the application's own process, which every child it starts inherits unless
// it is given another one: GStreamer's plugin scanner, the file manager "Show in Files" opens, a
// second start of the application. Only the names a child may need stand on a list: the path,
// home, user and shell, the locale, the display and desktop session, the runtime and data
// folders, the settings of Qt, GStreamer and the graphics and sound libraries the process loads,
// certificates and proxies, and the application's own settings (LUMVARDE_*). Everything else
// (an API key under any name, a database address with its password, a cloud's credentials) stays
// in the application's memory and reaches a child only when the child's step is handed it by name.
namespace lumvarde::support::environment {

// Whether a variable's name is that of a secret: it holds TOKEN, SECRET, PASSWORD or PASSWD, ends
// in KEY ("OPENAI_API_KEY", "STRIPE_KEY"), or begins with AWS_ (the cloud's whole sign-in). Such a
// name is never passed on by the list, whatever it begins with.
[[nodiscard]] bool isSecretName(const QString &name);

// Whether a variable may stand in a child's environment without being handed to it by name.
[[nodiscard]] bool isListed(const QString &name);

// Takes every variable that is not listed out of the process's own environment, keeping them in
// memory for whole(). Called first thing in main(), before any thread runs: changing the process
// environment while another thread reads it is undefined. Calling it again seals what was added
// since.
void seal();

// The environment the application was started with, as it reads it itself: the process's own
// variables as they are now, and those seal() took from it. Before seal(), the process's own.
[[nodiscard]] QProcessEnvironment whole();

// A variable of whole(); empty when it is not set.
[[nodiscard]] QString value(const QString &name);

} // namespace lumvarde::support::environment
