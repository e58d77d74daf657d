#include "ui/EditFileNames.h"

#include "moc_EditFileNames.cpp"
