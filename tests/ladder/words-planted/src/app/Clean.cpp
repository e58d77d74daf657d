// Reveals the folder in the Finder's stand-in, the desktop's file manager.
QString folderMissing()
{
    return tr("Lumvarde could not reach its data folder.");
}
QString kind()
{
    return u"mechanical"_s;
} // the "mech" of the cut file
