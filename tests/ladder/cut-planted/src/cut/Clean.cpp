// clang-format off
// EDL::load and edl.write(path) are gone; a comment may still name them.
void clean(const project::CutLease &lease, const support::EditFolder &folder, const project::EDL &edl)
{
    const auto written = lease.write(edl);
    const bool there = QFile::exists(folder.cut());
    const QFileInfo info(folder.cut());
    const auto legacy = support::projectfile::readOrNone(folder.file(support::EditFile::legacyCut),
                                                         support::projectfile::document);
    QFile other(folder.transcript());
    socket.write(message);
}
