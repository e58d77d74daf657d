#include "QueueFixture.h"

#include "moc_QueueFixture.cpp"
