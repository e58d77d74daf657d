#include "PanelFakes.h"

#include "moc_PanelFakes.cpp"
