// clang-format off
// The owner itself may read and write the file.
CutRead CutDocument::readNow(const support::EditFolder &folder)
{
    const support::projectfile::Read file =
        support::projectfile::read(folder.cut(), support::projectfile::document);
    return decode(file);
}
