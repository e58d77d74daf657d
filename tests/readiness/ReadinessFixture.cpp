#include "ReadinessFixture.h"

#include "moc_ReadinessFixture.cpp"
