#include "assistant/AssistantPermissions.h"

#include "moc_AssistantPermissions.cpp"
