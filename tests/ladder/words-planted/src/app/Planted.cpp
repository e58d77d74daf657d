// A comment may say Application Support, the Finder or "mech": it is no text the user reads.
QString folderMissing()
{
    return tr("Lumvarde could not reach its Application Support folder.");
}
QString tab()
{
    return tr("Key invalid (HTTP 401): please check it in the Brain tab");
}
QString label()
{
    return u"mech"_s;
}
QString token()
{
    return u"Keychain error while loading the token: "_s;
}
