// Reveals the folder in the Finder's stand-in, the desktop's file manager.
QString folderMissing()
{
    return tr("Lumvarde could not reach its data folder.");
}
QString kind()
{
    return u"mechanical"_s;
} // the "mech" of the cut file
// The EDL and the brain may be named in comments, contexts, keys and what goes to a model.
QString contract()
{
    //: Error of the EDL reader
    return QCoreApplication::translate("EDL", "The cut file's format %1 is newer");
}
QString tab()
{
    return u"brain"_s;
}
QString prompt()
{
    return u"Du bist der Schnitt-Regisseur. Antworte knapp und nicht als JSON."_s;
}
QString assistant()
{
    return tr("The assistant did not answer. Check the brainstorm notes in the cut.", "EDL reload failed");
}
