#include "ModelServer.h"

#include "moc_ModelServer.cpp"
