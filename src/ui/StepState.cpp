#include "ui/StepState.h"

#include "moc_StepState.cpp"
