#include "autocut/StatusBanner.h"

#include "moc_StatusBanner.cpp"
