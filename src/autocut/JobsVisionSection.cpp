#include "autocut/JobsVisionSection.h"

#include "moc_JobsVisionSection.cpp"
