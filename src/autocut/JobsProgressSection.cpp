#include "autocut/JobsProgressSection.h"

#include "moc_JobsProgressSection.cpp"
