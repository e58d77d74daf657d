#include "readiness/CheckMark.h"

#include "moc_CheckMark.cpp"
