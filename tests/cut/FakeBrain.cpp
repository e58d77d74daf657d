#include "FakeBrain.h"

#include "moc_FakeBrain.cpp"
