#include "preferences/PreferenceChoices.h"

#include "moc_PreferenceChoices.cpp"
