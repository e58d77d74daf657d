#include "readiness/ReadinessSource.h"

#include "moc_ReadinessSource.cpp"
