// Texts the user reads that hold an inside word or German inside an otherwise plain phrase.
QString unreadable()
{
    // Two texts share this line: the outer one is plain, and the inside word stands in the one
    // passed to arg().
    return tr("The response could not be read: %1").arg(tr("Brain response could not be read: %1"));
}
QString endpoint()
{
    // The compiler joins the two literals, so the phrase runs on across the line break.
    return PublishModel::tr("%1: engine placeholder: no brain endpoint "
                            "reachable. Check the title.");
}
QString exited()
{
    return QCoreApplication::translate("BrainError", "Brain exited with an error (code %1).");
}
QString approval()
{
    return tr("The approval could not be saved: the EDL on disk is unreadable: ");
}
// QT_TRANSLATE_NOOP only marks the literal for translation; the pointer keeps the source text.
const char *const kPicker = QT_TRANSLATE_NOOP("Picker", "Brain provider: %1. Click to change.");
QString faces()
{
    return QCoreApplication::translate("Preflight", "Face-Gate-Extras fehlen (optional)");
}
QString check()
{
    return trTab("Slug check failed: %1");
}
QString stage()
{
    return tr("Pack transcript");
}
QString failure()
{
    return tr("Error in the export: helper(render, fatal: true): %1");
}
