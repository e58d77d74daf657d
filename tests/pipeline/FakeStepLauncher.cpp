#include "FakeStepLauncher.h"

#include "moc_FakeStepLauncher.cpp"
