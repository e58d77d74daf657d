#include "ui/RowListModel.h"

#include "moc_RowListModel.cpp"
