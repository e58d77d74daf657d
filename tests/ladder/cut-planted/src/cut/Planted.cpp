// clang-format off
void planted(const support::EditFolder &folder, const project::EDL &edl, const QString &editDir)
{
    auto loaded = project::EDL::load(folder.cut());
    const auto written = edl.write(folder.cut());
    const auto bytes = support::projectfile::readOrNone(
        folder.cut(), support::projectfile::document);
    // The path is put together from a plain folder string and the literal file name, so neither
    // EditFolder nor EditFile appears on this line.
    const support::FileBytes raw = support::readFileBytes(editDir + u"/edit.edl.json"_s);
    QFile file(folder.file(support::EditFile::cut));
    support::paths::writeFileAtomically(folder.cut(), bytes);
    output.write(QDir(editDir).filePath(u"edit.edl.json"_s));
}
