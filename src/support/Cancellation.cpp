#include "support/Cancellation.h"

#include "moc_Cancellation.cpp"
